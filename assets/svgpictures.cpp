// The module that draws the SVG pictures (see pictures.h).
#include "pictures.h"

#include <QObject>
#include <QPainter>
#include <QSvgRenderer>
#include <QSvgWidget>

namespace {

// Q_INTERFACES is what lets the loader's qobject_cast reach PictureMaker through this QObject;
// without it the cast gives null.
class SvgPictures final : public QObject, public velumar::assets::PictureMaker {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VELUMAR_PICTURE_MAKER_IID)
    Q_INTERFACES(velumar::assets::PictureMaker)

public:
    QWidget* MakePicture(const QString& resource, QWidget* parent) const override
    {
        return new QSvgWidget(resource, parent);
    }

    QImage Render(const QString& resource, int pixels) const override
    {
        QSvgRenderer svg(resource);
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, so noise would show wherever the SVG paints
        // nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // With no bounds given, the drawing is stretched over the whole square.
        svg.render(&painter);
        return image;
    }
};

}  // namespace

#include "svgpictures.moc"
