/*
 * Turns a finished session's result into a journal record, with the seat supplying time, computer
 * and login. CurrentSeat() reads those from the system; JournalRecordOf() works from its arguments
 * alone.
 */
#include "finishrecord.h"

#include "grading.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

#include <array>

namespace velumar {

namespace {

QString LoginName()
{
    passwd entry{};
    passwd* found = nullptr;
    // An entry too big for this buffer makes getpwuid_r() return an error, and the name then comes
    // from USER. An unknown user is a different case: the call returns 0 but leaves `found` null.
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));  // an account the password file lacks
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
    r.percent = Percentage(result.right, result.total);
    r.grade = result.grade;
    if (result.ending == Ending::TimeOut)
        r.recountGrade = RecountGrade(result.total, result.asked, result.right).value_or(0);
    r.hintsUsed = result.hintsUsed;
    r.durationSeconds = result.durationSeconds;
    r.ending =
        result.ending == Ending::TimeOut ? journal::Ending::TimeOut : journal::Ending::AllAnswered;
    // Questions without a chosen answer are left out. `fileIndex` counts from 0 and the journal
    // from 1, so index 0 is written as question 1.
    for (const AskedQuestion& q : result.questions) {
        if (q.chosen != 0)
            r.answers.push_back({q.fileIndex + 1, q.chosen, q.right});
    }
    return r;
}

}  // namespace velumar
