// What screen readers are told about the toolkit's own controls.
#pragma once

class QWidget;

namespace velumar::toolkit {

// Makes button labels heard as buttons that can be pressed, and the answer
// bars as pictures. Safe to call any number of times.
void InstallAccessibility();

// Tells a screen reader that `widget` now says something new: it reads the
// widget's name again.
void Announce(QWidget* widget);

}  // namespace velumar::toolkit
