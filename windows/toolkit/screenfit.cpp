#include "screenfit.h"

#include "label.h"

#include <QMenuBar>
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

void ScaleContents(QWidget* window, double factor, int menuHeight)
{
    // Fonts of their own first: the inherited ones follow the window's.
    const int width = Scaled(window->rect(), factor).width();
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->isWindow())
            continue;  // a menu's popup, sized by its own font
        if (auto* menu = qobject_cast<QMenuBar*>(widget)) {
            menu->setGeometry(0, 0, width, menu->height());
            continue;
        }
        if (widget->parentWidget() == window) {
            const QRect below = widget->geometry().translated(0, -menuHeight);
            widget->setGeometry(Scaled(below, factor).translated(0, menuHeight));
        } else {
            widget->setGeometry(Scaled(widget->geometry(), factor));
        }
        if (widget->testAttribute(Qt::WA_SetFont)) {
            if (auto* label = qobject_cast<Label*>(widget)) {
                label->ScaleFonts(factor);
            } else {
                QFont own = widget->font();
                own.setPointSizeF(own.pointSizeF() * factor);
                widget->setFont(own);
            }
        }
    }
    // The window's font reaches every control without one of its own, but
    // not the menu bar.
    for (QMenuBar* menu : window->findChildren<QMenuBar*>(Qt::FindDirectChildrenOnly))
        menu->setFont(menu->font());
    QFont font = window->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    window->setFont(font);
}

}  // namespace velumar::toolkit
