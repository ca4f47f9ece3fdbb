// The results log "Itog.mp3": one appended line per finished test.
#pragma once

#include "rules.h"

#include <QString>

namespace velumar {

struct AppendOutcome {
    enum class Kind { Ok, BadText, CannotOpen, NotAFile, ReadOnly, Locked, NoSpace, WriteFailed };
    Kind kind = Kind::Ok;
    int error = 0;    // errno of the failing call, 0 when none
    QString message;  // Russian text for the pupil

    bool ok() const { return kind == Kind::Ok; }
};

// Surname, grade and time as the teacher reads them.
QString ResultLine(const QString& surname, const QString& gradeText, int minutes, int seconds);

// Appends `line` + CR LF in Windows-1251 to `folder`/Itog.mp3 (the working
// folder when empty). Safe against other writers on the same file: the whole
// line goes in one write under a whole-file lock, and a failed write leaves
// no partial line behind.
AppendOutcome AppendResult(const QString& line, const QString& folder = QString(),
                           int lockWaitMs = 5000);

}  // namespace velumar
