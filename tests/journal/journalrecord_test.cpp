// The journal's line format: what goes in comes out, and nothing else crashes it.
#include "journalrecord.h"
#include "records.h"

#include <gtest/gtest.h>

#include <random>

#include <time.h>

using namespace velumar::journal;
using velumar::journal::fixtures::MakeRecord;

namespace {

// Later tests edit this record's line by its text, such as ";4;2;" (asked, right) or ";40;2;4;"
// (percent, grade, recount grade). Change a value here and those replacements match nothing: the
// line stays good and the test of damaged lines fails.
Record Sample()
{
    // Three answers, 4 asked and 5 questions keep the rule answers <= asked <= questions; 2 right
    // of 5 is the 40 percent on the line.
    Record r = MakeRecord(QStringLiteral("Петров"), {{3, 2, true}, {1, 4, false}, {2, 1, true}}, 5);
    r.asked = 4;  // the fourth was on screen when the time ran out
    r.ending = Ending::TimeOut;
    r.recountGrade = 4;
    r.hintsUsed = 2;
    r.durationSeconds = 1800;
    return r;
}

// Each line must bring its own line end: nothing is put between them, so a line without one runs
// into the next.
QByteArray Journal(std::initializer_list<QByteArray> lines)
{
    QByteArray out = JournalHeader();
    for (const QByteArray& l : lines)
        out += l;
    return out;
}

}  // namespace

TEST(JournalRecord, TextsThatSpreadsheetsAndCsvTreatSpeciallyRoundTrip)
{
    // The first text holds the field separator and must not split its field; texts that already
    // begin with an apostrophe must come back with just as many.
    const QString texts[] = {
        QStringLiteral("Иванова; Мария"),    QStringLiteral("Д'Артаньян, \"Атос\""),
        QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("-5"),
        QStringLiteral("+7 класс"),          QStringLiteral("@кот"),
        QStringLiteral("'цитата"),           QStringLiteral("''"),
        QStringLiteral(" с пробелами "),     QStringLiteral(""),
        QStringLiteral("Ёлкин 😀"),
    };
    for (const QString& t : texts) {
        Record r = Sample();
        r.surname = t;
        r.testName = t;
        r.computer = t;
        r.login = t;
        const QByteArray line = RecordLine(r);
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(line.endsWith("\r\n"));
        // Together with the CR LF at the end, a single '\n' means that no field holds a line
        // break: one record is one line.
        EXPECT_EQ(line.count('\n'), 1);
        const ParsedJournal p = ParseJournal(Journal({line}));
        ASSERT_EQ(p.records.size(), 1u);
        EXPECT_EQ(p.records[0], r);
        EXPECT_EQ(p.damaged, 0);
        // The lab seat reads whose record it is without the whole reader.
        const std::optional<RecordTaker> taker = TakerOfRecord(line);
        ASSERT_TRUE(taker.has_value());
        EXPECT_EQ(taker->login, t);
        EXPECT_EQ(taker->testName, t);
        // Nothing a spreadsheet would take for a formula starts a field.
        for (const QByteArray& f : line.split(';'))
            EXPECT_FALSE(f.startsWith('=') || f.startsWith('+') || f.startsWith('@') ||
                         f.startsWith("\"=") || f.startsWith("\"+"));
    }
}

TEST(JournalRecord, WhoseRecordIsReadOnlyFromALineARecordLineWrites)
{
    const QByteArray line = RecordLine(Sample());
    // The same record as the first version wrote it: no attempt number.
    QList<QByteArray> fields = line.chopped(2).split(';');
    // No field of the sample holds a semicolon, so a plain split gives the true fields.
    ASSERT_EQ(fields.size(), 19);
    // Index 17 is the attempt number, empty in the sample, just before the ending. Without it 18
    // fields remain, the count that goes with version 1.
    fields.removeAt(17);
    fields[0] = "1";
    const QByteArray version1 = fields.join(';') + "\r\n";
    // The handmade line must first pass the full reader, or the checks below would say nothing
    // about version 1.
    ASSERT_EQ(ParseJournal(Journal({version1})).records.size(), 1u);
    QByteArray latin1 = line;
    // The surname in Windows-1251. In UTF-8 the byte CF opens a two-byte sequence that E5 cannot
    // continue, so the line is not valid UTF-8. ParseJournal still reads such a line;
    // TakerOfRecord must refuse it.
    latin1.replace(Sample().surname.toUtf8(), QByteArray("\xcf\xe5\xf2\xf0\xee\xe2"));
    // Version and field count must agree: 1 goes with 18 fields and 2 with 19, so swapping only
    // the leading digit makes a line that is refused either way.
    const struct {
        const char* what;
        QByteArray line;
    } refused[] = {
        {"the header", JournalHeader()},
        {"a newer version", "3" + line.mid(1)},
        {"the first version with this one's fields", "1" + line.mid(1)},
        {"this version with the first one's fields", "2" + version1.mid(1)},
        {"a quote left open", line.left(line.indexOf(';', 30)) + ";\"x\r\n"},
        {"text that is not UTF-8", latin1},
        {"an empty line", ""},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(TakerOfRecord(c.line).has_value()) << c.what;
    // Its CR LF or LF, or neither, and as the first version wrote it (what an
    // older service left unwritten): the same taker.
    for (const QByteArray& ended : {line, line.chopped(1), line.chopped(2), version1}) {
        // chopped(1) drops the LF and leaves a bare CR, chopped(2) drops both; neither may end up
        // in what is read.
        const std::optional<RecordTaker> taker = TakerOfRecord(ended);
        ASSERT_TRUE(taker.has_value()) << ended.toStdString();
        EXPECT_EQ(taker->login, Sample().login);
        EXPECT_EQ(taker->testName, Sample().testName);
    }
}

TEST(JournalRecord, ControlCharactersNeverSplitARecord)
{
    Record r = Sample();
    r.testName = QStringLiteral("Тест\r\nвторой\tстроки");
    const ParsedJournal p = ParseJournal(Journal({RecordLine(r)}));
    ASSERT_EQ(p.records.size(), 1u);
    // This is not a round trip: each control character becomes one space, so CR LF leaves two and
    // the tab one.
    EXPECT_EQ(p.records[0].testName, QStringLiteral("Тест  второй строки"));
}

TEST(JournalRecord, TimeKeepsItsZone)
{
    for (int offset : {0, 3 * 3600, -(3 * 3600 + 30 * 60), 14 * 3600}) {
        Record r = Sample();
        // Two seconds before a month ends, so a mix-up of local time and UTC shows in the date: at
        // -03:30 this is already 03:29:58 on 1 February in UTC.
        r.when = QDateTime(QDate(2027, 1, 31), QTime(23, 59, 58), Qt::OffsetFromUTC, offset);
        const ParsedJournal p = ParseJournal(Journal({RecordLine(r)}));
        ASSERT_EQ(p.records.size(), 1u) << offset;
        EXPECT_EQ(p.records[0].when, r.when);
        // QDateTime's == compares moments, so the same moment in another zone would pass the check
        // above. The offset and the clock time need checks of their own.
        EXPECT_EQ(p.records[0].when.offsetFromUtc(), offset);
        EXPECT_EQ(p.records[0].when.time(), QTime(23, 59, 58));
    }
}

TEST(JournalRecord, HeaderIsUtf8WithBomSemicolonsAndAVersion)
{
    const QByteArray h = JournalHeader();
    ASSERT_TRUE(h.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> lines = h.mid(3).split('\n');
    // Both lines end in '\n', so the split gives a third, empty piece; anything else there would
    // be text after the header.
    ASSERT_EQ(lines.size(), 3);  // two CR LF lines and nothing after
    EXPECT_EQ(QString::fromUtf8(lines[0]),
              QStringLiteral("Журнал результатов Велумар;версия формата;2\r"));
    // The column titles must be as many as a record's fields: a field added to RecordLine needs
    // its title in the header too.
    EXPECT_EQ(lines[1].count(';') + 1, RecordLine(Sample()).count(';') + 1);
    EXPECT_TRUE(
        QString::fromUtf8(lines[1]).startsWith(QStringLiteral("Версия формата;Дата и время;")));
    const ParsedJournal p = ParseJournal(h);
    EXPECT_EQ(p.headerVersion, 2);
    EXPECT_TRUE(p.records.empty());
    EXPECT_EQ(p.damaged, 0);
}

TEST(JournalRecord, EveryCutShortLineIsDamagedNeverAWrongRecord)
{
    const QByteArray line = RecordLine(Sample());
    const QByteArray body = line.chopped(2);
    // Every cut from one byte to one short of the whole, also inside a two-byte letter. A cut in
    // the last field leaves an unknown ending, an earlier one too few fields for version 2. Zero
    // is left out because a blank line is not counted as damaged.
    for (qsizetype n = 1; n < body.size(); ++n) {
        const ParsedJournal p = ParseJournal(Journal({body.left(n) + "\r\n"}));
        EXPECT_TRUE(p.records.empty()) << body.left(n).toStdString();
        EXPECT_EQ(p.damaged, 1) << n;
    }
    // A cut last line without its line end is no different.
    EXPECT_EQ(ParseJournal(Journal({RecordLine(Sample()), body.left(40)})).damaged, 1);
}

TEST(JournalRecord, DamagedAndNewerLinesAreCountedAndSkipped)
{
    const QByteArray good = RecordLine(Sample());
    QByteArray newer = good;
    newer[0] = '3';
    // An answer is written as position=chosen with a mark, so "3=2+" is question 3, answer 2,
    // right. With 5 questions "9=2+" is past the test, and "1=2+" answers question 1 again. In
    // "17;" the whole first field is the version, not its first digit.
    struct Case {
        const char* what;
        QByteArray line;
        int damaged, newer;
    } cases[] = {
        {"garbage", "какая-то строка\r\n", 1, 0},
        {"a newer version", newer, 0, 1},
        {"a much newer version with more fields", "17;" + good, 0, 1},
        {"answer 5", QByteArray(good).replace("=2+", "=5+"), 1, 0},
        {"position past the test", QByteArray(good).replace("3=2+", "9=2+"), 1, 0},
        {"the same question twice", QByteArray(good).replace("3=2+", "1=2+"), 1, 0},
        {"right over asked", QByteArray(good).replace(";4;2;", ";4;5;"), 1, 0},
        {"grade 7", QByteArray(good).replace(";40;2;4;", ";40;7;4;"), 1, 0},
        {"unknown ending", QByteArray(good).replace("время вышло", "не знаю"), 1, 0},
        {"bad date", QByteArray(good).replace("2026-12-21", "2026-13-21"), 1, 0},
        {"unclosed quote", "1;\"2026\r\n", 1, 0},
        {"version 1 with an attempt field", "1" + good.mid(1), 1, 0},
        {"abandoned in version 1",
         "1" + QByteArray(good).mid(1).replace(";;время вышло", ";тест изменён или удалён"), 1, 0},
        {"a word for the attempt", QByteArray(good).replace(";;время вышло", ";два;время вышло"), 1,
         0},
        {"nul bytes", QByteArray(30, '\0') + "\r\n", 1, 0},
    };
    for (const Case& c : cases) {
        // The line stands between two good ones to show that reading goes on after it: even an
        // unclosed quote must not swallow the record that follows.
        const ParsedJournal p = ParseJournal(Journal({good, c.line, good}));
        EXPECT_EQ(p.records.size(), 2u) << c.what;
        EXPECT_EQ(p.damaged, c.damaged) << c.what;
        EXPECT_EQ(p.newer, c.newer) << c.what;
    }
}

TEST(JournalRecord, ReadsWhatOtherProgramsMayLeave)
{
    const QByteArray line = RecordLine(Sample());
    // No BOM, LF line ends, blank lines, headers repeated by a careless merge.
    QByteArray lf = JournalHeader().mid(3) + line + "\n\n" + JournalHeader() + line;
    lf.replace("\r\n", "\n");
    const ParsedJournal p = ParseJournal(lf);
    EXPECT_EQ(p.records.size(), 2u);
    // The blank lines and the repeated line of column titles add nothing to this count.
    EXPECT_EQ(p.damaged, 1);  // the repeated format line is not a record
    EXPECT_EQ(ParseJournal({}).records.size(), 0u);
    // Saved again from Excel in Windows-1251: still read.
    QByteArray cp1251 = line;
    cp1251.replace(QStringLiteral("Петров").toUtf8(), QByteArray("\xcf\xe5\xf2\xf0\xee\xe2"));
    // ...where the dates come back as the spreadsheet shows them.
    cp1251.replace("2026-12-21 10:00:00", "21.12.2026 10:00");
    // The header is still UTF-8, so the encoding has to be found line by line, not once for the
    // file.
    const ParsedJournal q = ParseJournal(Journal({cp1251}));
    ASSERT_EQ(q.records.size(), 1u);
    EXPECT_EQ(q.records[0].surname, QStringLiteral("Петров"));
    // The missing seconds read as zero, and the zone survives because it is not part of the
    // replaced date text.
    EXPECT_EQ(q.records[0].when, Sample().when);
}

TEST(JournalRecord, NewerHeaderIsReported)
{
    QByteArray h = JournalHeader();
    // Only the header changes; the record below it still says version 2. The two numbers are read
    // separately.
    h.replace("формата;2", "формата;3");
    EXPECT_EQ(ParseJournal(h + RecordLine(Sample())).headerVersion, 3);
}

TEST(JournalRecord, ReadsTheFirstVersionAndKeepsAttemptsAndAbandonedTests)
{
    // What the previous program appended: no attempt field.
    const QByteArray v2 = RecordLine(Sample());
    QByteArray v1 = "1" + v2.mid(1);
    // The first of the two semicolons closes the empty attempt field; dropping it removes that
    // field and brings the line to version 1's count.
    v1.replace(";;время вышло", ";время вышло");
    const ParsedJournal old = ParseJournal(Journal({v1}));
    ASSERT_EQ(old.records.size(), 1u);
    // A missing attempt number reads the same as the empty one that version 2 writes for the
    // sample.
    EXPECT_EQ(old.records[0], Sample());

    Record again = Sample();
    again.attempt = 3;
    Record abandoned = Sample();
    // Version 2 must keep this ending, while the same words on a version 1 line count as damage.
    abandoned.ending = Ending::Abandoned;
    for (const Record& r : {again, abandoned}) {
        const ParsedJournal back = ParseJournal(Journal({RecordLine(r)}));
        ASSERT_EQ(back.records.size(), 1u);
        EXPECT_EQ(back.records[0], r);
    }
}

TEST(JournalRecord, FingerprintIsLowercaseSha256)
{
    EXPECT_EQ(Fingerprint("abc"),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(JournalRecord, MangledJournalsAreReadWithoutFault)
{
    QByteArray good = JournalHeader();
    for (const QString& s :
         {QStringLiteral("Петров"), QStringLiteral("Д'Арк; \"Жанна\""), QStringLiteral("=1")}) {
        Record r = Sample();
        r.surname = s;
        good += RecordLine(r);
    }
    // Characters with a meaning in the format, a NUL, a byte that opens a Cyrillic letter in
    // UTF-8, and FF, which UTF-8 does not use.
    const char inserts[] = {';', '"', '\n', '\r', '=', '+', '-', ' ', '\0', '\xd0', '\xff'};
    // The fixed seed repeats the same edits on each run, so the round number in a failure is
    // enough to find it again.
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bad = good;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // Four edits remove at most 32 bytes, far less than the journal holds, so the size
            // here is not zero.
            const auto at = static_cast<qsizetype>(rng() % bad.size());
            switch (rng() % 3) {
                case 0:
                    bad[at] = inserts[rng() % sizeof inserts];
                    break;
                case 1:
                    bad.insert(at, inserts[rng() % sizeof inserts]);
                    break;
                default:
                    bad.remove(at, 1 + static_cast<qsizetype>(rng() % 8));
                    break;
            }
        }
        const ParsedJournal p = ParseJournal(bad);
        // One more than the line ends, for a last line without one. A line may count as a record,
        // damaged or newer, but not twice.
        const qsizetype lines = bad.count('\n') + 1;
        ASSERT_LE(static_cast<qsizetype>(p.records.size()) + p.damaged + p.newer, lines) << round;
        for (const Record& r : p.records) {
            // An edit can leave a valid record with other values, so only the limits are checked,
            // not equality with what was written.
            ASSERT_LE(r.right, r.asked);
            ASSERT_LE(r.asked, r.questions);
            ASSERT_LE(static_cast<int>(r.answers.size()), r.asked);
            for (const ItemAnswer& a : r.answers)
                ASSERT_TRUE(a.position >= 1 && a.position <= r.questions && a.chosen >= 1 &&
                            a.chosen <= 4);
        }
    }
}

TEST(JournalRecord, ALineIsReadInItsOwnEncodingWhateverCameBefore)
{
    // The same test name in UTF-8 on a line that is not UTF-8 elsewhere (a
    // surname saved back in Windows-1251), then on a line that is: each line
    // reads as itself, not as the line before it.
    Record r = Sample();
    r.testName = QStringLiteral("Дроби");
    QByteArray mixed = RecordLine(r);
    mixed.replace(QStringLiteral("Петров").toUtf8(), "\xcf\xe5\xf2\xf0\xee\xe2");
    // The test name has the same bytes on both lines but must give two different texts, so a
    // decoded text cannot be reused by its bytes alone.
    const ParsedJournal p = ParseJournal(Journal({mixed, RecordLine(r)}));
    ASSERT_EQ(p.records.size(), 2u);
    EXPECT_EQ(p.records[0].surname, QStringLiteral("Петров"));
    // Each byte becomes one character: the first letter, D0 94 in UTF-8, turns into two, and the
    // five letters into ten.
    EXPECT_EQ(p.records[0].testName, QStringLiteral("Р”СЂРѕР±Рё"));  // its bytes as Windows-1251
    EXPECT_EQ(p.records[1].testName, QStringLiteral("Дроби"));
}

TEST(JournalRecord, ADateSavedBackIsReadInTheRecordsOwnZone)
{
    // Where the reading machine's clocks went forward that night, 02:30 did
    // not exist there; the record says +03:00, where it did.
    const QByteArray tz = qgetenv("TZ");
    // In Berlin the clocks jump from 02:00 to 03:00 on 29 March 2026, so a reader that went
    // through local time would move 02:30.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // The seconds may be missing, and day, month and hour may have one digit.
    const struct {
        const char* date;
        QTime time;
    } cases[] = {
        {"29.03.2026 02:30", QTime(2, 30)},
        {"29.03.2026 2:30:15", QTime(2, 30, 15)},
        {"9.3.2026 2:30", QTime(2, 30)},
    };
    for (const auto& c : cases) {
        QByteArray line = RecordLine(Sample());
        line.replace("2026-12-21 10:00:00", c.date);
        const ParsedJournal p = ParseJournal(Journal({line}));
        SCOPED_TRACE(c.date);
        ASSERT_EQ(p.records.size(), 1u);
        EXPECT_EQ(p.records[0].when.time(), c.time);
        EXPECT_EQ(p.records[0].when.offsetFromUtc(), 3 * 3600);
    }
    // Null means that TZ was not set, which is not the same as set to empty, so it is removed
    // instead of written back.
    if (tz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", tz);
    ::tzset();
}
