// What the program sets up before its event loop: the same for the pupil's
// program and for the start-up measurement.
#pragma once

#include "forms.h"

#include <QTranslator>

class Program {
public:
    // Needs the QApplication to exist. Shows the test list.
    Program();
    Forms& forms() { return forms_; }

private:
    QTranslator qtTexts_;
    Forms forms_;
};
