// The window's rows kept small: each row comes back as it was read, and
// selecting and sorting by row numbers agree with the cells the table shows.
#include "rowstore.h"
#include "foldersource.h"
#include "journal_school.h"
#include "tables.h"

#include <QCollator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velumar::journal;

namespace {

// Keeps every row twice: whole, and in the store.
struct Both : RowSink {
    RowStore store;
    // The reference for the tests: rows are added here and to the store in the same order, so one
    // index names the same row in both.
    std::vector<Result> whole;
    // Only the store needs the class list; for the whole rows the tests look the name up through
    // School::ClassOf.
    void Classes(const std::vector<FolderReport>& c) override { store.Classes(c); }
    void Row(const Result& r) override
    {
        store.Row(r);
        whole.push_back(r);
    }
};

struct School {
    QTemporaryDir dir;
    Both rows;
    std::vector<FolderReport> classes;
    School()
    {
        for (const auto& [name, records, seed] :
             {std::tuple{"7А", 1500, 5}, std::tuple{"7Б", 900, 6}}) {
            school::Options o;
            o.records = records;
            o.seed = quint64(seed);
            // EXPECT and not ASSERT, because a fatal GoogleTest check returns from the function
            // and cannot be used in a constructor.
            EXPECT_TRUE(school::WriteClass(dir.filePath(QString::fromUtf8(name)), o));
        }
        // Reading fills the rows through the sink and returns the folder reports, which
        // Result::folder indexes.
        classes = FolderSource({dir.path()}).Read(rows);
    }
    const QString& ClassOf(const Result& r) const { return classes[size_t(r.folder)].className; }
};

}  // namespace

TEST(RowStore, EveryRowComesBackAsRead)
{
    School s;
    // Equal sizes come first, since the loop uses one index for both.
    ASSERT_EQ(s.rows.store.Size(), s.rows.whole.size());
    ASSERT_GT(s.rows.whole.size(), 2400u);
    for (size_t i = 0; i < s.rows.whole.size(); ++i) {
        const Result& want = s.rows.whole[i];
        const Result got = s.rows.store.At(i, true);
        SCOPED_TRACE(i);
        ASSERT_EQ(got.source, want.source);
        ASSERT_EQ(got.folder, want.folder);
        ASSERT_EQ(got.record, want.record);
        // Checked apart because QDateTime's == compares moments and would accept another offset.
        ASSERT_EQ(got.record.when.offsetFromUtc(), want.record.when.offsetFromUtc());
        ASSERT_EQ(s.rows.store.At(i).record.answers.size(), 0u) << "answers only when asked";
    }
}

TEST(RowStore, SelectingAgreesWithTheFilter)
{
    School s;
    // The values are test name, fingerprint, first and last date, surname and class; an empty one
    // sets no limit, so the first filter takes every row.
    const Filter filters[] = {
        {},
        {school::TestName(0), {}, {}, {}, {}, {}},
        {school::TestName(1), s.rows.whole.front().record.fingerprint, {}, {}, {}, {}},
        {{}, {}, QDate(2020, 9, 20), QDate(2020, 10, 3), {}, {}},
        {{}, {}, {}, {}, QStringLiteral("ИВАНОВА"), {}},
        {{}, {}, {}, {}, {}, QStringLiteral("7Б")},
        {{}, QString(64, u'0'), {}, {}, {}, {}},
    };
    for (const Filter& f : filters) {
        std::vector<quint32> want;
        for (size_t i = 0; i < s.rows.whole.size(); ++i)
            if (f.Matches(s.rows.whole[i], s.ClassOf(s.rows.whole[i])))
                want.push_back(quint32(i));
        // The vectors are compared with their order, so Select must give row numbers in ascending
        // order.
        EXPECT_EQ(s.rows.store.Select(f), want)
            << f.testName.toStdString() << f.surname.toStdString();
    }
}

TEST(RowStore, SortingAgreesWithTheCellsShown)
{
    // The table's own rule, cell by cell: empty last both ways, numbers and
    // dates by value, texts as the locale orders them, numbers within by value.
    School s;
    QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    collator.setNumericMode(true);
    const std::vector<quint32> all = s.rows.store.Select({});
    for (int column = 0; column < kResultColumns; ++column)
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            std::vector<quint32> want = all;
            // Stable, so rows with equal cells stay in ascending row order. Descending swaps the
            // comparison and does not reverse the list, so ties keep that order both ways, and the
            // store's Sort must do the same.
            std::stable_sort(want.begin(), want.end(), [&](quint32 a, quint32 b) {
                const Cell x = ResultCell(s.rows.whole[a], s.ClassOf(s.rows.whole[a]), column);
                const Cell y = ResultCell(s.rows.whole[b], s.ClassOf(s.rows.whole[b]), column);
                const bool ex = x.kind == Cell::Kind::Empty, ey = y.kind == Cell::Kind::Empty;
                // Decided before the sort order is looked at, which keeps empty cells last in both
                // directions; two empty cells are equal.
                if (ex || ey)
                    return !ex && ey;
                // Negative, zero or positive, as the collator returns it. Only x's kind is looked
                // at below, so the filled cells of a column must share one kind.
                int c = 0;
                if (x.kind == Cell::Kind::Text)
                    c = collator.compare(x.text, y.text);
                else if (x.kind == Cell::Kind::Number)
                    c = x.number < y.number ? -1 : x.number > y.number;
                else
                    c = x.when < y.when ? -1 : x.when > y.when;
                return order == Qt::AscendingOrder ? c < 0 : c > 0;
            });
            std::vector<quint32> got = all;
            // Sort reorders the given row numbers in place, so it starts from a fresh copy for
            // each column and order.
            s.rows.store.Sort(got, column, order);
            EXPECT_EQ(got, want) << ResultColumns()[column].title.toStdString() << " " << order;
        }
}
