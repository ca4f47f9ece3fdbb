// What the appender and its words share, and nothing outside them uses.
#pragma once

#include "resultlog.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace velumar::append {

AppendOutcome Failure(AppendOutcome::Kind kind, int error, const QString& what);
AppendOutcome SymlinkRefused(const QString& fileName, int error);
// What a name that is not a regular file is taken by.
AppendOutcome NotARegularFile(const QString& fileName, mode_t mode);
// `holder`: who holds the lock, as LockHolder tells it.
AppendOutcome LockedBy(const QString& fileName, const QString& holder);
// Name and number of the process holding a lock on `fd`, as far as known.
QString LockHolder(int fd);
// The log's bytes of `line`, ended, or why it cannot stand in the log.
std::optional<AppendOutcome> LogLineBytes(const QString& line, QByteArray* bytes);

}  // namespace velumar::append
