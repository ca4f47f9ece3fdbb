/*
 * Asks the database to free a pupil's test, sorts the answer into one of five outcomes, and words
 * an outcome as Russian text. The first function makes the one database call and the second only
 * builds strings, so the text can be made again without touching the connection. They share
 * nothing but the Released value: its outcome picks the sentence, and its computer or error fills
 * the gaps. A caller passes the result of the first to the second with the same test name, as the
 * result does not carry the name.
 */
#include "release.h"

namespace velumar::lab {

Released ReleaseRunningTest(LabDatabase& db, const QString& account, const QString& testName,
                            qint64 attempt)
{
    Released out;
    auto freed = db.FreeTest(account, testName, attempt);
    // NotFound is an error too, so it has to be picked out before ok(); after that check it would
    // be reported as Failed, though the database did answer.
    if (freed.error.kind == LabError::Kind::NotFound) {
        // The same NotFound means two things. Without an id the account has no live test of this
        // name; with one, that very attempt is no longer live. If the teacher saw attempt 41 and
        // the pupil has since begun 42, the answer is Finished and 42 stays where it is.
        out.outcome = attempt ? Released::Outcome::Finished : Released::Outcome::NotRunning;
        return out;
    }
    if (!freed.ok()) {
        // The outcome is left at its initial Failed, and computer stays empty.
        out.error = freed.error;
        return out;
    }
    // free_test reports held as it was before its own update, and raises the epoch either way. An
    // attempt at epoch 1 goes to 2 whether it was held or not, so a late write from the last PC
    // under epoch 1 is refused in both cases.
    out.outcome = freed.value.wasHeld ? Released::Outcome::Freed : Released::Outcome::WasFree;
    out.computer = freed.value.computer;
    return out;
}

QString ReleasedText(const Released& r, const QString& who, const QString& testName)
{
    const QString test = u'«' + testName + u'»';
    // Built before the switch but used by Freed and WasFree alone; for the other outcomes the
    // computer is empty and this text is dropped. The promise about time holds because freeing
    // leaves begun_at as it was.
    const QString after = QStringLiteral(
                              "Ученик продолжит его на любом компьютере класса с сохранённого "
                              "места; время теста не меняется. С компьютера %1 ответы этого "
                              "теста больше не принимаются.")
                              .arg(r.computer);
    switch (r.outcome) {
        case Released::Outcome::Freed:
            // One arg() call with all the values fills the places in a single pass, so a test or
            // pupil name that itself contains %1 is shown as it is. Chained calls would substitute
            // into it.
            return QStringLiteral("Тест %1 ученика %2 освобождён на компьютере %3.\n%4")
                .arg(test, who, r.computer, after);
        case Released::Outcome::WasFree:
            return QStringLiteral(
                       "Тест %1 ученика %2 не был занят ни одним компьютером (последний: %3).\n%4")
                .arg(test, who, r.computer, after);
        case Released::Outcome::Finished:
            return QStringLiteral("Тест %1 ученика %2 уже закончен: освобождать нечего.")
                .arg(test, who);
        case Released::Outcome::NotRunning:
            return QStringLiteral("У ученика %1 нет идущего теста %2: освобождать нечего.")
                .arg(who, test);
        // Leaves the switch for the text below, which needs the kind of error as well. With no
        // default here, a compiler that checks enum switches can point out an outcome added later.
        case Released::Outcome::Failed:
            break;
    }
    QString why;
    // These three kinds get an explanation in the teacher's language, with the server's or libpq's
    // text kept in brackets; any other kind shows that text alone.
    switch (r.error.kind) {
        case LabError::Kind::Unreachable:
            why = QStringLiteral("нет связи с базой лаборатории (%1)").arg(r.error.message);
            break;
        case LabError::Kind::Refused:
            why = QStringLiteral(
                      "нет прав: освобождает тесты учитель или администратор лаборатории (%1)")
                      .arg(r.error.message);
            break;
        case LabError::Kind::Schema:
            why = QStringLiteral(
                      "схемы лаборатории нет или она другой версии; на сервере выполните "
                      "velumar-lab init (%1)")
                      .arg(r.error.message);
            break;
        default:
            why = r.error.message;
    }
    return QStringLiteral("Тест %1 ученика %2 не освобождён: %3.").arg(test, who, why);
}

}  // namespace velumar::lab
