// Reading class folders: journals, legacy logs, classes, filters, question texts.
#include "classroom.h"
#include "figures.h"
#include "filter.h"
#include "fixture.h"

#include <QStringEncoder>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace velumar::journal;
using namespace velumar::journal::fixtures;

namespace {

// Checks how class folders are read back: journal records and old log lines become one list of
// results, newest first, which is then filtered, titled and matched to question texts. The tests
// write real files into temporary folders, load them and compare the rows that come out, order
// included. The first ones share two small classes with a torn journal line and a junk log line;
// later ones build folders from short tables. Much of it is about pairing: a finished test may
// stand both in the log and in the journal, and must then count as one result.
struct Share {
    QTemporaryDir root;
    QString a, b;  // classes 7А and 7Б
    QString print;

    Share()
    {
        QDir(root.path()).mkdir(QStringLiteral("7А"));
        QDir(root.path()).mkdir(QStringLiteral("7Б"));
        a = root.filePath(QStringLiteral("7А"));
        b = root.filePath(QStringLiteral("7Б"));
        WriteFile(QDir(a).filePath(QStringLiteral("Дроби")), FractionsTest());
        // Taken from the same bytes as the file, so that the records point to this very version of
        // the test; QuestionTexts finds the texts by it.
        print = Fingerprint(FractionsTest());
        auto rec = [&](const QString& surname, int day, int hour) {
            Record r = MakeRecord(surname, {{1, 2, true}, {2, 1, true}}, 4, At(day, hour));
            r.fingerprint = print;
            return r;
        };
        AppendRecord(a, rec(QStringLiteral("Петров"), 14, 9));
        AppendRecord(a, rec(QStringLiteral("Сидорова"), 16, 9));
        // Appended behind the good records: a line that cannot be read has to be counted as
        // damaged without costing the two records before it.
        WriteFile(QDir(a).filePath(kJournalFileName), "1;обрывок\r\n", true);
        // Only the name of the test changes; the fingerprint stays that of «Дроби». A filter by
        // test therefore has to go by the name to leave this record out.
        Record other = rec(QStringLiteral("Петрова"), 15, 11);
        other.testName = QStringLiteral("Алгебра");
        AppendRecord(b, other);
        // Windows-1251, CR LF: "Иванова Анна Оценка 5 Время 9 минут 59 секунд", then junk.
        WriteFile(QDir(b).filePath(kLegacyLogName),
                  "\xc8\xe2\xe0\xed\xee\xe2\xe0 \xc0\xed\xed\xe0 \xce\xf6\xe5\xed\xea\xe0 5 "
                  "\xc2\xf0\xe5\xec\xff 9 \xec\xe8\xed\xf3\xf2 59 \xf1\xe5\xea\xf3\xed\xe4\r\n"
                  "\xcf\xe5\xf2\xf0\xee\xe2 \xce\xf6\xe5\xed\xea\xe0 3 \xc2\xf0\xe5\xec\xff 30 "
                  "\xec\xe8\xed\xf3\xf2 0 \xf1\xe5\xea\xf3\xed\xe4\r\n"
                  "not a result\r\n");
    }
};

// Keeps the order of the rows, so a comparison with a list of names checks the sorting as well as
// the choice.
QStringList Surnames(const std::vector<const Result*>& rows)
{
    QStringList out;
    for (const Result* r : rows)
        out << r->record.surname;
    return out;
}

}  // namespace

TEST(Classroom, ReadsEveryFolderNewestFirstWithLegacyLinesLast)
{
    Share share;
    // The third folder does not exist. It still takes its place in folders, so that the indexes
    // follow the arguments and the fault is told in its own report.
    const Classroom room = LoadClassrooms({share.a, share.b, share.root.filePath("нет")});
    ASSERT_EQ(room.folders.size(), 3u);
    EXPECT_EQ(room.folders[0].className, QStringLiteral("7А"));
    EXPECT_EQ(room.folders[1].className, QStringLiteral("7Б"));
    EXPECT_EQ(room.folders[0].damaged, 1);
    EXPECT_EQ(room.folders[1].legacyUnreadable, 1);
    EXPECT_FALSE(room.folders[2].error.isEmpty());
    EXPECT_TRUE(room.folders[0].error.isEmpty());

    // An empty filter lets everything through. The records go by day, 16, 15, 14; then come the
    // log's lines, the last one first, so Иванова Анна, first in the file, ends the list.
    const QStringList all = Surnames(Select(room, {}));
    EXPECT_EQ(all, (QStringList{"Сидорова", "Петрова", "Петров", "Петров", "Иванова Анна"}));
    const Result& legacy = room.results.back();
    EXPECT_EQ(legacy.source, Source::Legacy);
    EXPECT_EQ(legacy.record.grade, 5);
    EXPECT_EQ(legacy.record.durationSeconds, 9 * 60 + 59);
    // A result holds the index of its folder in room.folders, not the name of the class.
    EXPECT_EQ(room.folders[legacy.folder].className, QStringLiteral("7Б"));
}

TEST(Classroom, FiltersByTestDateSurnameAndClass)
{
    Share share;
    const Classroom room = LoadClassrooms({share.a, share.b});
    // The filters are filled by position: test, version, from, to, surname, class. Log lines carry
    // neither a test nor a date, so the cases by test and by date drop them, while those by
    // surname and class keep them.
    struct Case {
        const char* what;
        Filter filter;
        QStringList expected;
    } cases[] = {
        {"test", {QStringLiteral("Дроби"), {}, {}, {}, {}, {}}, {"Сидорова", "Петров"}},
        {"version", {{}, QString(64, u'f'), {}, {}, {}, {}}, {}},
        {"from", {{}, {}, QDate(2026, 12, 15), {}, {}, {}}, {"Сидорова", "Петрова"}},
        {"to, inclusive", {{}, {}, {}, QDate(2026, 12, 15), {}, {}}, {"Петрова", "Петров"}},
        {"surname part, any case",
         {{}, {}, {}, {}, QStringLiteral("пЕтРов"), {}},
         {"Петрова", "Петров", "Петров"}},
        {"class",
         {{}, {}, {}, {}, {}, QStringLiteral("7Б")},
         {"Петрова", "Петров", "Иванова Анна"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Surnames(Select(room, c.filter)), c.expected) << c.what;
}

TEST(Classroom, LegacyLinesCarryWhatTheyHave)
{
    // In the second line the marker words belong to the surname, so the last «Оценка» and «Время»
    // have to be taken as the markers, which leaves "Ли Оценка Время". Times are in seconds: 12 *
    // 60 + 5 = 725. A line without a surname and one with a space at its end are refused.
    const struct {
        QString line;
        bool ok;
        QString surname;
        int grade, seconds;
    } cases[] = {
        {QStringLiteral("Петров Оценка 4 Время 12 минут 5 секунд"), true, "Петров", 4, 725},
        {QStringLiteral("Ли Оценка Время Оценка 2 Время 30 минут 0 секунд"), true,
         "Ли Оценка Время", 2, 1800},
        {QStringLiteral("Оценка 4 Время 12 минут 5 секунд"), false, {}, 0, 0},
        {QStringLiteral("Петров Оценка 4 Время 12 минут 5 секунд "), false, {}, 0, 0},
    };
    for (const auto& c : cases) {
        const auto r = ParseLegacyLine(c.line);
        // Past this check an empty r is a refusal the table expects, and there are no fields to
        // compare.
        ASSERT_EQ(r.has_value(), c.ok) << c.line.toStdString();
        if (!r)
            continue;
        EXPECT_EQ(r->surname, c.surname);
        EXPECT_EQ(r->grade, c.grade);
        EXPECT_EQ(r->durationSeconds, c.seconds);
    }
}

TEST(Classroom, QuestionTextsComeFromTheSameVersionOfTheTestOnly)
{
    Share share;
    // 7Б comes first and has no file «Дроби», so the search has to go on to the next folder.
    const QStringList folders{share.b, share.a};
    const QStringList texts = QuestionTexts(folders, QStringLiteral("Дроби"), share.print);
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[2], QStringLiteral("Чему равна 1/4 от 8?"));
    // The added line break changes the fingerprint. Texts of a changed test could stand beside
    // answers to other questions, so none are given at all.
    WriteFile(QDir(share.a).filePath(QStringLiteral("Дроби")), FractionsTest() + "\r\n");
    EXPECT_TRUE(QuestionTexts(folders, QStringLiteral("Дроби"), share.print).isEmpty());
    EXPECT_TRUE(QuestionTexts(folders, QString(), share.print).isEmpty());
}

TEST(Classroom, TheShareAboveTheClassesStandsForAllOfThem)
{
    Share share;
    QDir(share.root.path()).mkdir(QStringLiteral("пустой"));  // no log: not a class
    const Classroom room = LoadClassrooms({share.root.path()});
    ASSERT_EQ(room.folders.size(), 2u);
    EXPECT_EQ(room.folders[0].className, QStringLiteral("7А"));
    EXPECT_EQ(room.folders[1].className, QStringLiteral("7Б"));
    // Two records in 7А, one in 7Б and the two readable log lines; the torn line and the junk line
    // add nothing.
    EXPECT_EQ(room.results.size(), 5u);
    // A class folder with no results yet stays itself.
    EXPECT_EQ(ClassFolders({share.root.filePath(QStringLiteral("пустой"))}),
              QStringList{share.root.filePath(QStringLiteral("пустой"))});
}

namespace {

// A line as the pupil's program appends it to Itog.mp3, in Windows-1251.
QByteArray LogLine(const QString& surname, int grade, int seconds)
{
    // encode() gives back a lazy object that refers to the encoder. The QByteArray return type
    // converts it while the encoder still lives; returning auto would leave it dangling.
    QStringEncoder to("windows-1251");
    // The log splits the time: 725 seconds are written as "12 минут 5 секунд", and the reader has
    // to put them together again.
    return to.encode(QStringLiteral("%1 Оценка %2 Время %3 минут %4 секунд\r\n")
                         .arg(surname)
                         .arg(grade)
                         .arg(seconds / 60)
                         .arg(seconds % 60));
}

// One test taken, listed in the order of finishing. The two flags tell which files it reached, so
// that a lost record or a lost log line can be played through.
struct Finished {
    const char* surname;
    int grade, seconds;
    bool inLog, inJournal;
};

// One class folder where each finished test wrote its log line and its
// record, or only one of them.
QStringList ShownRows(const std::vector<Finished>& tests, int* legacyShown = nullptr)
{
    QTemporaryDir dir;
    // Counts steps of ten minutes, not hours: the third test is recorded at 8:20. Tests without a
    // record move it on too, so the records' times follow the order of the list.
    int hour = 0;
    for (const Finished& t : tests) {
        const QString surname = QString::fromUtf8(t.surname);
        if (t.inLog)
            WriteFile(QDir(dir.path()).filePath(kLegacyLogName),
                      LogLine(surname, t.grade, t.seconds), true);
        if (t.inJournal) {
            Record r = MakeRecord(surname, {{1, 2, true}}, 4, At(21, 8).addSecs(600 * hour));
            r.grade = t.grade;
            r.durationSeconds = t.seconds;
            AppendRecord(dir.path(), r);
        }
        ++hour;
    }
    const Classroom room = LoadClassrooms({dir.path()});
    QStringList rows;
    int legacy = 0;
    for (const Result& r : room.results) {
        // A row reads "журнал Петров 4 725": source, surname, grade, seconds. The source shows
        // which of the two files the result was taken from.
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg(r.source == Source::Journal ? QStringLiteral("журнал")
                                                     : QStringLiteral("Itog"),
                         r.record.surname)
                    .arg(r.record.grade)
                    .arg(r.record.durationSeconds);
        legacy += r.source == Source::Legacy;
    }
    if (legacyShown)
        *legacyShown = legacy;
    // A log line is either matched to a record or shown as a result, so the two counts must add up
    // to the lines written.
    EXPECT_EQ(room.folders[0].legacyMatched + legacy,
              std::count_if(tests.begin(), tests.end(), [](const Finished& t) { return t.inLog; }));
    return rows;
}

}  // namespace

// One record stands for one log line of the same surname, grade and time. In the third case two
// lines read Петров 4 725 but only one record does, so one line stays. It is listed after Козлов,
// and with the newest first this means that the later line was paired and the earlier one left.
TEST(Classroom, AResultWithItsJournalRecordIsShownOnce)
{
    // Newest first: the journal's records, then the log lines no record stands for.
    const struct {
        const char* what;
        std::vector<Finished> tests;
        QStringList rows;
    } cases[] = {
        {"every result in both files, pupils interleaved",
         {{"Петров", 4, 725, true, true},
          {"Сидорова", 3, 900, true, true},
          {"Петров Иван", 4, 725, true, true}},
         {"журнал Петров Иван 4 725", "журнал Сидорова 3 900", "журнал Петров 4 725"}},
        {"a retake of the same surname, then the very same grade and time again",
         {{"Петров", 2, 1800, true, true},
          {"Петров", 4, 725, true, true},
          {"Петров", 4, 725, true, true}},
         {"журнал Петров 4 725", "журнал Петров 4 725", "журнал Петров 2 1800"}},
        {"a journal that lost records keeps their log lines",
         {{"Петров", 4, 725, true, true},
          {"Козлов", 5, 600, true, false},
          {"Сидорова", 3, 900, true, true},
          {"Петров", 4, 725, true, false}},
         {"журнал Сидорова 3 900", "журнал Петров 4 725", "Itog Козлов 5 600",
          "Itog Петров 4 725"}},
        {"older log lines from before the journal",
         {{"Петров", 4, 725, true, false},
          {"Иванова", 5, 301, true, false},
          {"Петров", 4, 725, true, true}},
         {"журнал Петров 4 725", "Itog Иванова 5 301", "Itog Петров 4 725"}},
        {"a record whose log line was not written, and a line of another time",
         {{"Петров", 4, 725, false, true}, {"Петров", 4, 726, true, false}},
         {"журнал Петров 4 725", "Itog Петров 4 726"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownRows(c.tests), c.rows) << c.what;
}

TEST(Classroom, TwentyThreeTestsAreTwentyThreeRows)
{
    std::vector<Finished> tests;
    const char* surnames[] = {"Петров", "Сидорова", "Иванов", "Орлова", "Петров"};
    // The times run from 300 to 1114 seconds without a repeat, so a log line fits just one record,
    // although Петров is in the list of names twice.
    for (int i = 0; i < 23; ++i)
        tests.push_back({surnames[i % 5], 2 + i % 4, 300 + 37 * i, true, true});
    // Starts at -1, so that a zero below can only have come from ShownRows.
    int legacy = -1;
    EXPECT_EQ(ShownRows(tests, &legacy).size(), 23);
    EXPECT_EQ(legacy, 0);
}

TEST(Classroom, AnAbandonedTestStandsForNoLogLine)
{
    // The log has only finished tests; an abandoned one of the same surname,
    // grade and time is another test.
    QTemporaryDir dir;
    WriteFile(QDir(dir.path()).filePath(kLegacyLogName), LogLine(QStringLiteral("Петров"), 2, 300));
    Record r = MakeRecord(QStringLiteral("Петров"), {{1, 1, false}}, 4);
    r.grade = 2;
    r.durationSeconds = 300;
    // Surname, grade and time agree with the log line, so the ending alone has to keep the two
    // apart.
    r.ending = Ending::Abandoned;
    AppendRecord(dir.path(), r);
    const Classroom room = LoadClassrooms({dir.path()});
    ASSERT_EQ(room.results.size(), 2u);
    EXPECT_EQ(room.results[1].source, Source::Legacy);
    EXPECT_EQ(room.folders[0].legacyMatched, 0);
}

TEST(Classroom, ALogLinePairsOnlyWithItsOwnFoldersRecords)
{
    // Петров took the test in 7А (journal only) and in 7Б (log only): two
    // results, whichever class is read first.
    QTemporaryDir root;
    const QString a = root.filePath(QStringLiteral("7А")), b = root.filePath(QStringLiteral("7Б"));
    QDir().mkpath(a);
    QDir().mkpath(b);
    Record r = MakeRecord(QStringLiteral("Петров"), {{1, 2, true}}, 4);
    r.grade = 4;
    r.durationSeconds = 725;
    AppendRecord(a, r);
    WriteFile(QDir(b).filePath(kLegacyLogName), LogLine(QStringLiteral("Петров"), 4, 725));
    for (const QStringList& order : {QStringList{a, b}, QStringList{b, a}}) {
        const Classroom room = LoadClassrooms(order);
        ASSERT_EQ(room.results.size(), 2u);
        EXPECT_EQ(room.results[0].source, Source::Journal);
        // Looked up through the result's own index, since the folders change places: the journal's
        // folder is number 0 in the first round and number 1 in the second.
        EXPECT_EQ(room.folders[room.results[0].folder].className, QStringLiteral("7А"));
        EXPECT_EQ(room.results[1].source, Source::Legacy);
        EXPECT_EQ(room.folders[room.results[1].folder].className, QStringLiteral("7Б"));
        for (const FolderReport& f : room.folders)
            EXPECT_EQ(f.legacyMatched, 0) << f.className.toStdString();
    }
}

TEST(Classroom, TheTitleNamesClassesNotTheProgramsOwnFolder)
{
    QTemporaryDir root;
    const QString own = root.filePath(QStringLiteral("velumar"));
    const QString a = root.filePath(QStringLiteral("7А")),
                  b = root.filePath(QStringLiteral("б/7А"));
    for (const QString& f : {own, a, b})
        QDir().mkpath(f);
    // fileName() is what follows the last slash, so the paths given here must not end in one, or
    // the class would have no name.
    const auto report = [](const QString& path) {
        FolderReport f;
        f.path = path;
        f.className = QFileInfo(path).fileName();
        return f;
    };
    // The program's own folder is left out, and alone it gives an empty title. Two folders called
    // 7А are named once, and a folder that does not exist is named like the others.
    const struct {
        std::vector<FolderReport> classes;
        QString title;
    } cases[] = {
        {{report(own)}, QString()},
        {{report(own), report(a)}, QStringLiteral("7А")},
        {{report(a), report(b)}, QStringLiteral("7А")},  // two folders of one name
        {{report(a), report(root.filePath(QStringLiteral("нет")))}, QStringLiteral("7А, нет")},
    };
    // The own folder is passed with a slash at its end while the reports have none: the spelling
    // must not matter.
    for (const auto& c : cases)
        EXPECT_EQ(TitleOf(c.classes, own + u'/'), c.title) << c.title.toStdString();
    // With no own folder given, the same folder counts as a class like any other.
    EXPECT_EQ(TitleOf({report(own)}, QString()), QStringLiteral("velumar"));
}
