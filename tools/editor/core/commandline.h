// What velumar-editor is asked to do by its command line, decided before any
// display is opened: --help, --version and --convert need none.
#pragma once

#include <QString>
#include <QStringList>

namespace editor {

struct Invocation {
    enum class Mode { Window, Help, Version, Convert, Misuse };
    Mode mode = Mode::Window;
    QString file;         // the test to open in the window, or empty
    QStringList convert;  // the arguments after --convert
    QString error;        // on misuse: what was wrong, a line ended
};

Invocation ParseArguments(const QStringList& arguments);

QString HelpText();
// One line naming every way to call the program, for a wrong call.
QString UsageLine();

}  // namespace editor
