// Asking the window manager to keep a window where the program put it.
#pragma once

class QWidget;

namespace velumar::toolkit {

// On X11, rewrites the window's Motif hints without the move function, so
// that window managers which honour them offer no dragging and no "Move" in
// the window menu. Elsewhere, and before the window exists, does nothing.
void ForbidMoving(QWidget* window);

}  // namespace velumar::toolkit
