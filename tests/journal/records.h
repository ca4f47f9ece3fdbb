// Building journal records for the tests.
#pragma once

#include "journalrecord.h"

#include <QString>

#include <initializer_list>
#include <vector>

namespace velumar::journal::fixtures {

// Sixty-four characters, the length Fingerprint gives, so it can stand where a real one would.
inline const QString kPrintA = QString(64, u'a');

// A finished test; `answers` are {position, chosen, right}.
inline Record MakeRecord(const QString& surname, std::initializer_list<ItemAnswer> answers,
                         int questions, const QDateTime& when = {})
{
    Record r;
    r.when = when.isValid()
                 ? when
                 : QDateTime(QDate(2026, 12, 21), QTime(10, 0), Qt::OffsetFromUTC, 3 * 3600);
    r.testName = QStringLiteral("Дроби");
    r.fingerprint = kPrintA;
    r.computer = QStringLiteral("kab12-pc3");
    r.login = QStringLiteral("uchenik");
    r.surname = surname;
    r.questions = questions;
    r.answers = answers;
    // For a pupil stopped with a question still on screen the caller raises this afterwards.
    r.asked = static_cast<int>(r.answers.size());
    for (const ItemAnswer& a : r.answers)
        r.right += a.right;
    // The share is of all the questions, not of those asked, and is rounded down: 2 right of 3
    // gives 66. The number of questions must not be zero.
    r.percent = r.right * 100 / questions;
    // Grades 3, 4 and 5 begin at exactly 50, 75 and 90 percent.
    r.grade = r.percent < 50 ? 2 : r.percent < 75 ? 3 : r.percent < 90 ? 4 : 5;
    r.durationSeconds = 600;
    return r;
}

}  // namespace velumar::journal::fixtures
