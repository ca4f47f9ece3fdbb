/*
 * Draws from the widget's current size at each paint; only the colour is stored.
 */
#include "shape.h"

#include <QPainter>

#include <algorithm>

namespace velumar::toolkit {

Shape::Shape(QWidget* parent, const QColor& fill) : QWidget(parent), fill_(fill)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Shape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen straddles the path: half a pixel in, its outer half stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(box.width(), box.height()) / 4.0;
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(fill_);
    painter.drawRoundedRect(box, radius, radius);
}

}  // namespace velumar::toolkit
