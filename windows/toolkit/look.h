// Colours of any widget, and stretched pictures.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QWidget;

namespace velumar::toolkit {

// Text colour of any widget through its palette.
void SetTextColor(QWidget* widget, const QColor& color);
void SetBackground(QWidget* widget, const QColor& color);

// A picture stretched to its box; an empty box when the pictures cannot be drawn.
QWidget* MakePicture(QWidget* parent, const QString& name, const QRect& rect,
                     const QString& resource);

}  // namespace velumar::toolkit
