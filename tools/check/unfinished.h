// The teacher's view of tests pupils left unfinished: listed, and discarded
// one by one, from the class folder's saved states.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace check {

QString UnfinishedUsage();

// Handles --unfinished, --discard and --discard-damaged (arguments without
// the program name). Returns the exit status, or nothing when the arguments
// are not for it: 0 done, 1 nothing to discard or a folder that cannot be
// read, 2 on a usage error.
std::optional<int> RunUnfinished(const QStringList& args, QString* out, QString* err);

}  // namespace check
