// velumar-journal's command line: the window, an export for scripts, help.
#pragma once

#include <QString>
#include <QStringList>

namespace velumar::journal {

struct Invocation {
    enum class Mode { Window, Export, Help, Version, Misuse };
    Mode mode = Mode::Window;
    QStringList folders;
    bool lab = false;     // --lab: the lab's database instead of folders
    QString labConninfo;  // --lab=STRING; empty: $VELUMAR_LAB_DB or "dbname=velumar"
    QString exportPath;
    QString testName;      // --test: only this test
    bool items = false;    // --items: the questions' table
    bool summary = false;  // --summary: one row per test version
    QString error;         // Russian, with Mode::Misuse
};

// Reads the arguments after the program's name. Nothing is opened or
// remembered here: an unknown option must leave no trace.
Invocation ParseArguments(const QStringList& arguments);

// What --help prints.
QString HelpText();
// The one line of usage that follows a misuse.
QString UsageLine();

// The lab's connection string the invocation names.
QString LabConninfo(const Invocation& invocation);

// Runs an export of the invocation's folders; the exit status of the process.
int RunExport(const Invocation& invocation);
class RecordSource;
// The same from another source (the lab).
int RunExport(const Invocation& invocation, RecordSource& source);

}  // namespace velumar::journal
