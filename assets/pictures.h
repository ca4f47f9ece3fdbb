// The SVG pictures are drawn by a module of the program's own, loaded when the
// first picture is wanted: the SVG libraries cost the start-up nothing, and
// the test list, which has no picture, shows without them.
#pragma once

#include <QImage>
#include <QString>
#include <QtPlugin>

class QWidget;

namespace velumar::assets {

class PictureMaker {
public:
    virtual ~PictureMaker() = default;
    // A widget that shows the SVG `resource` filling it; an animated one plays.
    virtual QWidget* MakePicture(const QString& resource, QWidget* parent) const = 0;
    // The SVG `resource` drawn into a square image `pixels` wide.
    virtual QImage Render(const QString& resource, int pixels) const = 0;
};

// The module where the package puts it beside the program, loaded once;
// nothing when it is missing or does not load.
const PictureMaker* Pictures();

}  // namespace velumar::assets

#define VELUMAR_PICTURE_MAKER_IID "velumar.PictureMaker/1"
Q_DECLARE_INTERFACE(velumar::assets::PictureMaker, VELUMAR_PICTURE_MAKER_IID)
