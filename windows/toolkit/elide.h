// A text cut to the whole lines that fit a box, the last ending in an ellipsis.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPaintDevice;

namespace velumar::toolkit {

// The lines of `text` in `font`, broken as the painter of `device` breaks a
// word-wrapped text (or one line when `oneLine`), that fit `box`; the last
// always ends in "…".
QString ElidedLines(const QString& text, const QFont& font, QPaintDevice* device, const QRectF& box,
                    bool oneLine);

}  // namespace velumar::toolkit
