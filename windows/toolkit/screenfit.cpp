#include "screenfit.h"

#include "label.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace velumar::toolkit {

double FitScale(QSize size, QMargins frame, QSize available)
{
    const QSize outer = size.grownBy(frame);
    if (outer.width() <= 0 || outer.height() <= 0 || available.isEmpty())
        return 1.0;
    // The frame keeps its size: only the window's own area shrinks.
    const double byWidth = double(available.width() - frame.left() - frame.right()) / size.width();
    const double byHeight =
        double(available.height() - frame.top() - frame.bottom()) / size.height();
    return std::clamp(std::min(byWidth, byHeight), 0.1, 1.0);
}

QRect Scaled(const QRect& rect, double factor)
{
    const auto at = [factor](int v) { return static_cast<int>(std::lround(v * factor)); };
    const int left = at(rect.x());
    const int top = at(rect.y());
    return QRect(left, top, at(rect.x() + rect.width()) - left, at(rect.y() + rect.height()) - top);
}

void ScaleContents(QWidget* window, double factor)
{
    // Fonts of their own first: the inherited ones follow the window's.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->isWindow())
            continue;  // a menu's popup, sized by its own font
        if (widget->testAttribute(Qt::WA_SetFont)) {
            if (auto* label = qobject_cast<Label*>(widget)) {
                label->ScaleFonts(factor);
            } else {
                QFont own = widget->font();
                own.setPointSizeF(own.pointSizeF() * factor);
                widget->setFont(own);
            }
        }
        widget->setGeometry(Scaled(widget->geometry(), factor));
    }
    QFont font = window->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    window->setFont(font);
}

}  // namespace velumar::toolkit
