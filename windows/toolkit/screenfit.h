// Windows too big for the screen at its scale shrink as a whole to fit it.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace velumar::toolkit {

// Room the window manager's frame takes around a window with a title bar,
// in logical pixels; generous, for the frame is unknown before the first show.
inline constexpr QMargins kTitledFrame{4, 32, 4, 4};

// By how much a window of `size` with `frame` around it must shrink to fit
// `available`: 1 when it fits as it is, never more.
double FitScale(QSize size, QMargins frame, QSize available);

// `rect` with every edge at `factor` of its place, so that neighbours stay
// neighbours.
QRect Scaled(const QRect& rect, double factor);

// The widgets inside `window` (not other windows), their places, sizes and
// fonts, by `factor`; the window's own size is left to the caller. A menu
// bar is the window's own, as a title bar: it keeps its font and height on
// the top `menuHeight` pixels, and the rest is scaled below it.
void ScaleContents(QWidget* window, double factor, int menuHeight = 0);

}  // namespace velumar::toolkit
