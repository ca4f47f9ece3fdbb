/*
 * Turns a session's result into a journal record, stamped with the time, computer and login of a
 * Seat. CurrentSeat() takes those from the system, and JournalRecordOf() only copies and computes,
 * so the same result and seat give the same record.
 */
#include "finishrecord.h"

#include "grading.h"
#include "login.h"

#include <QSysInfo>

#include <unistd.h>

namespace velumar {

namespace {

QString LoginName()
{
    // The effective user's entry comes first; USER, which anyone can set, serves only when that is
    // empty.
    const QString login = LoginOf(::geteuid());
    // An account the password file lacks.
    return login.isEmpty() ? QString::fromLocal8Bit(qgetenv("USER")) : login;
}

}  // namespace

Seat CurrentSeat()
{
    // The offset is fixed now: the record says when it was, not where.
    const QDateTime local = QDateTime::currentDateTime();
    const QDateTime now(local.date(), local.time(), Qt::OffsetFromUTC, local.offsetFromUtc());
    return {now, QSysInfo::machineHostName(), LoginName()};
}

journal::Record JournalRecordOf(const Result& result, const Seat& seat)
{
    journal::Record r;
    r.when = seat.when;
    r.testName = result.testName;
    r.fingerprint = QString::fromLatin1(result.fingerprint);
    r.computer = seat.computer;
    r.login = seat.login;
    r.surname = result.surname;
    r.questions = result.total;
    r.asked = result.asked;
    r.right = result.right;
    // The percentage is of all questions, not of those asked.
    r.percent = Percentage(result.right, result.total);
    r.grade = result.grade;
    if (result.ending == Ending::TimeOut)
        r.recountGrade = RecountGrade(result.total, result.asked, result.right).value_or(0);
    r.hintsUsed = result.hintsUsed;
    r.durationSeconds = result.durationSeconds;
    r.ending =
        result.ending == Ending::TimeOut ? journal::Ending::TimeOut : journal::Ending::AllAnswered;
    for (const AskedQuestion& q : result.questions) {
        // Questions with no answer chosen are left out. File positions count from 0 and the
        // record's from 1, so fileIndex 4 is written as 5.
        if (q.chosen != 0)
            r.answers.push_back({q.fileIndex + 1, q.chosen, q.right});
    }
    return r;
}

}  // namespace velumar
