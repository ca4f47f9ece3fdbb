/*
 * Parses lines of the legacy log, gathers a record source into one Classroom and finds the
 * question texts of a test version. LoadClassrooms is ReadAll over a FolderSource, and rows are
 * kept in the order the source delivers them. QuestionTexts loads test files from the folders on
 * each call.
 */
#include "classroom.h"

#include "foldersource.h"
#include "loader.h"

#include <QDir>

namespace velumar::journal {

namespace {

// The decimal number of 1 to `most` digits that ends `text` at `end`, and where it begins.
std::optional<int> NumberBefore(QStringView text, qsizetype end, int most, qsizetype* begin)
{
    // A number longer than `most` is refused, not cut: with `most` 3, "1234" gives nullopt rather
    // than 234. The callers' limits also keep toInt within range.
    qsizetype b = end;
    while (b > 0 && end - b < most && text[b - 1] >= u'0' && text[b - 1] <= u'9')
        --b;
    if (b == end || (b > 0 && text[b - 1] >= u'0' && text[b - 1] <= u'9'))
        return std::nullopt;
    *begin = b;
    return text.sliced(b, end - b).toInt();
}

// Whether `text` has `word` just before `end`; moves `end` to its start.
bool WordBefore(QStringView text, qsizetype* end, QStringView word)
{
    if (*end < word.size() || text.sliced(*end - word.size(), word.size()) != word)
        return false;
    *end -= word.size();
    return true;
}

}  // namespace

std::optional<Record> ParseLegacyLine(const QString& line)
{
    // From the end, where the shape is fixed: the surname before it may hold
    // blanks and even these very words.
    qsizetype end = line.size(), begin = 0;
    if (!WordBefore(line, &end, u" секунд"))
        return std::nullopt;
    const auto seconds = NumberBefore(line, end, 6, &begin);
    // `begin` is set only on success, so this may copy a stale value; the test of `seconds` comes
    // first and keeps it from being used. The same holds for the steps below.
    end = begin;
    if (!seconds || !WordBefore(line, &end, u" минут "))
        return std::nullopt;
    const auto minutes = NumberBefore(line, end, 6, &begin);
    end = begin;
    if (!minutes || !WordBefore(line, &end, u" Время "))
        return std::nullopt;
    const auto grade = NumberBefore(line, end, 3, &begin);
    end = begin;
    if (!grade || !WordBefore(line, &end, u" Оценка ") || end == 0 ||
        QStringView(line).first(end).contains(u'\n'))
        return std::nullopt;
    Record r;
    r.surname = line.first(end);
    r.grade = *grade;
    // "Петров Оценка 4 Время 12 минут 5 секунд" gives grade 4 and 12 * 60 + 5 = 725 seconds.
    r.durationSeconds = *minutes * 60 + *seconds;
    return r;
}

namespace {

struct Collector : RowSink {
    Classroom* room;
    // Nothing to do here, since Read returns the folder reports and ReadAll stores them.
    void Classes(const std::vector<FolderReport>&) override {}
    void Row(const Result& r) override { room->results.push_back(r); }
};

}  // namespace

Classroom LoadClassrooms(const QStringList& given)
{
    FolderSource source(given);
    return ReadAll(source);
}

Classroom ReadAll(RecordSource& source)
{
    Classroom room;
    Collector collect;
    collect.room = &room;
    room.folders = source.Read(collect);
    return room;
}

QStringList QuestionTexts(const QStringList& folders, const QString& testName,
                          const QString& fingerprint)
{
    if (testName.isEmpty())
        return {};
    for (const QString& folder : folders) {
        Test test;
        // A true result means the file did not load; the search goes on in the next folder.
        if (LoadTestFile(QDir(folder).filePath(testName), &test))
            continue;
        // A file of the same name may hold another version, whose questions need not stand at the
        // same positions.
        if (QString::fromLatin1(test.fingerprint) != fingerprint)
            continue;
        QStringList texts;
        for (const Question& q : test.questions)
            texts << q.text;
        return texts;
    }
    return {};
}

}  // namespace velumar::journal
