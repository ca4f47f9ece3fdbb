/*
 * Gathers the results of several class folders into one sorted table. LoadClassrooms first expands
 * the given folders with ClassFolders, then for each one reads the journal, reads the old log, and
 * drops the log lines that MatchLegacyLines pairs with a journal record. The order matters:
 * matching looks at the tail of the shared results vector, so the journal's records must be the
 * last ones added, and sorting waits until every folder is done. QuestionTexts stands apart and
 * looks up the wording of a test's questions by name and fingerprint.
 */
#include "classroom.h"

#include "loader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace velumar::journal {

namespace {

bool ReadWhole(const QString& path, QByteArray* out, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Не удалось прочитать %1: %2").arg(path, f.errorString());
        return false;
    }
    *out = f.readAll();
    return true;
}

}  // namespace

// The whole line must fit the pattern, otherwise nothing is returned. The first group is greedy,
// so a surname may contain blanks. "Петров Оценка 4 Время 12 минут 5 секунд" gives grade 4 and 12
// * 60 + 5 = 725 seconds. Six digits at most keep the sum within an int.
std::optional<Record> ParseLegacyLine(const QString& line)
{
    static const QRegularExpression shape(
        QStringLiteral("^(.+) Оценка (\\d{1,3}) Время (\\d{1,6}) минут (\\d{1,6}) секунд$"));
    const auto m = shape.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    Record r;
    r.surname = m.captured(1);
    r.grade = m.captured(2).toInt();
    r.durationSeconds = m.captured(3).toInt() * 60 + m.captured(4).toInt();
    return r;
}

std::vector<Record> ParseLegacyLog(QByteArrayView bytes, int* unreadable)
{
    std::vector<Record> out;
    *unreadable = 0;
    // Stateless, so each line is decoded on its own and nothing carries over into the next.
    QStringDecoder decoder("windows-1251", QStringDecoder::Flag::Stateless);
    ForEachLine(bytes, [&](QByteArrayView line) {
        if (auto r = ParseLegacyLine(decoder.decode(line)))
            out.push_back(std::move(*r));
        else
            ++*unreadable;
    });
    return out;
}

std::vector<bool> MatchLegacyLines(const std::vector<Record>& lines,
                                   std::span<const Result> records)
{
    // What a log line has: surname, grade, time. Equal keys pair from the end
    // of both files: a journal begun after the log, or a log begun after the
    // journal, leaves its unpaired lines at the start.
    const auto keyOf = [](const Record& r) {
        // The zero characters keep the fields apart; without them surname "А1" with grade 2 and
        // surname "А" with grade 12 would give the same key.
        return r.surname + QChar(0) + QString::number(r.grade) + QChar(0) +
               QString::number(r.durationSeconds);
    };
    QHash<QString, int> unpaired;  // key -> journal records not yet paired
    for (const Result& r : records)
        if (r.record.ending != Ending::Abandoned)  // never logged: no grade was given
            ++unpaired[keyOf(r.record)];
    std::vector<bool> matched(lines.size(), false);
    // The test sees i before it is lowered and the body after, so this runs from the last line
    // down to 0 without the unsigned index wrapping.
    for (size_t i = lines.size(); i-- > 0;) {
        const auto it = unpaired.find(keyOf(lines[i]));
        // With two equal lines and one such record, the later line takes the record and the count
        // falls to 0; the earlier line stays unmatched and will be shown.
        if (it != unpaired.end() && *it > 0) {
            --*it;
            matched[i] = true;
        }
    }
    return matched;
}

void SortNewestFirst(std::vector<Result>& results)
{
    // Comparing QDateTimes is slow; their instants, taken once, are not.
    struct Key {
        bool legacy;
        qint64 when;
        int folder, line;
        size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(results.size());
    for (size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        const bool legacy = r.source == Source::Legacy;
        // Legacy lines carry no date, so all of them get 0 here and are ordered by folder and line
        // alone.
        keys.push_back(
            {legacy, legacy ? 0 : r.record.when.toMSecsSinceEpoch(), r.folder, r.line, i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        // Decides before the time does: every journal record comes ahead of every legacy line.
        if (a.legacy != b.legacy)
            return !a.legacy;
        if (a.when != b.when)
            return a.when > b.when;
        if (a.folder != b.folder)
            return a.folder < b.folder;
        // Within a file a later line is the newer one, so of two records with the same instant the
        // one written last comes first.
        return a.line > b.line;
    });
    std::vector<Result> sorted;
    sorted.reserve(results.size());
    // Each index occurs once among the keys, so no result is moved from twice.
    for (const Key& k : keys)
        sorted.push_back(std::move(results[k.index]));
    results = std::move(sorted);
}

namespace {

bool HasLog(const QDir& dir)
{
    return dir.exists(kJournalFileName) || dir.exists(kLegacyLogName);
}

}  // namespace

// Looks one level down only. A folder that is missing, has a log of its own, or has no subfolder
// with one is passed through unchanged, so LoadClassrooms can still report on it.
QStringList ClassFolders(const QStringList& folders)
{
    QStringList out;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        QStringList classes;
        if (dir.exists() && !HasLog(dir))
            for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                if (HasLog(QDir(dir.filePath(sub))))
                    classes << dir.filePath(sub);
        out << (classes.isEmpty() ? QStringList{folder} : classes);
    }
    return out;
}

Classroom LoadClassrooms(const QStringList& given)
{
    Classroom room;
    for (const QString& folder : ClassFolders(given)) {
        FolderReport rep;
        const QFileInfo info(folder);
        rep.path = info.absoluteFilePath();
        // The canonical path resolves "." and links to the real folder's name. It is empty for a
        // folder that does not exist, and then the name as given is used.
        rep.className = QFileInfo(info.canonicalFilePath()).fileName();
        if (rep.className.isEmpty())
            rep.className = info.fileName();
        // The position this folder's report will take. It holds because each pass adds exactly one
        // report, the pass for a missing folder included.
        const int index = static_cast<int>(room.folders.size());
        if (!info.isDir()) {
            rep.error = QStringLiteral("Нет такой папки: %1").arg(folder);
            room.folders.push_back(rep);
            continue;
        }
        const QDir dir(folder);
        QByteArray bytes;
        // Stays 0 without a journal, which makes the span for matching empty and leaves every log
        // line to be shown.
        size_t journalRecords = 0;
        if (dir.exists(kJournalFileName)) {
            rep.hasJournal = ReadWhole(dir.filePath(kJournalFileName), &bytes, &rep.error);
            ParsedJournal parsed = ParseJournal(bytes);
            rep.damaged = parsed.damaged;
            rep.newer = parsed.newer;
            int line = 0;
            room.results.reserve(room.results.size() + parsed.records.size());
            for (Record& r : parsed.records)
                room.results.push_back({Source::Journal, index, line++, std::move(r)});
            // Moving the records out has not changed the vector's size, so this is still how many
            // were added.
            journalRecords = parsed.records.size();
        }
        if (dir.exists(kLegacyLogName)) {
            rep.hasLegacy = ReadWhole(dir.filePath(kLegacyLogName), &bytes, &rep.error);
            std::vector<Record> lines = ParseLegacyLog(bytes, &rep.legacyUnreadable);
            // Only this folder's records take part: with 40 results from earlier folders and 25
            // from this journal, the span starts at 65 - 25 = 40. Legacy lines are added after
            // this call, since they would shift that tail.
            const std::vector<bool> matched = MatchLegacyLines(
                lines, std::span(room.results).subspan(room.results.size() - journalRecords));
            int line = 0;
            // The line number advances for matched lines too, so the ones shown keep their order
            // in the log.
            for (size_t i = 0; i < lines.size(); ++i, ++line) {
                if (matched[i])
                    ++rep.legacyMatched;
                else
                    room.results.push_back({Source::Legacy, index, line, std::move(lines[i])});
            }
        }
        room.folders.push_back(rep);
    }
    SortNewestFirst(room.results);
    return room;
}

QStringList QuestionTexts(const QStringList& folders, const QString& testName,
                          const QString& fingerprint)
{
    // An empty name would make the path below point at the folder itself.
    if (testName.isEmpty())
        return {};
    for (const QString& folder : folders) {
        Test test;
        // A result that tests true means the file did not load; the search goes on in the next
        // folder.
        if (LoadTestFile(QDir(folder).filePath(testName), &test))
            continue;
        // The same name may belong to another or edited test, whose questions would not be those
        // the pupil answered. The first folder with an equal fingerprint wins.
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
