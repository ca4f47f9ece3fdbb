#include "look.h"

#include <QPalette>
#include <QSvgWidget>
#include <QWidget>

namespace velumar::toolkit {

void SetTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void SetBackground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QSvgWidget* MakePicture(QWidget* parent, const QString& name, const QRect& rect,
                        const QString& resource)
{
    auto* picture = new QSvgWidget(resource, parent);
    picture->setObjectName(name);
    picture->setGeometry(rect);
    return picture;
}

}  // namespace velumar::toolkit
