// velumar-journal --export: the tables without a window, for scripts.
#pragma once

#include <QStringList>

namespace velumar::journal {

// True when the arguments ask for an export (or for help) rather than the window.
bool WantsExport(const QStringList& arguments);

// Runs the export the arguments describe; the exit status of the process.
int RunExport(const QStringList& arguments);

}  // namespace velumar::journal
