// The exports, read back the way other programs read them.
#include "fixture.h"
#include "tables.h"

#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>

using namespace velumar::journal;
using namespace velumar::journal::fixtures;

namespace {

// Runs the built program as a separate process, mostly to export a temporary class folder, and
// reads the files back with unzip, an XML reader and plain splitting of lines. Going through the
// command line checks exit statuses and messages along with the tables: 0 is success, 2 a wrongly
// given command line, 1 a failure in the work itself. One test calls the table writer directly,
// for values a class folder does not readily yield. Cells of a workbook are kept with their raw
// type and style, so that a number can be told from a text that looks like one.
struct XlsxCell {
    QString type;   // "s" for a shared string, empty for a number
    QString style;  // "s" attribute, empty when none
    QString value;  // the number, or the string itself
};

QByteArray Unzip(const QString& archive, const QString& member)
{
    QProcess p;
    // With -p the member goes to standard output and nothing is unpacked to disk. The checks below
    // do not end the calling test: after a failure it gets whatever bytes were written.
    p.start(QStringLiteral(VELUMAR_UNZIP), {QStringLiteral("-p"), archive, member});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << member.toStdString();
    return p.readAllStandardOutput();
}

// Cells by reference ("A1") of the first sheet, strings resolved.
std::map<QString, XlsxCell> ReadSheet(const QString& xlsx, int sheet = 1)
{
    // Cells with text hold only an index into the workbook's list of shared strings, so that list
    // has to be read before the sheet.
    QStringList strings;
    QXmlStreamReader ss(Unzip(xlsx, QStringLiteral("xl/sharedStrings.xml")));
    QString current;
    bool inSi = false;
    while (!ss.atEnd()) {
        ss.readNext();
        if (ss.isStartElement() && ss.name() == u"si") {
            inSi = true;
            current.clear();
        } else if (ss.isStartElement() && ss.name() == u"t" && inSi) {
            // One shared string may be split into several runs, each with its own text element.
            // They are joined, so that one item gives one entry and the indexes of the later ones
            // stay right.
            current += ss.readElementText();
        } else if (ss.isEndElement() && ss.name() == u"si") {
            strings << current;
            inSi = false;
        }
    }
    // atEnd() is also true after an XML error, so a broken file ends the loop quietly and only
    // this check tells.
    EXPECT_FALSE(ss.hasError());
    std::map<QString, XlsxCell> cells;
    QXmlStreamReader xml(Unzip(xlsx, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)));
    QString ref;
    XlsxCell cell;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"c") {
            ref = xml.attributes().value(QStringLiteral("r")).toString();
            cell = {xml.attributes().value(QStringLiteral("t")).toString(),
                    xml.attributes().value(QStringLiteral("s")).toString(),
                    {}};
        } else if (xml.isStartElement() && xml.name() == u"v") {
            cell.value = xml.readElementText();
            // The value is an index counted from 0: 3 means the fourth string. An index past the
            // end gives an empty string.
            if (cell.type == u"s")
                cell.value = strings.value(cell.value.toInt());
            // Stored only when there is a value, so an empty cell is not in the map even if it has
            // a style; the tests rely on this when they count a cell as absent.
            cells[ref] = cell;
        }
    }
    EXPECT_FALSE(xml.hasError());
    return cells;
}

// The column counts from 0 and the row from 1: Ref(0, 4) is "A4". It makes one letter only, so it
// holds for columns 0 to 25.
QString Ref(int column, int row)
{
    return QString(QChar(u'A' + column)) + QString::number(row);
}

struct Outcome {
    int status = -1;  // -1 when killed by a signal
    QString out, err;
};

// The program with no display at all, its settings in `config`.
Outcome Journal(const QStringList& args, const QString& platform = QStringLiteral("xcb"),
                const QString& config = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // An empty name takes the variable away, so that Qt chooses its platform itself; any other
    // name forces that platform.
    if (platform.isEmpty())
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // A settings folder of the test's own shows afterwards whether the program saved anything.
    if (!config.isEmpty())
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELUMAR_JOURNAL_BIN), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    Outcome o;
    o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}

// The export must not need a display.
int Export(const QStringList& args, QString* errors = nullptr)
{
    // With xcb and no display Qt aborts when a GUI application is created, so an export that made
    // one would come back as -1.
    const Outcome o = Journal(args);
    if (errors)
        *errors = o.err;
    return o.status;
}

QStringList CsvLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // The byte order mark tells spreadsheet programs that the text is UTF-8. Its three bytes are
    // cut off before the split, or they would stick to the first header.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    // The last CR LF leaves an empty piece behind it. Without that piece the size is the header
    // plus the rows.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// Two pupils took «Дроби» and one record is for «Алгебра»: three records and two tests in one
// folder.
struct Class7A {
    QTemporaryDir root;
    // Set from root, so root has to stay declared above it.
    QString folder = root.filePath(QStringLiteral("7А"));

    Class7A()
    {
        QDir(root.path()).mkdir(QStringLiteral("7А"));
        WriteFile(QDir(folder).filePath(QStringLiteral("Дроби")), FractionsTest());
        // The surname holds the CSV separator; in a workbook it has to come through unchanged.
        Record r =
            MakeRecord(QStringLiteral("Петров; Иван"),
                       {{1, 2, true}, {2, 3, false}, {3, 3, true}, {4, 4, true}}, 4, At(21, 10));
        r.fingerprint = Fingerprint(FractionsTest());
        AppendRecord(folder, r);
        Record w =
            MakeRecord(QStringLiteral("Белова"),
                       {{1, 1, false}, {2, 1, true}, {3, 3, true}, {4, 1, false}}, 4, At(20, 9));
        w.fingerprint = r.fingerprint;
        AppendRecord(folder, w);
        // Белова's answers, time and fingerprint again: only the name makes it another test, and
        // that is enough for a summary row of its own.
        Record other = w;
        other.testName = QStringLiteral("Алгебра");
        AppendRecord(folder, other);
    }
};

}  // namespace

TEST(Export, XlsxHasRussianHeadersAndRealNumbers)
{
    Class7A c;
    const QString out = c.root.filePath(QStringLiteral("итоги.xlsx"));
    QString errors;
    ASSERT_EQ(Export({"--export", out, "--test", QStringLiteral("Дроби"), c.folder}, &errors), 0)
        << errors.toStdString();
    const auto cells = ReadSheet(out);
    for (int col = 0; col < kResultColumns; ++col) {
        const auto it = cells.find(Ref(col, 1));
        ASSERT_NE(it, cells.end()) << col;
        EXPECT_EQ(it->second.type, QStringLiteral("s"));
        EXPECT_EQ(it->second.value, ResultColumns()[col].title);
    }
    // The header is row 1 and the two records of «Дроби» are rows 2 and 3; the record of «Алгебра»
    // would show up as row 4.
    EXPECT_EQ(cells.count(Ref(0, 4)), 0u) << "only the two records of the test";
    // Row 2 is the newest: Петров, 3 of 4 right, 75 %, grade 4.
    EXPECT_EQ(cells.at(Ref(kSurname, 2)).value, QStringLiteral("Петров; Иван"));
    const std::pair<int, QString> numbers[] = {
        {kQuestions, "4"}, {kRight, "3"}, {kPercent, "75"}, {kGrade, "4"}, {kDuration, "600"}};
    for (const auto& [col, value] : numbers) {
        const XlsxCell& n = cells.at(Ref(col, 2));
        EXPECT_TRUE(n.type.isEmpty()) << col;  // a number, not text
        EXPECT_EQ(n.value, value) << col;
    }
    // The date is a spreadsheet date: 21.12.2026 10:00 is day 46377 + 10/24.
    const XlsxCell& when = cells.at(Ref(kWhen, 2));
    EXPECT_TRUE(when.type.isEmpty());
    // The number alone would be shown as 46377.4; the style is what makes a spreadsheet display it
    // as a date.
    EXPECT_FALSE(when.style.isEmpty());
    // The tolerance is a millionth of a day, less than a tenth of a second.
    EXPECT_NEAR(when.value.toDouble(), 46377 + 10.0 / 24, 1e-6);
    // Column widths are set.
    EXPECT_TRUE(Unzip(out, QStringLiteral("xl/worksheets/sheet1.xml")).contains("<cols>"));
}

TEST(Export, CsvOfItemsUsesDecimalCommasAndSemicolons)
{
    Class7A c;
    const QString out = c.root.filePath(QStringLiteral("вопросы.csv"));
    ASSERT_EQ(Export({"--export", out, "--items", "--test", QStringLiteral("Дроби"), c.folder}), 0);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 6);  // header, four questions, the empty rest after the last CR LF
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Тест;Версия;№;Текст вопроса;")));
    // Question 2: Петров chose 3 (wrong), Белова 1 (right): half right.
    const QStringList q2 = lines[2].split(u';');
    ASSERT_GE(q2.size(), kItemColumns);  // the notes, quoted, may hold "; " themselves
    EXPECT_EQ(q2[kItemPosition], QStringLiteral("2"));
    EXPECT_EQ(q2[kItemText], QStringLiteral("Что больше: 2/3 или 3/4?"));
    // One right answer of two is 50 percent, written with a comma and one decimal.
    EXPECT_EQ(q2[kItemFacility], QStringLiteral("50,0"));
    EXPECT_EQ(q2[kItemChose1], QStringLiteral("1"));
    EXPECT_EQ(q2[kItemChose3], QStringLiteral("1"));
    // The opening quote is part of the raw text: the notes hold the separator, so the writer has
    // to quote them.
    EXPECT_TRUE(q2[kItemNotes].startsWith(QStringLiteral("\"мало ответов")));
}

TEST(Export, ReportsMisuseAndMissingFolders)
{
    Class7A c;
    QString errors;
    // No folder at all is misuse and brings the usage text with status 2. A folder that is
    // missing, or a target that cannot be written, is a failure with status 1.
    EXPECT_EQ(Export({"--export", c.root.filePath("a.csv")}, &errors), 2);
    EXPECT_TRUE(errors.contains(QStringLiteral("Как вызывать")));
    // One good folder does not make up for a missing one: the whole export fails.
    EXPECT_EQ(
        Export({"--export", c.root.filePath("a.csv"), c.folder, c.root.filePath("нет")}, &errors),
        1);
    EXPECT_TRUE(errors.contains(QStringLiteral("Нет такой папки")));
    EXPECT_EQ(Export({"--export", c.root.filePath("нет/a.xlsx"), c.folder}, &errors), 1);
    EXPECT_FALSE(errors.isEmpty());
}

TEST(Export, AFailedExportLeavesNothingAndSaysWhyInRussian)
{
    Class7A c;
    // A journal that cannot be read, even by root: a folder of that name.
    const QString unreadable = c.root.filePath(QStringLiteral("7Б"));
    QDir().mkpath(QDir(unreadable).filePath(kJournalFileName));
    const struct {
        const char* what;
        QStringList args;
        const char* says;  // in the one line of the fault
    } cases[] = {
        {"a folder that is not there", {"m.csv", c.root.filePath("нет")}, "Нет такой папки"},
        {"one class of two missing",
         {"m.xlsx", c.folder, c.root.filePath("нет")},
         "Нет такой папки"},
        {"a journal that cannot be read",
         {"m.csv", "--summary", c.folder, unreadable},
         "это папка, а не файл"},
        {"a file in a folder that is not there",
         {"нет/m.csv", c.folder},
         "нет такого файла или папки"},
        {"a workbook in a folder that is not there",
         {"нет/m.xlsx", c.folder},
         "нет такого файла или папки"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        QString errors;
        QStringList args = k.args;
        // The table gives bare file names. They are placed under the temporary root, where the
        // listing below would find anything written.
        args[0] = c.root.filePath(args[0]);
        EXPECT_EQ(Export(QStringList{"--export"} + args, &errors), 1);
        EXPECT_TRUE(errors.contains(QString::fromUtf8(k.says))) << errors.toStdString();
        // These are pieces of the system's English messages, which must not reach a Russian
        // reader. Without its first letter the second one matches in either case.
        EXPECT_FALSE(errors.contains(QStringLiteral("No such"))) << errors.toStdString();
        EXPECT_FALSE(errors.contains(QStringLiteral("ermission"))) << errors.toStdString();
        // Only files are listed, hidden ones too: the class folders do not count, but a
        // half-written or temporary file would.
        EXPECT_EQ(QDir(c.root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{})
            << "nothing written, not even beside";
    }
}

TEST(Export, AFolderNamedTwiceCountsOnce)
{
    Class7A c;
    // The link lies in the root beside 7А, so the case that names the root offers the same class
    // under both names.
    const QString link = c.root.filePath(QStringLiteral("ссылка"));
    ASSERT_TRUE(QFile::link(c.folder, link));
    const QString once = c.root.filePath(QStringLiteral("once.csv"));
    ASSERT_EQ(Export({"--export", once, c.folder}), 0);
    const QStringList expected = CsvLines(once);
    ASSERT_EQ(expected.size(), 1 + 3);
    const QStringList spellings[] = {
        {c.folder, c.folder},
        {c.folder, c.folder + u'/'},
        {c.folder, link},
        {c.root.path(), c.folder},  // the share and one of its classes
    };
    for (const QStringList& folders : spellings) {
        const QString csv = c.root.filePath(QStringLiteral("twice.csv"));
        ASSERT_EQ(Export(QStringList{"--export", csv} + folders), 0);
        EXPECT_EQ(CsvLines(csv), expected) << folders.join(u' ').toStdString();
        const QString summary = c.root.filePath(QStringLiteral("twice-summary.csv"));
        ASSERT_EQ(Export(QStringList{"--export", summary, "--summary"} + folders), 0);
        EXPECT_EQ(CsvLines(summary)[2].split(u';')[kSumRecords], QStringLiteral("2"));
    }
}

TEST(Export, CsvNumbersStayNumbersAndTextsNeverFormulas)
{
    QTemporaryDir dir;
    // -0.3873 with two decimals becomes -0,39 and keeps its plain minus, being a number. The text
    // "=1+2" gets an apostrophe in front, so that a spreadsheet does not calculate it, and "a;b"
    // gets quotes for its separator.
    const Table t{QStringLiteral("Лист"),
                  {{QStringLiteral("Число"), 5}, {QStringLiteral("Текст"), 5}},
                  {{Cell::Number(-0.3873, 2), Cell::Text(QStringLiteral("=1+2"))},
                   {Cell::Number(1234), Cell::Text(QStringLiteral("a;b"))}}};
    const QString path = dir.filePath(QStringLiteral("t.csv"));
    // An empty string means that the table was saved.
    ASSERT_EQ(SaveTable(path, t), QString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(
        f.readAll(),
        "\xEF\xBB\xBF" + QStringLiteral("Число;Текст\r\n-0,39;'=1+2\r\n1234;\"a;b\"\r\n").toUtf8());
}

TEST(Export, TheSummaryHasOneRowPerTestVersion)
{
    Class7A c;
    const QString csv = c.root.filePath(QStringLiteral("сводка.csv"));
    QString errors;
    ASSERT_EQ(Export({"--export", csv, "--summary", c.folder}, &errors), 0) << errors.toStdString();
    const QStringList lines = CsvLines(csv);
    ASSERT_EQ(lines.size(), 3);  // the header, "Алгебра", "Дроби"
    QStringList titles;
    for (const Column& col : SummaryColumns())
        titles << col.title;
    EXPECT_EQ(lines[0], titles.join(u';'));
    // Дроби: Петров 3 of 4, Белова 2 of 4: mean 62,5, grades 3 and 4; two
    // pupils are too few for a spread and a reliability, as in the window.
    const QStringList fractions = lines[2].split(u';');
    // No field of this row holds a semicolon, so the plain split gives exactly the columns.
    ASSERT_EQ(fractions.size(), kSummaryColumns);
    EXPECT_EQ(fractions[kSumTest], QStringLiteral("Дроби"));
    EXPECT_EQ(fractions[kSumFingerprint],
              QString::fromLatin1(Fingerprint(FractionsTest()).toLatin1()));
    EXPECT_EQ(fractions[kSumRecords], QStringLiteral("2"));
    EXPECT_EQ(fractions[kSumComplete], QStringLiteral("2"));
    EXPECT_EQ(fractions[kSumMean], QStringLiteral("62,5"));
    // Left empty and not 0, which would read as a measured value.
    EXPECT_EQ(fractions[kSumSd], QString());
    EXPECT_EQ(fractions[kSumKr20], QString());
    // From grade 2 to the end of the row: how many pupils got 2, 3, 4 and 5. Белова has the 3 and
    // Петров the 4.
    EXPECT_EQ(fractions.mid(kSumGrade2), (QStringList{"0", "1", "1", "0"}));
    EXPECT_EQ(lines[1].split(u';')[kSumTest], QStringLiteral("Алгебра"));

    // The workbook of the questions has the summary as a second sheet, in numbers.
    const QString xlsx = c.root.filePath(QStringLiteral("вопросы.xlsx"));
    ASSERT_EQ(Export({"--export", xlsx, "--items", "--test", QStringLiteral("Дроби"), c.folder}),
              0);
    EXPECT_TRUE(Unzip(xlsx, QStringLiteral("xl/workbook.xml")).contains("name=\"Сводка\""));
    const auto summary = ReadSheet(xlsx, 2);
    EXPECT_EQ(summary.at(Ref(kSumTest, 2)).value, QStringLiteral("Дроби"));
    EXPECT_TRUE(summary.at(Ref(kSumMean, 2)).type.isEmpty());
    // A workbook stores numbers with a point whatever the language, so the 62,5 of the CSV is 62.5
    // here.
    EXPECT_EQ(summary.at(Ref(kSumMean, 2)).value, QStringLiteral("62.5"));
    EXPECT_EQ(summary.count(Ref(0, 3)), 0u) << "only the test asked for";
    // In CSV there is room for one table only.
    EXPECT_EQ(Export({"--export", csv, "--items", "--summary", c.folder}, &errors), 2);
}

TEST(Export, TwentyThreeTestsTakenAreTwentyThreeRows)
{
    Class7A c;
    // Drops the three records of Class7A, so that the journal holds only the tests added below.
    QFile::remove(QDir(c.folder).filePath(kJournalFileName));
    QStringEncoder to("windows-1251");
    for (int i = 0; i < 23; ++i) {
        // The names repeat after seven pupils, but the durations, 200 to 486 seconds in steps of
        // 13, do not, so a log line fits one record only.
        Record r = MakeRecord(QStringLiteral("Ученик %1").arg(i % 7), {{1, 2, true}}, 4,
                              At(21, 8).addSecs(300 * i));
        r.durationSeconds = 200 + 13 * i;
        AppendRecord(c.folder, r);
        // Each test goes into both files, with the grade and time of its record: 46 entries that
        // have to come out as 23 rows.
        WriteFile(QDir(c.folder).filePath(QStringLiteral("Itog.mp3")),
                  to.encode(QStringLiteral("%1 Оценка %2 Время %3 минут %4 секунд\r\n")
                                .arg(r.surname)
                                .arg(r.grade)
                                .arg(r.durationSeconds / 60)
                                .arg(r.durationSeconds % 60)),
                  true);
    }
    const QString csv = c.root.filePath(QStringLiteral("итоги.csv"));
    ASSERT_EQ(Export({"--export", csv, c.folder}), 0);
    EXPECT_EQ(CsvLines(csv).size(), 1 + 23);
}

TEST(CommandLine, MisuseHelpAndVersionNeedNoDisplayAndLeaveNoTrace)
{
    QTemporaryDir config;
    const struct {
        QStringList args;
        int status;
        const char* out;  // what stdout starts with
        const char* err;  // what stderr holds
    } cases[] = {
        {{"--bogus"}, 2, "", "velumar-journal: неизвестный ключ «--bogus»"},
        {{"-x", "/tmp"}, 2, "", "Как вызывать: velumar-journal"},
        {{"--items", "/tmp"}, 2, "", "только вместе с --export"},
        {{"--export"}, 2, "", "после --export нужно имя файла"},
        {{"--export", "a.csv"}, 2, "", "не указана ни одна папка"},
        {{"--help"}, 0, "Использование: velumar-journal [ПАПКА...]", ""},
        {{"/tmp", "-h"}, 0, "Использование: velumar-journal", ""},
        {{"--version"}, 0, "velumar-journal 2.", ""},
    };
    for (const auto& c : cases) {
        // Run with the platform unset and with xcb: either way the answer has to come before any
        // display is opened.
        for (const QString& platform : {QString(), QStringLiteral("xcb")}) {
            const Outcome o = Journal(c.args, platform, config.path());
            SCOPED_TRACE(c.args.join(u' ').toStdString());
            EXPECT_EQ(o.status, c.status);
            // Every text starts with an empty string, so an empty expectation is checked as
            // nothing on stdout at all.
            EXPECT_TRUE(*c.out ? o.out.startsWith(QString::fromUtf8(c.out)) : o.out.isEmpty())
                << o.out.toStdString();
            EXPECT_TRUE(o.err.contains(QString::fromUtf8(c.err))) << o.err.toStdString();
            // For help and version the expected message is empty and matches anything, so the
            // count of 0 lines is what checks their stderr.
            EXPECT_EQ(o.err.count(u'\n'), c.status == 2 ? 2 : 0) << "the fault and the usage";
        }
    }
    EXPECT_TRUE(QDir(config.path()).isEmpty()) << "nothing remembered";
}

TEST(CommandLine, TheWindowWithoutADisplaySaysSoInOneRussianLine)
{
    QTemporaryDir config;
    Class7A c;
    // No display named at all, and a platform that cannot open the one it has.
    for (const QString& platform : {QString(), QStringLiteral("xcb")}) {
        // Without --export the program is asked for its window.
        const Outcome o = Journal({c.folder}, platform, config.path());
        SCOPED_TRACE(platform.toStdString());
        // 1 and not -1: the program has to end by itself with a message, before Qt aborts for want
        // of a display.
        EXPECT_EQ(o.status, 1);
        // A single line also means that no message of Qt's own comes along with it.
        EXPECT_EQ(o.err.count(u'\n'), 1) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QStringLiteral("нужен графический сеанс")));
    }
    EXPECT_TRUE(QDir(config.path()).isEmpty()) << "nothing remembered";
}
