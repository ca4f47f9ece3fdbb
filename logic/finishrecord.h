// A finished test as the teacher's journal keeps it.
#pragma once

#include "journalrecord.h"
#include "sessiontypes.h"

#include <QDateTime>
#include <QString>

namespace velumar {

// Where and when a test was finished.
struct Seat {
    QDateTime when;  // local time with its offset from UTC
    QString computer;
    QString login;
};

// This computer, its user and the time now.
Seat CurrentSeat();

// The journal record of a finished session taken at `seat`. The recount grade
// is the one the recount would give a pupil who ran out of time (the record
// is written before the pupil can ask for it), 0 when it does not apply.
journal::Record JournalRecordOf(const Result& result, const Seat& seat);

}  // namespace velumar
