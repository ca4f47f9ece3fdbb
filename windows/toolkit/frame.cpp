/*
 * Paints the whole group box by hand: an etched border first, then the caption over a gap cleared
 * in it.
 */
#include "frame.h"

#include <qdrawutil.h>
#include <QPainter>

namespace velumar::toolkit {

Frame::Frame(const QString& caption, const QFont& font, QWidget* parent) : QGroupBox(parent)
{
    setFont(font);
    setTitle(caption);
}

void Frame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int top = metrics.height() / 2;
    qDrawShadeRect(&painter, 0, top, width(), height() - top, palette(), true, 1, 0);
    if (title().isEmpty())
        return;
    const int gap = metrics.horizontalAdvance(u' ');
    // With a 4-pixel space and a 50-pixel title the cleared strip starts at 8 and is 58 wide, a
    // space free on each side.
    const QRect caption(2 * gap, 0, metrics.horizontalAdvance(title()) + 2 * gap, metrics.height());
    painter.fillRect(caption, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, title());
}

}  // namespace velumar::toolkit
