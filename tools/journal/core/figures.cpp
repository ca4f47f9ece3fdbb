/*
 * Words a test's statistics as Russian sentences, builds a title from class names and shortens a
 * text to a length. The functions share no state and return new strings or lists, though the title
 * also resolves folder paths on disk. SummaryLines goes from the plainest figure to the most
 * demanding one and stops as soon as there are too few results for the rest.
 */
#include "figures.h"

#include <QFileInfo>
#include <QLocale>

namespace velumar::journal {

QStringList SummaryLines(const TestStats& st, const Options& options)
{
    QLocale ru(QLocale::Russian, QLocale::Russia);
    ru.setNumberOptions(QLocale::OmitGroupSeparator);
    QStringList lines;
    lines << QStringLiteral("Результатов: %1 (оценки 2/3/4/5: %2/%3/%4/%5)")
                 .arg(st.records)
                 .arg(st.grades[0])
                 .arg(st.grades[1])
                 .arg(st.grades[2])
                 .arg(st.grades[3]);
    // Said before the return for zero records, so that a test whose attempts were all left out
    // still explains its count of 0.
    if (st.repeated || st.abandoned)
        lines << QStringLiteral(
                     "Не вошли в цифры: повторных попыток — %1 (ученик уже видел вопросы), "
                     "брошенных тестов — %2 (файл теста изменили или удалили).")
                     .arg(st.repeated)
                     .arg(st.abandoned);
    if (st.records == 0)
        return lines;
    lines << QStringLiteral("Средний процент верных ответов: %1")
                 .arg(ru.toString(st.meanPercent, 'f', 1));
    if (st.tooFew) {
        lines << QStringLiteral(
                     "Результатов меньше %1 — разброс, надёжность и разбор вопросов "
                     "пока ничего не говорят, они не показаны.")
                     .arg(options.minRecords);
        return lines;
    }
    if (st.sdPercent)
        lines << QStringLiteral("Стандартное отклонение: %1 процентного пункта")
                     .arg(ru.toString(*st.sdPercent, 'f', 1));
    lines << QStringLiteral(
                 "При %1 учениках различение вопроса может случайно отклоняться примерно "
                 "на ±%2, поэтому замечания о различении ставятся, только когда отклонение "
                 "вряд ли случайно.")
                 .arg(st.records)
                 .arg(ru.toString(ChanceSpread(st.records), 'f', 2));
    // KR-20 is held to its own count, completeRecords rather than records. With 30 records, 8 of
    // them complete, and minRecords 10, the else branch reports 8 and 10; it also runs when kr20
    // holds no value.
    if (st.kr20 && st.completeRecords >= options.minRecords)
        lines << QStringLiteral("Надёжность теста (KR-20): %1 — %2")
                     .arg(ru.toString(*st.kr20, 'f', 2),
                          *st.kr20 >= 0.8   ? QStringLiteral("высокая")
                          : *st.kr20 >= 0.6 ? QStringLiteral("приемлемая")
                                            : QStringLiteral("низкая: оценки во многом случайны"));
    else
        lines << QStringLiteral(
                     "Надёжность теста (KR-20) не считается: на все вопросы ответили %1, "
                     "нужно не меньше %2 с разными итогами.")
                     .arg(st.completeRecords)
                     .arg(options.minRecords);
    return lines;
}

QString TitleOf(const std::vector<FolderReport>& classes, const QString& ownFolder)
{
    // Canonical paths make a link to the own folder count as that folder. When it does not exist
    // the result is empty, and no class is dropped.
    const QString own = ownFolder.isEmpty() ? QString() : QFileInfo(ownFolder).canonicalFilePath();
    QStringList names;
    for (const FolderReport& f : classes) {
        const QString real = QFileInfo(f.path).canonicalFilePath();
        if ((own.isEmpty() || real != own) && !names.contains(f.className))
            names << f.className;
    }
    return names.join(QStringLiteral(", "));
}

QString Abridged(const QString& text, int limit)
{
    const QString t = text.simplified();
    if (t.size() <= limit)
        return t;
    // With limit 10, "abcdefgh ijkl" becomes "abcdefgh i"; its blank at 8 is past 5, which leaves
    // "abcdefgh…". In "abcdefghijkl" there is no blank (-1), so 9 letters stay before the mark.
    QString cut = t.left(limit);  // room for the "…" once the word is dropped
    const qsizetype space = cut.lastIndexOf(u' ');
    // A word longer than half the room is cut inside; else at the last blank.
    cut = space > limit / 2 ? cut.left(space) : cut.left(limit - 1);
    while (!cut.isEmpty() && (cut.back().isSpace() || cut.back().isPunct()))
        cut.chop(1);
    return cut + u'…';
}

}  // namespace velumar::journal
