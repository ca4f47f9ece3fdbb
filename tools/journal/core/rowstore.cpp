/*
 * Packs each result into a fixed-size row plus a run of answers in one shared array, and replaces
 * its texts with numbers so that filters compare integers. Rows are only appended, so a row number
 * stays good and rising numbers mean the order read. Selecting hands out such numbers, sorting
 * rearranges a caller's list of them, and the statistics put them back into reading order first.
 * The class list has to be in place before rows are filtered or shown by class, because a row
 * holds just an index into it.
 */
#include "rowstore.h"

#include "tables.h"

#include <QCollator>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <limits>

namespace velumar::journal {

namespace {

// Sort key of an empty cell. The comparison in Sort singles it out, since its size alone would put
// empty cells first in a descending sort.
constexpr qint64 kEmpty = std::numeric_limits<qint64>::max();
constexpr qint64 kDay = 24 * 3600 * 1000;
// Julian day number of 1 January 1970; adding it to days since the epoch gives the scale of
// QDate::toJulianDay.
constexpr qint64 kUnixJulianDay = 2440588;

}  // namespace

// The order matters: a row's folder number indexes this list. A second call replaces the names but
// leaves stored rows alone, so their numbers then point into the new list.
void RowStore::Classes(const std::vector<FolderReport>& classes)
{
    classes_.clear();
    for (const FolderReport& f : classes)
        classes_.push_back(f.className);
}

quint32 RowStore::Text(const QString& text)
{
    const auto it = textIds_.constFind(text);
    if (it != textIds_.constEnd())
        return *it;
    // The number is the index the text is about to get. Nothing removes a text, so numbers held by
    // rows stay valid.
    const auto id = quint32(texts_.size());
    texts_.push_back(text);
    textIds_.insert(text, id);
    return id;
}

void RowStore::Row(const Result& r)
{
    const Record& rec = r.record;
    Stored s{};
    s.when = rec.when.isValid() ? rec.when.toMSecsSinceEpoch() : 0;
    s.offset = rec.when.isValid() ? rec.when.offsetFromUtc() : 0;
    s.surname = Text(rec.surname);
    s.test = Text(rec.testName);
    s.fingerprint = Text(rec.fingerprint);
    s.computer = Text(rec.computer);
    s.login = Text(rec.login);
    // Taken before this row's answers go in, so it marks their start. The end is not stored:
    // AnswersEnd reads it from the next row.
    s.answersAt = quint32(answers_.size());
    // Position 5, answer 3, right packs as 80 + 6 + 1 = 87. The answer has three bits, so a value
    // above 7 would spill into the position.
    for (const ItemAnswer& a : rec.answers)
        answers_.push_back(quint32(a.position) << 4 | quint32(a.chosen) << 1 | quint32(a.right));
    s.questions = rec.questions;
    s.asked = rec.asked;
    s.right = rec.right;
    s.hints = rec.hintsUsed;
    s.duration = rec.durationSeconds;
    s.attempt = rec.attempt;
    s.percent = quint8(rec.percent);
    s.grade = quint16(rec.grade);
    s.recount = quint8(rec.recountGrade);
    // Select, Sort and the statistics take 0 here to mean a journal record, with a date and a
    // test.
    s.source = r.source == Source::Legacy ? 1 : 0;
    s.ending = quint8(rec.ending) & 3;
    s.folder = quint16(r.folder);
    rows_.push_back(s);
    if (r.source != Source::Journal)
        return;
    ++journalRows_;
    // Both numbers are 32 bits wide, so each pair of test and fingerprint has an id of its own.
    const quint64 id = quint64(s.test) << 32 | s.fingerprint;
    const auto it = versionIds_.constFind(id);
    if (it == versionIds_.constEnd()) {
        versionIds_.insert(id, versions_.size());
        versions_.push_back({{rec.testName, rec.fingerprint}, rec.when});
    } else if (rec.when < versions_[*it].first) {
        // Rows need not come in by date, so an earlier one moves the version's first date back;
        // Tests orders by it.
        versions_[*it].first = rec.when;
    }
}

quint32 RowStore::AnswersEnd(size_t row) const
{
    return row + 1 < rows_.size() ? rows_[row + 1].answersAt : quint32(answers_.size());
}

Result RowStore::At(size_t row, bool answers) const
{
    const Stored& s = rows_[row];
    Result r;
    r.source = SourceOf(row);
    r.folder = s.folder;
    Record& rec = r.record;
    // A log line keeps the default date of a new Record. For a journal row the stored offset
    // brings back the clock time it was written with.
    if (r.source == Source::Journal)
        rec.when = QDateTime::fromMSecsSinceEpoch(s.when, Qt::OffsetFromUTC, s.offset);
    rec.surname = texts_[s.surname];
    rec.testName = texts_[s.test];
    rec.fingerprint = texts_[s.fingerprint];
    rec.computer = texts_[s.computer];
    rec.login = texts_[s.login];
    rec.questions = s.questions;
    rec.asked = s.asked;
    rec.right = s.right;
    rec.percent = s.percent;
    rec.grade = s.grade;
    rec.recountGrade = s.recount;
    rec.hintsUsed = s.hints;
    rec.durationSeconds = s.duration;
    rec.attempt = s.attempt;
    rec.ending = Ending(s.ending);
    if (answers)
        for (quint32 i = s.answersAt; i < AnswersEnd(row); ++i) {
            const quint32 a = answers_[i];
            rec.answers.push_back({int(a >> 4), int(a >> 1 & 7), bool(a & 1)});
        }
    return r;
}

std::vector<quint32> RowStore::Select(const Filter& filter) const
{
    // Each text is tried once, not once a row.
    const auto idOf = [this](const QString& text) -> qint64 {
        const auto it = textIds_.constFind(text);
        return it == textIds_.constEnd() ? -1 : qint64(*it);
    };
    // -2 means no such filter. -1 means the text was never stored, and since stored numbers start
    // at 0 it matches no row, so the result is empty.
    const qint64 test = filter.testName.isEmpty() ? -2 : idOf(filter.testName);
    const qint64 print = filter.fingerprint.isEmpty() ? -2 : idOf(filter.fingerprint);
    // Left empty when no surname is asked for, which the row loop reads as "all fit". Otherwise it
    // is indexed by text number, and part of a surname is enough to match.
    std::vector<char> surnameFits;
    if (!filter.surname.isEmpty()) {
        surnameFits.resize(texts_.size());
        for (size_t i = 0; i < texts_.size(); ++i)
            surnameFits[i] = texts_[i].contains(filter.surname, Qt::CaseInsensitive);
    }
    // Compared by name, not index, so folders that share a class name all pass.
    std::vector<char> classFits(classes_.size(), 1);
    if (!filter.className.isEmpty())
        for (size_t i = 0; i < classes_.size(); ++i)
            classFits[i] = classes_[i] == filter.className;
    const bool dates = filter.from.isValid() || filter.to.isValid();
    const qint64 from = filter.from.isValid() ? filter.from.toJulianDay() : 0;
    const qint64 to = filter.to.isValid() ? filter.to.toJulianDay() : 0;
    std::vector<quint32> out;
    out.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Stored& s = rows_[i];
        if (!classFits[s.folder] || (!surnameFits.empty() && !surnameFits[s.surname]))
            continue;
        const bool dated = s.source == 0;
        if ((test != -2 || print != -2 || dates) && !dated)
            continue;  // a log line has no test and no date
        if ((test != -2 && s.test != test) || (print != -2 && s.fingerprint != print))
            continue;
        if (dates) {
            // The record's own date, in the zone it was written in.
            const qint64 local = s.when + qint64(s.offset) * 1000;
            // Division rounds towards zero, so times before 1970 need shifting to round down. At
            // local = -1 this gives -86400000 / 86400000 = -1, day 2440587, the last of 1969;
            // plain division would give 0 and put it in 1970.
            const qint64 day =
                (local >= 0 ? local / kDay : (local - kDay + 1) / kDay) + kUnixJulianDay;
            // Both bounds are inclusive, and either may be missing.
            if ((filter.from.isValid() && day < from) || (filter.to.isValid() && day > to))
                continue;
        }
        out.push_back(quint32(i));
    }
    return out;
}

std::vector<TestKey> RowStore::Tests() const
{
    // An own collator: the one behind localeAwareCompare is never freed.
    const QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    std::vector<const Version*> order;
    for (const Version& v : versions_)
        order.push_back(&v);
    std::sort(order.begin(), order.end(), [&collator](const Version* a, const Version* b) {
        if (a->key.testName != b->key.testName)
            return collator.compare(a->key.testName, b->key.testName) < 0;
        return a->first < b->first;
    });
    std::vector<TestKey> keys;
    for (const Version* v : order)
        keys.push_back(v->key);
    return keys;
}

QDateTime RowStore::FirstOf(const TestKey& key) const
{
    for (const Version& v : versions_)
        if (v.key == key)
            return v.first;
    // An unknown version yields an invalid date.
    return {};
}

TestStats RowStore::StatsOf(const TestKey& key, const std::vector<quint32>& rows,
                            const Options& options) const
{
    const auto test = textIds_.constFind(key.testName);
    const auto print = textIds_.constFind(key.fingerprint);
    StatsBuilder builder(key);
    if (test != textIds_.constEnd() && print != textIds_.constEnd()) {
        // `rows` may come in the order of a sorted table. StatsBuilder keeps the last right choice
        // it meets as a question's key, so the order of adding can change the figures; sorting the
        // numbers restores the order read.
        std::vector<quint32> inOrder(rows);
        std::sort(inOrder.begin(), inOrder.end());
        for (const quint32 i : inOrder)
            if (rows_[i].source == 0 && rows_[i].test == *test && rows_[i].fingerprint == *print)
                builder.Add(At(i, true).record);
    }
    return builder.Finish(options);
}

std::vector<TestStats> RowStore::StatsOfEach(const std::vector<quint32>& rows,
                                             const Options& options) const
{
    std::vector<quint32> inOrder(rows);
    std::sort(inOrder.begin(), inOrder.end());
    EachTestStats each;
    // EachTestStats would drop a log line itself, but checking first spares unpacking it.
    for (const quint32 i : inOrder)
        if (rows_[i].source == 0)
            each.Add(At(i, true));
    return each.Finish(options);
}

// Gives every row one integer key, then sorts pairs of key and place in `rows`. For a text column
// the key is the rank of the cell's text among the texts in use, so the costly locale comparison
// runs once per distinct text rather than per row.
void RowStore::Sort(std::vector<quint32>& rows, int column, Qt::SortOrder order) const
{
    // A text column's cells are numbered texts: each text is ranked once, as
    // the locale orders it, and rows sort by the rank.
    std::vector<QString> made;  // texts a column shows that are not stored as such
    auto textIdOf = [&](const Stored& s) -> qint64 {
        const bool journal = s.source == 0;
        switch (column) {
            case kClass:
                return s.folder;
            case kSurname:
                return s.surname;
            case kSourceFile:
                return journal ? 0 : 1;
            case kTest:
                return journal ? qint64(s.test) : -1;
            case kVersion:
                return journal ? qint64(s.fingerprint) : -1;
            case kComputer:
                return journal ? qint64(s.computer) : -1;
            case kLogin:
                return journal ? qint64(s.login) : -1;
            case kEnding:
                return journal ? qint64(s.ending) : -1;
            default:
                return -2;  // not a text column
        }
    };
    auto textOf = [&](qint64 id) -> QString {
        switch (column) {
            case kClass:
                return classes_[size_t(id)];
            case kSourceFile:
                return id == 0 ? kJournalFileName : kLegacyLogName;
            case kVersion:
                return VersionLabel(texts_[size_t(id)]);
            case kEnding: {
                // Goes through ResultCell so that endings sort by the words the table shows, not
                // by their enum values.
                Result r;
                r.record.ending = Ending(id);
                return ResultCell(r, QString(), kEnding).text;
            }
            default:
                return texts_[size_t(id)];
        }
    };
    std::vector<qint64> rank;
    // Whether the answer is -2 depends on the column alone, so one row settles it; an empty list
    // has no front to ask.
    const bool textual = !rows.empty() && textIdOf(rows_[rows.front()]) != -2;
    if (textual) {
        // Ids may be text numbers, class indexes, the two sources or endings 0 to 3. Any stored
        // row brings at least one text, so there are at least 1 + 3 = 4 places, enough for ending
        // 3.
        std::vector<char> used(std::max(texts_.size(), classes_.size()) + 3, 0);
        std::vector<qint64> ids;
        for (const quint32 i : rows) {
            const qint64 id = textIdOf(rows_[i]);
            if (id >= 0 && !used[size_t(id)]) {
                used[size_t(id)] = 1;
                ids.push_back(id);
            }
        }
        QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
        collator.setNumericMode(true);  // "Ученик2" before "Ученик10"
        std::vector<QCollatorSortKey> keys;
        keys.reserve(ids.size());
        for (const qint64 id : ids)
            keys.push_back(collator.sortKey(textOf(id)));
        std::vector<size_t> byText(ids.size());
        for (size_t t = 0; t < ids.size(); ++t)
            byText[t] = t;
        std::sort(byText.begin(), byText.end(),
                  [&](size_t x, size_t y) { return keys[x].compare(keys[y]) < 0; });
        rank.assign(used.size(), kEmpty);
        // Texts the locale takes for equal share a rank.
        for (size_t r = 0, n = 0; r < byText.size(); ++r) {
            if (r > 0 && keys[byText[r - 1]].compare(keys[byText[r]]) != 0)
                ++n;
            // Three texts that compare as equal, equal, greater get ranks 0, 0, 1.
            rank[size_t(ids[byText[r]])] = qint64(n);
        }
    }
    auto keyOf = [&](const Stored& s) -> qint64 {
        if (textual) {
            const qint64 id = textIdOf(s);
            return id < 0 ? kEmpty : rank[size_t(id)];
        }
        const bool journal = s.source == 0;
        // Grade and duration come before the journal check because log lines have them too.
        switch (column) {
            case kGrade:
                return s.grade;
            case kDuration:
                return s.duration;
            default:
                break;
        }
        if (!journal)
            return kEmpty;  // a log line has nothing else
        switch (column) {
            case kWhen:
                return s.when;
            case kAttempt:
                return s.attempt > 0 ? s.attempt : kEmpty;
            case kQuestions:
                return s.questions;
            case kAsked:
                return s.asked;
            case kRight:
                return s.right;
            case kPercent:
                return s.percent;
            case kRecount:
                // A recount of 0 stands for an empty cell, not for the lowest grade.
                return s.recount ? s.recount : kEmpty;
            case kHints:
                return s.hints;
            default:
                return kEmpty;
        }
    };
    std::vector<std::pair<qint64, quint32>> keyed(rows.size());
    for (size_t k = 0; k < rows.size(); ++k)
        keyed[k] = {keyOf(rows_[rows[k]]), quint32(k)};
    const bool up = order == Qt::AscendingOrder;
    // Equal keys keep their order; empty cells go last either way.
    std::sort(keyed.begin(), keyed.end(), [up](const auto& x, const auto& y) {
        // When just one key is empty, the other goes first whatever the direction: 3, empty, 5
        // becomes 5, 3, empty when descending.
        if (x.first != y.first) {
            if (x.first == kEmpty || y.first == kEmpty)
                return y.first == kEmpty;
            return up ? x.first < y.first : x.first > y.first;
        }
        // std::sort does not keep equal elements in order, so the old place decides, unreversed
        // even when descending.
        return x.second < y.second;
    });
    std::vector<quint32> sorted(rows.size());
    for (size_t k = 0; k < rows.size(); ++k)
        sorted[k] = rows[keyed[k].second];
    rows = std::move(sorted);
}

}  // namespace velumar::journal
