// Whether a text shows whole in a box, and the font it shrinks to: the one
// measurement behind every label that shrinks long texts, and behind what
// the teacher's programs say about a text too long for its box.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPaintDevice;

namespace velumar::toolkit {

struct TextBox {
    QRectF rect;  // where the text is laid out
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    bool oneLine = false;  // a caption kept on one line
};

// The width a one-line text needs to show whole.
int OneLineWidth(const QString& text, const QFont& font, QPaintDevice* device);

// Whether `text` in `font` shows whole in `box`, measured as the painter of
// `device` lays it out (nullptr: as on the primary screen).
bool ShowsWhole(const QString& text, const QFont& font, const TextBox& box, QPaintDevice* device);

struct TextFit {
    QFont font;          // the size the text is drawn at
    bool whole = false;  // false: it shows cut short even at the smallest size
};

// The largest of `base` and its sizes 0.75 pt apart, down to `minPoints`,
// at which `text` shows whole; the smallest when none is.
TextFit FitText(const QString& text, const QFont& base, double minPoints, const TextBox& box,
                QPaintDevice* device);

// How many characters from the start of `text` show whole in `box` in
// `font`: all of them when the text does, else the longest start that does
// (and one more character does not).
int WholeStart(const QString& text, const QFont& font, const TextBox& box, QPaintDevice* device);

}  // namespace velumar::toolkit
