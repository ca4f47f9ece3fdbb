// What screen readers are told about the toolkit's own controls.
#pragma once

class QString;
class QWidget;

namespace velumar::toolkit {

// Makes button labels heard as buttons that can be pressed, and the answer
// bars as pictures. Safe to call any number of times.
void InstallAccessibility();

// Sets the description a screen reader hears, telling it only of a change.
void SetDescribed(QWidget* widget, const QString& description);

// Tells a screen reader that `widget` now says something new: it reads the
// widget's name again.
void Announce(QWidget* widget);

}  // namespace velumar::toolkit
