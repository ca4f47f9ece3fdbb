/*
 * Recolours widgets through a changed copy of their palette, so the other roles stay, and makes
 * named, placed picture widgets.
 */
#include "look.h"

#include "pictures.h"

#include <QPalette>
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
    // A plain child widget leaves its background unpainted unless told to fill it; the palette
    // alone would not show.
    widget->setAutoFillBackground(true);
}

QWidget* MakePicture(QWidget* parent, const QString& name, const QRect& rect,
                     const QString& resource)
{
    const assets::PictureMaker* pictures = assets::Pictures();
    // Without a picture maker a plain widget takes the same name and place.
    QWidget* picture =
        pictures != nullptr ? pictures->MakePicture(resource, parent) : new QWidget(parent);
    picture->setObjectName(name);
    picture->setGeometry(rect);
    return picture;
}

}  // namespace velumar::toolkit
