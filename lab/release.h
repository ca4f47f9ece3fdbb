// The teacher frees a pupil's running test from the PC holding it, so that
// the pupil goes on at another PC. velumar-lab release and the journal's
// window both come here, and say what came of it in the same words.
#pragma once

#include "labdatabase.h"

#include <QString>

namespace velumar::lab {

struct Released {
    enum class Outcome {
        Freed,       // a PC held it: that PC's writes are refused from now on
        WasFree,     // no PC held it (its pupil had left it, or it was freed already)
        Finished,    // the attempt seen is no longer live: it has ended
        NotRunning,  // the account has no live test of this name
        Failed,      // no connection, no right: `error` says
    };
    Outcome outcome = Outcome::Failed;
    QString computer;  // the PC the test was on (Freed, WasFree)
    LabError error;    // Failed
};

// Frees the account's live test of this name. With `attempt` (the id the
// teacher saw) nothing is freed unless that very attempt is still the live
// one: a pupil who finished and began again is not freed by a stale list.
Released ReleaseRunningTest(LabDatabase& db, const QString& account, const QString& testName,
                            qint64 attempt = 0);

// What happened, in Russian: one sentence, then for Freed and WasFree what
// it means for the pupil and the PC. `who` names the pupil ("ivanov",
// "ivanov (Иванов)").
QString ReleasedText(const Released& r, const QString& who, const QString& testName);

}  // namespace velumar::lab
