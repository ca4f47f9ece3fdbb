// The teacher's window on the offscreen platform, over a small school share.
#include "classreport.h"
#include "fixture.h"
#include "gradechart.h"
#include "itemsmodel.h"
#include "journalwindow.h"
#include "resultsmodel.h"
#include "tables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace velumar::journal;
using namespace velumar::journal::fixtures;

namespace {

// 7А: eleven pupils took "Дроби" on 14..16 December; 7Б: two legacy lines only.
struct School {
    // Members are initialised in the order they are declared, so root has to stand above a and b,
    // whose paths are built from it. The folder is deleted with the School; the tests declare the
    // School before the window, so the window is destroyed first.
    QTemporaryDir root;
    QString a = root.filePath(QStringLiteral("7А"));
    QString b = root.filePath(QStringLiteral("7Б"));
    // Taken from the same bytes that the constructor writes to "Дроби". Answered puts it into each
    // record, which ties the records to that test file.
    QString print = Fingerprint(FractionsTest());

    School()
    {
        QDir(root.path()).mkpath(a);
        QDir(root.path()).mkpath(b);
        WriteFile(QDir(a).filePath(QStringLiteral("Дроби")), FractionsTest());
        // Day and hour both follow i, so the latest pupil is not the last one written: pupil 8
        // sits on 14 + 2 = 16 December at 9 + 8 = 17:00, while pupil 10 sits on the 15th at 19:00.
        // The row order the tests expect rests on this.
        for (int i = 0; i < 11; ++i)
            AppendRecord(a, Pupil(QStringLiteral("Ученик%1").arg(i, 2, 10, QChar(u'0')), i,
                                  At(14 + i % 3, 9 + i)));
        // The bytes are escaped because they are not valid UTF-8. The two lines add two rows to
        // the eleven journal records, which makes the 13 that several tests start from.
        WriteFile(QDir(b).filePath(kLegacyLogName),
                  "\xcf\xe5\xf2\xf0\xee\xe2 \xce\xf6\xe5\xed\xea\xe0 4 \xc2\xf0\xe5\xec\xff 12 "
                  "\xec\xe8\xed\xf3\xf2 5 \xf1\xe5\xea\xf3\xed\xe4\r\n"
                  "\xcf\xe5\xf2\xf0\xee\xe2 \xce\xf6\xe5\xed\xea\xe0 3 \xc2\xf0\xe5\xec\xff 30 "
                  "\xec\xe8\xed\xf3\xf2 0 \xf1\xe5\xea\xf3\xed\xe4\r\n");
    }

    // Pupil i is right on the first i % 5 questions.
    Record Pupil(const QString& surname, int i, const QDateTime& when) const
    {
        // The right answers to questions 1 to 4, in that order; WrongKeyClass has the same list,
        // and the two have to agree.
        const int keys[] = {2, 1, 3, 4};
        std::vector<ItemAnswer> answers;
        for (int q = 1; q <= 4; ++q) {
            const bool right = q <= i % 5;
            // A wrong answer is the key moved on by one and wrapped within 1..4: 2 gives 3, 1
            // gives 2, 3 gives 4 and 4 gives 1. It can never equal the key.
            answers.push_back({q, right ? keys[q - 1] : keys[q - 1] % 4 + 1, right});
        }
        return Answered(surname, std::move(answers), when);
    }
    // A pupil's record of "Дроби" with these four answers, counted and graded.
    Record Answered(const QString& surname, std::vector<ItemAnswer> answers,
                    const QDateTime& when) const
    {
        // The record is made without answers and its figures are filled in here. The loop below
        // adds to r.right, so it needs that count to start at zero.
        Record r = MakeRecord(surname, {}, 4, when);
        r.answers = std::move(answers);
        r.asked = 4;
        for (const ItemAnswer& x : r.answers)
            r.right += x.right;
        // Four questions make each right answer worth 25 %. So 0 or 1 right gives grade 2, 2 right
        // (50 %) gives 3, 3 right (75 %) gives 4, and 4 right gives 5.
        r.percent = r.right * 25;
        r.grade = r.percent < 50 ? 2 : r.percent < 75 ? 3 : r.percent < 90 ? 4 : 5;
        r.fingerprint = print;
        return r;
    }
};

// Looks a child widget up by its object name, so renaming a widget in the window breaks these
// tests. ADD_FAILURE is used because an ASSERT would not compile in a function that returns a
// value; the test goes on and the caller gets null.
template <class T>
T* Find(QWidget& w, const char* name)
{
    T* child = w.findChild<T*>(QString::fromLatin1(name));
    if (!child)
        ADD_FAILURE() << "no " << name;
    return child;
}

// Reads through the view's own model, so row 0 is the first row as now sorted and filtered, not
// the first record read.
QString Shown(const QTableView* view, int row, int column)
{
    return view->model()->index(row, column).data().toString();
}

// Waits at most five seconds for the window to see what was written.
bool WaitFor(const std::function<bool()>& done)
{
    // 100 waits of 50 ms make the five seconds. qWait keeps the event loop running, which a plain
    // sleep would not, so the window can react to file changes meanwhile. A condition that already
    // holds costs no wait.
    for (int i = 0; i < 100 && !done(); ++i)
        QTest::qWait(50);
    // Asked once more, since the loop can end on its count right after a wait.
    return done();
}

}  // namespace

TEST(JournalWindow, ShowsEveryClassNewestFirstAndFilters)
{
    School school;
    JournalWindow w;
    w.OpenFolders({school.a, school.b});
    w.show();
    auto* table = Find<QTableView>(w, "results");
    ASSERT_EQ(table->model()->rowCount(), 13);
    // Newest first: pupil 8 (16 December, 17:00); the legacy lines last.
    EXPECT_EQ(Shown(table, 0, kSurname), QStringLiteral("Ученик08"));
    EXPECT_EQ(Shown(table, 0, kWhen), QStringLiteral("16.12.2026 17:00"));
    EXPECT_EQ(Shown(table, 0, kClass), QStringLiteral("7А"));
    EXPECT_EQ(Shown(table, 12, kClass), QStringLiteral("7Б"));
    EXPECT_EQ(Shown(table, 12, kSourceFile), QStringLiteral("Itog.mp3"));
    // Of the two legacy lines the first in the file, with grade 4, comes last; the one with grade
    // 3 stands above it.
    EXPECT_EQ(Shown(table, 12, kGrade), QStringLiteral("4"));
    // 12 minutes 5 seconds of the legacy line: 12 * 60 + 5 = 725.
    EXPECT_EQ(Shown(table, 12, kDuration), QStringLiteral("725"));

    auto* surname = Find<QLineEdit>(w, "surnameFilter");
    // Typed in lower case, yet it has to find both "Петров" rows. Each filter is undone before the
    // next is tried, so the counts do not depend on one another.
    surname->setText(QStringLiteral("пет"));
    EXPECT_EQ(table->model()->rowCount(), 2);
    surname->clear();

    auto* classes = Find<QComboBox>(w, "classFilter");
    classes->setCurrentIndex(classes->findText(QStringLiteral("7А")));
    EXPECT_EQ(table->model()->rowCount(), 11);
    classes->setCurrentIndex(0);

    // The same day at both ends must still find that day's pupils, so both bounds are inclusive.
    // The legacy rows must drop out.
    Find<QDateEdit>(w, "fromDate")->setDate(QDate(2026, 12, 15));
    Find<QDateEdit>(w, "toDate")->setDate(QDate(2026, 12, 15));
    Find<QCheckBox>(w, "dateFilter")->setChecked(true);
    EXPECT_EQ(table->model()->rowCount(), 4);  // pupils 1, 4, 7, 10 sat on the 15th
    Find<QCheckBox>(w, "dateFilter")->setChecked(false);

    // Sorting by surname, then back to the newest first.
    table->sortByColumn(kSurname, Qt::AscendingOrder);
    // "П" sorts before "У", so the two legacy rows come first and the pupils start at row 2.
    EXPECT_EQ(Shown(table, 0, kSurname), QStringLiteral("Петров"));
    EXPECT_EQ(Shown(table, 2, kSurname), QStringLiteral("Ученик00"));
    table->sortByColumn(kGrade, Qt::DescendingOrder);
    // Pupils 4 and 9 have all four answers right and so the only grades of 5.
    EXPECT_EQ(Shown(table, 0, kGrade), QStringLiteral("5"));
}

TEST(JournalWindow, AChosenTestShowsItsGradesFiguresAndQuestions)
{
    School school;
    JournalWindow w;
    w.OpenFolders({school.a, school.b});
    auto* tests = Find<QComboBox>(w, "testFilter");
    ASSERT_EQ(tests->count(), 2);  // all tests, "Дроби"
    auto* summary = Find<QLabel>(w, "summary");
    EXPECT_TRUE(summary->text().startsWith(QStringLiteral("Выберите тест")));
    tests->setCurrentIndex(1);
    EXPECT_EQ(Find<QTableView>(w, "results")->model()->rowCount(),
              11);  // legacy lines have no test
    // Right answers i % 5 for i = 0..10: 0 1 2 3 4 0 1 2 3 4 0 -> grades 2 2 3 4 5 ...
    EXPECT_EQ(Find<GradeChart>(w, "chart")->Counts(), (std::array<int, 4>{5, 2, 2, 2}));
    EXPECT_TRUE(summary->text().contains(QStringLiteral("Результатов: 11")));
    EXPECT_TRUE(summary->text().contains(QStringLiteral("KR-20")));
    auto* items = Find<QTableView>(w, "items");
    ASSERT_EQ(items->model()->rowCount(), 4);
    // The items model has its first column at kItemPosition, so column constants are shifted by
    // it. Row 2 is question 3.
    EXPECT_EQ(items->model()->index(2, kItemText - kItemPosition).data().toString(),
              QStringLiteral("Чему равна 1/4 от 8?"));

    // Too few for figures: the items are not shown and the summary says why.
    Find<QLineEdit>(w, "surnameFilter")->setText(QStringLiteral("Ученик0"));
    // The numbers are padded to two digits, so "Ученик0" matches 00 to 09, ten records and just
    // enough for figures, while "Ученик1" matches only pupil 10.
    EXPECT_EQ(w.ChosenStats().records, 10);
    Find<QLineEdit>(w, "surnameFilter")->setText(QStringLiteral("Ученик1"));
    EXPECT_EQ(w.ChosenStats().records, 1);
    EXPECT_EQ(items->model()->rowCount(), 0);
    EXPECT_TRUE(summary->text().contains(QStringLiteral("меньше 10")));
}

TEST(JournalWindow, NewRecordsAppearWithoutARestart)
{
    School school;
    JournalWindow w;
    w.OpenFolders({school.a, school.b});
    auto* table = Find<QTableView>(w, "results");
    ASSERT_EQ(table->model()->rowCount(), 13);
    // An existing journal grows...
    AppendRecord(school.a, school.Pupil(QStringLiteral("Новиков"), 4, At(21, 12)));
    ASSERT_TRUE(WaitFor([&] { return table->model()->rowCount() == 14; }));
    EXPECT_EQ(Shown(table, 0, kSurname), QStringLiteral("Новиков"));
    // ...and a class without one gets its first record.
    AppendRecord(school.b, school.Pupil(QStringLiteral("Белкина"), 3, At(21, 13)));
    ASSERT_TRUE(WaitFor([&] { return table->model()->rowCount() == 15; }));
    EXPECT_EQ(Shown(table, 0, kSurname), QStringLiteral("Белкина"));
    // The journal it watches may be replaced wholesale (copied back from a stick).
    WriteFile(QDir(school.b).filePath(kJournalFileName), JournalHeader());
    // The new journal holds no records, so Белкина's row must go; the two legacy rows and the
    // twelve of 7А remain. The record added next shows that the window still follows the journal
    // after the replacement.
    ASSERT_TRUE(WaitFor([&] { return table->model()->rowCount() == 14; }));
    AppendRecord(school.b, school.Pupil(QStringLiteral("Орлова"), 3, At(21, 14)));
    ASSERT_TRUE(WaitFor([&] { return table->model()->rowCount() == 15; }));
}

TEST(JournalWindow, RemembersTheFoldersItOpened)
{
    School school;
    {
        // The window is destroyed before StartFolders is asked, so the answer has to come from
        // what was stored. Folders that are given replace the remembered ones instead of joining
        // them.
        JournalWindow w;
        w.OpenFolders({school.a, school.b});
    }
    EXPECT_EQ(JournalWindow::StartFolders({}), (QStringList{school.a, school.b}));
    EXPECT_EQ(JournalWindow::StartFolders({school.b}), QStringList{school.b});
}

TEST(JournalWindow, ReportIsAOnePagePdf)
{
    School school;
    JournalWindow w;
    w.OpenFolders({school.a});
    Find<QComboBox>(w, "testFilter")->setCurrentIndex(1);
    w.show();
    ClassReport report{QStringLiteral("Дроби, 7А"), QStringLiteral("декабрь"), w.ChosenStats(), {}};
    const QString path = school.root.filePath(QStringLiteral("отчёт.pdf"));
    // SavePdf returns the error text, so an empty string means success.
    ASSERT_EQ(report.SavePdf(path), QString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // The page tree is written as "/Type /Pages", which a bare "/Type /Page" would count too.
    // Matching the character after the word leaves the tree out.
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "),
              1);
    // Where it cannot be written, it says why in Russian and leaves nothing.
    const QString nowhere = school.root.filePath(QStringLiteral("нет/отчёт.pdf"));
    EXPECT_EQ(report.SavePdf(nowhere),
              QStringLiteral("Не удалось записать %1: нет такого файла или папки").arg(nowhere));
    // Hidden files are listed as well, so a temporary file left by the failed save would show up
    // here.
    EXPECT_EQ(QDir(school.root.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("отчёт.pdf")});
}

namespace {

// Twenty pupils; question 4's file names answer 4, but the stronger half
// choose answer 1: a wrong key, and the longest note the window has to show.
void WrongKeyClass(const School& school)
{
    const int keys[] = {2, 1, 3, 4};
    for (int i = 0; i < 20; ++i) {
        std::vector<ItemAnswer> answers;
        for (int q = 1; q <= 3; ++q) {
            // On each of these questions 12 of the 20 are right. The first ten pupils get 12 right
            // answers between them and the last ten 24, which is what makes the last ten the
            // stronger half.
            const bool right = (i + q) % 20 >= 8;
            answers.push_back({q, right ? keys[q - 1] : keys[q - 1] % 4 + 1, right});
        }
        const bool strong = i >= 10;
        answers.push_back({4, strong ? 1 : 4, !strong});
        AppendRecord(school.a, school.Answered(QStringLiteral("Ученица%1").arg(i),
                                               std::move(answers), At(18, 8).addSecs(60 * i)));
    }
}

}  // namespace

// Run with DejaVu only and Liberation only, at 100 % and 150 %.
TEST(JournalWindow, TheQuestionsNotesAndFiguresShowWhole)
{
    School school;
    WrongKeyClass(school);
    JournalWindow w;
    w.OpenFolders({school.a, school.b});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_LE(w.frameGeometry().width(), w.screen()->availableGeometry().width());
    Find<QComboBox>(w, "testFilter")->setCurrentIndex(1);
    // Lets pending layout and column resizing finish, as the widths are measured next.
    QCoreApplication::processEvents();
    auto* items = Find<QTableView>(w, "items");
    const ItemStats& q4 = w.ChosenStats().items[3];
    // With the eleven pupils of School, 19 of 31 choose answer 1 (ten here, and the nine who miss
    // question 4 there), against 12 for the key.
    ASSERT_TRUE(q4.flags & KeyInDoubt);
    EXPECT_EQ(q4.strongAnswer, 1);

    const QHeaderView* header = items->horizontalHeader();
    const int viewport = items->viewport()->width();
    for (const int column :
         {kItemPosition, kItemText, kItemFacility, kItemDiscrimination, kItemNotes}) {
        const int section = column - kItemPosition;
        SCOPED_TRACE(ItemColumns()[column].title.toStdString());
        EXPECT_GE(header->sectionViewportPosition(section), 0);
        EXPECT_LE(header->sectionViewportPosition(section) + header->sectionSize(section), viewport)
            << "off the visible part of the table";
    }
    const int notes = header->sectionSize(kItemNotes - kItemPosition);
    for (int row = 0; row < items->model()->rowCount(); ++row) {
        const QString note = Shown(items, row, kItemNotes - kItemPosition);
        // The model returns the note in full even when the view would cut it short, so only its
        // width in the view's font, with 8 pixels to spare, shows that it fits.
        EXPECT_LE(items->fontMetrics().horizontalAdvance(note) + 8, notes) << note.toStdString();
    }
    EXPECT_TRUE(Shown(items, 3, kItemNotes - kItemPosition).endsWith(QStringLiteral("ответ 1")));
}

TEST(JournalWindow, RepeatedAttemptsShowTheirNumberAndStayOutOfTheFigures)
{
    School school;
    Record again = school.Pupil(QStringLiteral("Ученик03"), 4, At(20, 9));
    again.attempt = 2;
    AppendRecord(school.a, again);
    JournalWindow w;
    w.OpenFolders({school.a});
    auto* table = Find<QTableView>(w, "results");
    ASSERT_EQ(table->model()->rowCount(), 12);
    EXPECT_EQ(Shown(table, 0, kSurname), QStringLiteral("Ученик03"));
    EXPECT_EQ(Shown(table, 0, kAttempt), QStringLiteral("2"));
    EXPECT_EQ(Shown(table, 1, kAttempt), QString());  // not known: an open-mode record
    Find<QComboBox>(w, "testFilter")->setCurrentIndex(1);
    // The second attempt has a row in the table but is counted under repeated, so records stays at
    // eleven.
    EXPECT_EQ(w.ChosenStats().records, 11);
    EXPECT_EQ(w.ChosenStats().repeated, 1);
    EXPECT_TRUE(
        Find<QLabel>(w, "summary")->text().contains(QStringLiteral("повторных попыток — 1")));
}

TEST(JournalWindow, TheTitleNamesTheClassesOnce)
{
    School school;
    JournalWindow w;
    w.OpenFolders({school.a, school.b});
    // The desktop adds the program's own name after the window's title.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("7А, 7Б"));
    w.OpenFolders({});
    EXPECT_EQ(w.windowTitle(), QString());
}

TEST(JournalWindow, TheExportedSummaryHasTheWindowsFigures)
{
    School school;
    WrongKeyClass(school);
    JournalWindow w;
    w.OpenFolders({school.a});
    Find<QComboBox>(w, "testFilter")->setCurrentIndex(1);
    const QString shown = Find<QLabel>(w, "summary")->text();
    const TestStats& st = w.ChosenStats();
    ASSERT_EQ(st.records, 31);

    QTemporaryDir out;
    const QString csv = out.filePath(QStringLiteral("s.csv"));
    QProcess p;
    // The program reads the folder afresh in its own process, so it can agree with the window only
    // if both reach the same figures from the same files.
    p.start(QStringLiteral(VELUMAR_JOURNAL_BIN), {"--export", csv, "--summary", school.a});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll().mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 2);
    const QStringList row = lines[1].split(u';');
    ASSERT_EQ(row.size(), kSummaryColumns);
    EXPECT_EQ(row[kSumRecords], QString::number(st.records));
    // Compared as text, so rounding and the decimal sign have to agree too, not just the values.
    EXPECT_TRUE(shown.contains(QStringLiteral("Средний процент верных ответов: ") + row[kSumMean]))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Стандартное отклонение: ") + row[kSumSd]));
    EXPECT_TRUE(shown.contains(QStringLiteral("(KR-20): ") + row[kSumKr20]));
    QStringList grades;
    for (int g : Find<GradeChart>(w, "chart")->Counts())
        grades << QString::number(g);
    // Takes everything from kSumGrade2 to the end of the row, so the four grade counts must remain
    // the last columns.
    EXPECT_EQ(row.mid(kSumGrade2), grades);
}

TEST(JournalWindow, AReportOfManyLongFlaggedQuestionsStaysOnOnePage)
{
    School school;
    JournalWindow w;
    w.OpenFolders({school.a});
    Find<QComboBox>(w, "testFilter")->setCurrentIndex(1);
    ClassReport report{QStringLiteral("Дроби"), QStringLiteral("7А"), w.ChosenStats(), {}};
    report.stats.items.resize(100);
    for (int i = 0; i < 100; ++i) {
        report.stats.items[i].position = i + 1;
        report.stats.items[i].flags = KeyInDoubt;
        report.stats.items[i].strongAnswer = 3;
        // Twelve copies of the sentence make one text. Texts are added in the order of the items,
        // one for each.
        report.questionTexts
            << QStringLiteral("Очень длинный вопрос номер %1, ").arg(i + 1).repeated(12);
    }
    const QString path = school.root.filePath(QStringLiteral("отчёт.pdf"));
    ASSERT_EQ(report.SavePdf(path), QString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "),
              1);
}
