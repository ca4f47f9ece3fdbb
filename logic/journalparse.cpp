/*
 * Turns journal bytes back into records. ParseJournal takes off the byte order mark and gives each
 * line that is not blank to a JournalLineReader, which cuts it into fields, sorts it into heading,
 * newer, damaged or record, and has ParseRecord check and convert the fields. The reader keeps its
 * field buffers and text cache from line to line, so the field views hold only until the next
 * Read. RecordInstant takes a shorter way: it cuts three fields and reads just the date and the
 * zone.
 */
#include "journallayout.h"
#include "journalrecord.h"

#include "bytes.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QTime>

#include <array>
#include <cstdlib>
#include <optional>

namespace velumar::journal {

using namespace layout;

namespace {

// Test names, fingerprints, computers and logins repeat from line to line:
// reuse the last string instead of decoding and storing it again.
struct TextCache {
    QByteArray bytes;
    bool utf8 = true;  // the same bytes read otherwise on a line that is not UTF-8
    QString text;
};

// Plain digits only: a sign, a blank or an empty field gives nullopt. The limit of ten characters
// keeps the sum at 9,999,999,999 or less, so it cannot overflow before it is compared with `max`.
std::optional<int> ParseCount(QByteArrayView f, int max = 1'000'000'000)
{
    if (f.isEmpty() || f.size() > 10)
        return std::nullopt;
    long long v = 0;
    for (char c : f) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > max)
        return std::nullopt;
    return static_cast<int>(v);
}

// Gives -1 when a character is not a digit, which no run of digits can give. The caller makes sure
// that `at + count` lies within `f`.
int Digits(QByteArrayView f, qsizetype at, int count)
{
    int v = 0;
    for (int k = 0; k < count; ++k) {
        const char c = f[at + k];
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The date as a spreadsheet saves it back: "21.12.2026 10:00" or with seconds.
// Date and time apart: the zone is the record's own, so the reading
// machine's (its summer-time gaps, its time zone settings) has no say.
std::optional<std::pair<QDate, QTime>> SpreadsheetDate(QByteArrayView dt)
{
    const QString text = QString::fromLatin1(dt).trimmed();
    const qsizetype space = text.indexOf(u' ');
    if (space < 0)
        return std::nullopt;
    const QString day = text.left(space), clock = text.mid(space + 1);
    // Tried in order, and day and clock must both fit: "21.12.2026 10:00" has no seconds, so the
    // first pair fails on the clock and the second takes it.
    const std::pair<const char*, const char*> formats[] = {
        {"dd.MM.yyyy", "H:mm:ss"}, {"dd.MM.yyyy", "H:mm"}, {"d.M.yyyy", "H:mm"}};
    for (const auto& [dayFormat, clockFormat] : formats) {
        const QDate d = QDate::fromString(day, QLatin1String(dayFormat));
        const QTime t = QTime::fromString(clock, QLatin1String(clockFormat));
        if (d.isValid() && t.isValid())
            return std::pair{d, t};
    }
    return std::nullopt;
}

std::optional<QDateTime> ParseWhen(QByteArrayView dt, QByteArrayView zone)
{
    std::optional<std::pair<QDate, QTime>> resaved;
    // The length is tested first, so the fixed positions read here and by Digits below exist.
    // "2026-12-21 10:00:00" has 19 characters; another shape is tried as a spreadsheet's date.
    if (dt.size() != 19 || dt[4] != '-' || dt[7] != '-' || dt[10] != ' ' || dt[13] != ':' ||
        dt[16] != ':') {
        resaved = SpreadsheetDate(dt);
        if (!resaved)
            return std::nullopt;
    }
    if (!zone.startsWith("UTC"))
        return std::nullopt;
    zone = zone.sliced(3);
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':')
        return std::nullopt;
    const QDate date =
        resaved ? resaved->first : QDate(Digits(dt, 0, 4), Digits(dt, 5, 2), Digits(dt, 8, 2));
    const QTime time =
        resaved ? resaved->second : QTime(Digits(dt, 11, 2), Digits(dt, 14, 2), Digits(dt, 17, 2));
    const int zh = Digits(zone, 1, 2);
    const int zm = Digits(zone, 4, 2);
    if (!date.isValid() || !time.isValid() || zh < 0 || zh > 14 || zm < 0 || zm > 59)
        return std::nullopt;
    // The sign covers hours and minutes alike: "UTC-03:30" gives -(3 * 3600 + 30 * 60) = -12600
    // seconds.
    const int offset = (zone[0] == '-' ? -1 : 1) * (zh * 3600 + zm * 60);
    QDateTime when(date, time, Qt::OffsetFromUTC, offset);
    if (!when.isValid())
        return std::nullopt;
    return when;
}

// Reads "3=2+ 1=4-" as question 3, answer 2, right, then question 1, answer 4, wrong, in that
// order. An empty field is sound and gives no answers. Appends to `out`, so the caller empties it
// first.
bool ParseAnswers(QByteArrayView f, int questions, int asked, std::vector<ItemAnswer>& out)
{
    // Indexed by the 1-based position, hence one slot more than there are questions. ParseCount's
    // limit of `questions` below keeps the index inside, and a question answered twice makes the
    // line damaged.
    std::vector<char> seen(static_cast<size_t>(questions) + 1, 0);
    out.reserve(static_cast<size_t>(f.count('=')));
    qsizetype i = 0;
    const qsizetype n = f.size();
    while (i < n) {
        if (f[i] == ' ') {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && f[end] != ' ')
            ++end;
        const QByteArrayView token = f.sliced(i, end - i);
        i = end;
        const qsizetype eq = token.indexOf('=');
        // Exactly one digit and one mark must follow the "=": "12=3+" has it at 2 and is 5 long.
        // The size test must come before the two reads beyond the "=".
        if (eq <= 0 || token.size() != eq + 3)
            return false;
        const auto position = ParseCount(token.first(eq), questions);
        const char chosen = token[eq + 1];
        const char mark = token[eq + 2];
        if (!position || *position < 1 || chosen < '1' || chosen > '4' ||
            (mark != '+' && mark != '-') || seen[*position])
            return false;
        seen[*position] = 1;
        out.push_back({*position, chosen - '0', mark == '+'});
        if (static_cast<int>(out.size()) > asked)
            return false;
    }
    return true;
}

QString TextOf(QByteArrayView raw, bool utf8, QStringDecoder& cp1251)
{
    return FieldText(utf8 ? QString::fromUtf8(raw) : cp1251.decode(raw));
}

QString CachedText(TextCache& cache, QByteArrayView raw, bool utf8, QStringDecoder& cp1251)
{
    // A null text marks a slot not used yet. Without that test an empty field on the first line
    // would match the slot's empty bytes and pass for cached.
    if (cache.bytes != raw || cache.utf8 != utf8 || cache.text.isNull()) {
        cache.bytes = raw.toByteArray();
        cache.utf8 = utf8;
        cache.text = TextOf(raw, utf8, cp1251);
        // An empty field may decode to a null string; made empty but not null, it counts as cached
        // the next time.
        if (cache.text.isNull())
            cache.text = QLatin1String("");
    }
    return cache.text;
}

// Into `r`, whose answers keep their room from the record before.
bool ParseRecord(const std::vector<QByteArrayView>& f, bool utf8, QStringDecoder& cp1251,
                 std::array<TextCache, 4>& cache, Record& r)
{
    // After a false return `r` may hold some fields of this line and some of the one before, so it
    // must not be used then.
    const auto when = ParseWhen(f[1], f[2]);
    if (!when)
        return false;
    r.when = *when;
    r.testName = CachedText(cache[0], f[3], utf8, cp1251);
    if (f[4].size() != 64)
        return false;
    for (char c : f[4])
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    // The check above left only ASCII digits and letters, the same in both encodings, so `true`
    // lets the cached text serve every line.
    r.fingerprint = CachedText(cache[1], f[4], true, cp1251);
    r.computer = CachedText(cache[2], f[5], utf8, cp1251);
    r.login = CachedText(cache[3], f[6], utf8, cp1251);
    r.surname = TextOf(f[7], utf8, cp1251);
    const auto questions = ParseCount(f[8], 100000);
    const auto asked = ParseCount(f[9]);
    const auto right = ParseCount(f[10]);
    const auto percent = ParseCount(f[11], 100);
    const auto grade = ParseCount(f[12], 5);
    // RecordLine leaves this field empty when there was no recount, and ParseCount alone would
    // refuse an empty field.
    const auto recount = f[13].isEmpty() ? std::optional<int>(0) : ParseCount(f[13], 5);
    const auto hints = ParseCount(f[14]);
    const auto duration = ParseCount(f[15]);
    if (!questions || !asked || !right || !percent || !grade || !recount || !hints || !duration)
        return false;
    // The counts must nest: 20 questions, 10 asked and 11 right is refused. A grade is 2 to 5, and
    // a recount is either 0 or in the same range.
    if (*questions < 1 || *asked > *questions || *right > *asked || *grade < 2 ||
        (*recount != 0 && *recount < 2))
        return false;
    r.questions = *questions;
    r.asked = *asked;
    r.right = *right;
    r.percent = *percent;
    r.grade = *grade;
    r.recountGrade = *recount;
    r.hintsUsed = *hints;
    r.durationSeconds = *duration;
    r.answers.clear();
    if (!ParseAnswers(f[16], r.questions, r.asked, r.answers))
        return false;
    r.attempt = 0;
    // In the shorter version 1 line f[17] is already the ending, so the attempt is read only from
    // a full line and otherwise stays 0.
    if (f.size() == kFieldCount) {
        const auto attempt = f[17].isEmpty() ? std::optional<int>(0) : ParseCount(f[17]);
        if (!attempt)
            return false;
        r.attempt = *attempt;
    }
    // Last on the line, so that a line cut short anywhere is not a record.
    const QByteArrayView ending = f.back();
    static const QByteArray all = kEndedAll.toUtf8(), time = kEndedTime.toUtf8(),
                            abandoned = kEndedAbandoned.toUtf8();
    if (ending == all)
        r.ending = Ending::AllAnswered;
    else if (ending == time)
        r.ending = Ending::TimeOut;
    else if (ending == abandoned && f.size() == kFieldCount)
        r.ending = Ending::Abandoned;
    else
        return false;
    return true;
}

}  // namespace

// What one reader carries between lines. `fields` views either the caller's line or `store`, so
// both must outlive its use; `cache` has one slot each for test name, fingerprint, computer and
// login. The decoder is stateless, so no field affects the decoding of the next.
struct JournalLineReader::State {
    QStringDecoder cp1251{"windows-1251", QStringDecoder::Flag::Stateless};
    std::vector<QByteArrayView> fields;
    std::vector<QByteArray> store;
    std::array<TextCache, 4> cache;
    int headerVersion = 0;
};

JournalLineReader::JournalLineReader() : d_(std::make_unique<State>()) {}

JournalLineReader::~JournalLineReader() = default;

int JournalLineReader::HeaderVersion() const
{
    return d_->headerVersion;
}

JournalLineReader::Line JournalLineReader::Read(QByteArrayView line, bool first, Record* record)
{
    State& s = *d_;
    const bool utf8 =
        bytes::IsUtf8(std::string_view(line.data(), static_cast<size_t>(line.size())));
    std::vector<QByteArrayView>& f = s.fields;
    if (!SplitFields(line, f, s.store))
        return Line::Damaged;
    // A version that is no number gives 0, the same as a missing format line.
    if (first && f.size() >= 3 && TextOf(f[1], utf8, s.cp1251) == kVersionWord) {
        s.headerVersion = ParseCount(f[2]).value_or(0);
        return Line::Heading;
    }
    static const QByteArray columnsStart = kColumns[0].toUtf8();
    if (f[0] == columnsStart)
        return Line::Heading;  // the column headers, wherever they stand
    const auto version = ParseCount(f[0]);
    // Tested before the number of fields, as a later version may have another one: a line with
    // version 3 and 20 fields counts as newer, not as damaged.
    if (version && *version > kFormatVersion)
        return Line::Newer;
    const bool known = version && ((*version == kFormatVersion && f.size() == kFieldCount) ||
                                   (*version == 1 && f.size() == kFieldCountV1));
    if (!known || !ParseRecord(f, utf8, s.cp1251, s.cache, *record))
        return Line::Damaged;
    return Line::Record;
}

std::optional<qint64> RecordInstant(QByteArrayView line)
{
    thread_local std::vector<QByteArrayView> f;
    thread_local std::vector<QByteArray> store;
    // Cutting stops after the third field, so faults further along the line go unnoticed here. The
    // buffers are kept per thread to reuse their room.
    if (!SplitFields(line, f, store, 3) || f.size() < 3)
        return std::nullopt;
    const auto when = ParseWhen(f[1], f[2]);
    if (!when)
        return std::nullopt;
    // The zone is counted in: 10:00:00 at UTC+03:00 is the same instant as 07:00:00 at UTC+00:00.
    return when->toMSecsSinceEpoch();
}

ParsedJournal ParseJournal(QByteArrayView bytes)
{
    ParsedJournal result;
    // Left on, the mark would become part of the first field, and a record standing on the first
    // line would have no readable version.
    if (bytes.startsWith(QByteArrayView(kBom)))
        bytes = bytes.sliced(kBom.size());
    JournalLineReader reader;
    bool first = true;
    Record r;
    ForEachLine(bytes, [&](QByteArrayView line) {
        switch (reader.Read(line, first, &r)) {
            case JournalLineReader::Line::Record:
                // Copied, not moved, so that `r` keeps the room of its answers for the next line.
                result.records.push_back(r);
                break;
            case JournalLineReader::Line::Heading:
                break;
            case JournalLineReader::Line::Newer:
                ++result.newer;
                break;
            case JournalLineReader::Line::Damaged:
                ++result.damaged;
                break;
        }
        // Cleared after the first line that is not blank, whatever it proved to be.
        first = false;
    });
    result.headerVersion = reader.HeaderVersion();
    return result;
}

}  // namespace velumar::journal
