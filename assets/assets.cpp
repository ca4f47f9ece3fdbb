#include "assets.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <cmath>

namespace velumar::assets {
namespace {

constexpr char kHandCursor[] = ":/velumar/hand-cursor.svg";
constexpr char kIcon[] = ":/velumar/icon.svg";
constexpr int kCursorSize = 32;
constexpr int kHotX = 12;
constexpr int kHotY = 1;

QImage Render(QSvgRenderer& svg, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    return image;
}

}  // namespace

QCursor HandCursor()
{
    // Kept for the life of the process and never destroyed: a cursor pixmap
    // must not outlive the application object, and static destructors run after it.
    static const QCursor* const cursor = [] {
        const qreal ratio = qGuiApp->devicePixelRatio();
        QSvgRenderer svg{QString::fromLatin1(kHandCursor)};
        QPixmap pixmap =
            QPixmap::fromImage(Render(svg, static_cast<int>(std::ceil(kCursorSize * ratio))));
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
        QSvgRenderer svg{QString::fromLatin1(kIcon)};
        auto* made = new QIcon;
        for (int pixels : {16, 24, 32, 48, 64, 128})
            made->addPixmap(QPixmap::fromImage(Render(svg, pixels)));
        return made;
    }();
    return *icon;
}

}  // namespace velumar::assets
