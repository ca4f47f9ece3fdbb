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
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace velumar::journal;
using namespace velumar::journal::fixtures;

namespace {

// 7А: eleven pupils took "Дроби" on 14..16 December; 7Б: two legacy lines only.
struct School {
    QTemporaryDir root;
    QString a = root.filePath(QStringLiteral("7А"));
    QString b = root.filePath(QStringLiteral("7Б"));
    QString print = Fingerprint(FractionsTest());

    School()
    {
        QDir(root.path()).mkpath(a);
        QDir(root.path()).mkpath(b);
        WriteFile(QDir(a).filePath(QStringLiteral("Дроби")), FractionsTest());
        for (int i = 0; i < 11; ++i)
            AppendRecord(a, Pupil(QStringLiteral("Ученик%1").arg(i, 2, 10, QChar(u'0')), i,
                                  At(14 + i % 3, 9 + i)));
        WriteFile(QDir(b).filePath(kLegacyLogName),
                  "\xcf\xe5\xf2\xf0\xee\xe2 \xce\xf6\xe5\xed\xea\xe0 4 \xc2\xf0\xe5\xec\xff 12 "
                  "\xec\xe8\xed\xf3\xf2 5 \xf1\xe5\xea\xf3\xed\xe4\r\n"
                  "\xcf\xe5\xf2\xf0\xee\xe2 \xce\xf6\xe5\xed\xea\xe0 3 \xc2\xf0\xe5\xec\xff 30 "
                  "\xec\xe8\xed\xf3\xf2 0 \xf1\xe5\xea\xf3\xed\xe4\r\n");
    }

    // Pupil i is right on the first i % 5 questions.
    Record Pupil(const QString& surname, int i, const QDateTime& when) const
    {
        const int keys[] = {2, 1, 3, 4};
        std::vector<ItemAnswer> answers;
        for (int q = 1; q <= 4; ++q) {
            const bool right = q <= i % 5;
            answers.push_back({q, right ? keys[q - 1] : keys[q - 1] % 4 + 1, right});
        }
        Record r = MakeRecord(surname, {}, 4, when);
        r.answers = answers;
        r.asked = 4;
        for (const ItemAnswer& x : answers)
            r.right += x.right;
        r.percent = r.right * 25;
        r.grade = r.percent < 50 ? 2 : r.percent < 75 ? 3 : r.percent < 90 ? 4 : 5;
        r.fingerprint = print;
        return r;
    }
};

template <class T>
T* Find(QWidget& w, const char* name)
{
    T* child = w.findChild<T*>(QString::fromLatin1(name));
    if (!child)
        ADD_FAILURE() << "no " << name;
    return child;
}

QString Shown(const QTableView* view, int row, int column)
{
    return view->model()->index(row, column).data().toString();
}

// Waits at most five seconds for the window to see what was written.
bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 100 && !done(); ++i)
        QTest::qWait(50);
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
    EXPECT_EQ(Shown(table, 12, kGrade), QStringLiteral("4"));
    EXPECT_EQ(Shown(table, 12, kDuration), QStringLiteral("725"));

    auto* surname = Find<QLineEdit>(w, "surnameFilter");
    surname->setText(QStringLiteral("пет"));
    EXPECT_EQ(table->model()->rowCount(), 2);
    surname->clear();

    auto* classes = Find<QComboBox>(w, "classFilter");
    classes->setCurrentIndex(classes->findText(QStringLiteral("7А")));
    EXPECT_EQ(table->model()->rowCount(), 11);
    classes->setCurrentIndex(0);

    Find<QDateEdit>(w, "fromDate")->setDate(QDate(2026, 12, 15));
    Find<QDateEdit>(w, "toDate")->setDate(QDate(2026, 12, 15));
    Find<QCheckBox>(w, "dateFilter")->setChecked(true);
    EXPECT_EQ(table->model()->rowCount(), 4);  // pupils 1, 4, 7, 10 sat on the 15th
    Find<QCheckBox>(w, "dateFilter")->setChecked(false);

    // Sorting by surname, then back to the newest first.
    table->sortByColumn(kSurname, Qt::AscendingOrder);
    EXPECT_EQ(Shown(table, 0, kSurname), QStringLiteral("Петров"));
    EXPECT_EQ(Shown(table, 2, kSurname), QStringLiteral("Ученик00"));
    table->sortByColumn(kGrade, Qt::DescendingOrder);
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
    EXPECT_EQ(items->model()->index(2, kItemText - kItemPosition).data().toString(),
              QStringLiteral("Чему равна 1/4 от 8?"));

    // Too few for figures: the items are not shown and the summary says why.
    Find<QLineEdit>(w, "surnameFilter")->setText(QStringLiteral("Ученик0"));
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
    ASSERT_TRUE(WaitFor([&] { return table->model()->rowCount() == 14; }));
    AppendRecord(school.b, school.Pupil(QStringLiteral("Орлова"), 3, At(21, 14)));
    ASSERT_TRUE(WaitFor([&] { return table->model()->rowCount() == 15; }));
}

TEST(JournalWindow, RemembersTheFoldersItOpened)
{
    School school;
    {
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
    ASSERT_EQ(report.SavePdf(path), QString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "),
              1);
}
