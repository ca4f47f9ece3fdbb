#include "assets.h"

#include "pictures.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <cmath>

namespace velumar::assets {
namespace {

constexpr char kHandCursor[] = ":/velumar/hand-cursor.svg";
constexpr char kIcon[] = ":/velumar/icon.svg";
constexpr int kCursorSize = 32;
constexpr int kHotX = 12;
constexpr int kHotY = 1;

}  // namespace

QCursor HandCursor()
{
    // Kept for the life of the process and never destroyed: a cursor pixmap
    // must not outlive the application object, and static destructors run after it.
    static const QCursor* const cursor = [] {
        const PictureMaker* pictures = Pictures();
        if (pictures == nullptr)
            return new QCursor(Qt::PointingHandCursor);  // the system's own hand
        const qreal ratio = qGuiApp->devicePixelRatio();
        QPixmap pixmap = QPixmap::fromImage(pictures->Render(
            QString::fromLatin1(kHandCursor), static_cast<int>(std::ceil(kCursorSize * ratio))));
        pixmap.setDevicePixelRatio(ratio);
        // The hot spot is meant in logical pixels, but Qt 6.4 hands it to X11
        // unscaled, so there it must be given in device pixels.
        const qreal hotScale =
            QGuiApplication::platformName() == QLatin1String("xcb") ? ratio : 1.0;
        return new QCursor(pixmap, qRound(kHotX * hotScale), qRound(kHotY * hotScale));
    }();
    return *cursor;
}

QIcon TestWindowIcon()
{
    static const QIcon* const icon = [] {
        // Ready-made sizes so the icon needs no image plugin at run time.
        auto* made = new QIcon;
        if (const PictureMaker* pictures = Pictures()) {
            for (int pixels : {16, 24, 32, 48, 64, 128})
                made->addPixmap(
                    QPixmap::fromImage(pictures->Render(QString::fromLatin1(kIcon), pixels)));
        }
        return made;
    }();
    return *icon;
}

}  // namespace velumar::assets
