// Asking the window manager to offer only what the program's windows allow.
#pragma once

class QWidget;

namespace velumar::toolkit {

struct WmAllows {
    bool move = true;
    bool close = true;
};

// On X11, rewrites the window's Motif hints, functions and decorations alike,
// so that window managers which honour them offer no minimising and no
// maximising (no window of the program has those boxes), no close where
// `allows.close` is false and no dragging or "Move" where `allows.move` is.
// Elsewhere, and before the window exists, does nothing.
void LimitWindowManager(QWidget* window, WmAllows allows);

}  // namespace velumar::toolkit
