/*
 * Puts a running test into Russian words for the teacher: time left, pupil, link to the PC and the
 * two parts of the release prompt. Nothing is kept between calls, and the time left and the hour
 * in the prompt come from the same deadline.
 */
#include "running.h"

#include "rules.h"

namespace velumar::journal {

QDateTime Deadline(const RunningRow& row)
{
    return row.begunAt.addSecs(qint64{kTimeLimitMinutes} * 60);
}

QString TimeLeftText(const RunningRow& row, const QDateTime& now)
{
    // Negative once the deadline has passed; exactly 0 already counts as time out.
    const qint64 left = now.secsTo(Deadline(row));
    if (left <= 0)
        return QStringLiteral("время вышло");
    if (left < 60)
        return QStringLiteral("меньше минуты");
    // Rounded down: 119 seconds left shows as 1, and the check above keeps 0 from appearing.
    return QStringLiteral("%1 мин").arg(left / 60);
}

QString PupilText(const RunningRow& row)
{
    if (row.surname.isEmpty())
        return row.account;
    // Passing both values in one arg call keeps a "%2" inside the account name from being filled
    // in.
    return QStringLiteral("%1 (%2)").arg(row.account, row.surname);
}

QString LinkText(RunningRow::Link link)
{
    switch (link) {
        case RunningRow::Link::Heard:
            return QStringLiteral("на связи");
        case RunningRow::Link::Silent:
            return QStringLiteral("компьютер не на связи с базой");
        case RunningRow::Link::Left:
            return QStringLiteral("свободен: продолжит на любом компьютере");
    }
    return {};
}

QString ReleaseQuestion(const RunningRow& row)
{
    return QStringLiteral("Освободить тест «%1» ученика %2 от компьютера %3?")
        .arg(row.testName, PupilText(row), row.computer);
}

QString ReleaseConsequences(const RunningRow& row)
{
    // The begin is in UTC, so the deadline is turned into this computer's local time before it is
    // shown.
    QString text =
        QStringLiteral(
            "Ученик продолжит тест на любом другом компьютере класса с последнего ответа, "
            "который есть в базе, и с тем же сроком: до %1.\n\n"
            "Что компьютер %2 не успел передать в базу (например, после того как перестал "
            "отвечать), не засчитывается: ответы этого теста с него больше не принимаются.")
            .arg(Deadline(row).toLocalTime().toString(QStringLiteral("HH:mm")), row.computer);
    // Just a PC still heard from gets this warning, as a pupil may be answering there.
    if (row.link == RunningRow::Link::Heard)
        text += QStringLiteral(
                    "\n\nКомпьютер %1 на связи: если ученик ещё за ним, его следующий ответ "
                    "там уже не примется.")
                    .arg(row.computer);
    return text;
}

}  // namespace velumar::journal
