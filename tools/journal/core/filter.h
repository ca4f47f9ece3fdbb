// Which results the teacher asked to see.
#pragma once

#include "classroom.h"

#include <QDate>

namespace velumar::journal {

struct Filter {
    QString testName;     // empty: every test
    QString fingerprint;  // empty: every version of the test
    QDate from, to;       // inclusive, by the record's own local date; null: open
    QString surname;      // part of the surname, any case
    QString className;    // empty: every class

    // Legacy lines carry no test and no date: a test or date filter hides them.
    bool Matches(const Result& r, const Classroom& room) const;
    bool Matches(const Result& r, const QString& className) const;
};

std::vector<const Result*> Select(const Classroom& room, const Filter& filter);

}  // namespace velumar::journal
