// A finished session as the journal keeps it, and back through the reader.
#include "finishrecord.h"

#include <gtest/gtest.h>

using namespace velumar;

namespace {

const QByteArray kPrint(64, 'c');

// A fixed moment with a fixed offset of three hours, so the expected values do not depend on the
// time zone of the PC running the tests.
Seat AtSchool()
{
    return {QDateTime(QDate(2026, 12, 21), QTime(10, 15, 30), Qt::OffsetFromUTC, 3 * 3600),
            QStringLiteral("класс-7"), QStringLiteral("pupil3")};
}

// `answers`: the chosen answer per asked question, 0 for the one the time ran out on.
Result Finished(int total, int asked, int right, Ending ending, std::vector<int> answers)
{
    Result r;
    r.testName = QStringLiteral("Природа");
    r.fingerprint = kPrint;
    r.surname = QStringLiteral("Петров");
    r.total = total;
    r.asked = asked;
    r.right = right;
    // The same grade whatever `right` is, so a record that worked the grade out again would show:
    // 40 of 100 would give 2, not 3.
    r.grade = 3;
    r.durationSeconds = 95;
    r.hintsUsed = 1;
    r.ending = ending;
    // Entry i gets file index 2 * i, a hint on the first entry only, and counts as right when the
    // answer is 1. The list need not agree with `asked` and `right`, which the record must take
    // from the result's own counts.
    for (size_t i = 0; i < answers.size(); ++i)
        r.questions.push_back({static_cast<int>(i) * 2, answers[i], i == 0, answers[i] == 1});
    return r;
}

}  // namespace

TEST(FinishRecord, CarriesTheSessionSeatAndAnsweredQuestions)
{
    struct Case {
        const char* what;
        Result result;
        // Taken over all questions, not those asked: 50 right of 100 is 50, although only 60 were
        // reached.
        int percent;
        // 0 stands for no recount. At 60 asked of 100 with 50 right, 50 / 60 floors to 83, which
        // is a 4.
        int recount;
        journal::Ending ending;
        // Question numbers count from 1, so file index 2 becomes 3. An entry with chosen answer 0
        // is left out: {1, 3, 0} leaves two answers.
        std::vector<journal::ItemAnswer> answers;
    };
    const Case cases[] = {
        {"all answered: no recount, although its rule would give the same grade",
         Finished(30, 30, 15, Ending::AllAnswered, std::vector<int>(30, 2)), 50, 0,
         journal::Ending::AllAnswered, std::vector<journal::ItemAnswer>(30)},
        {"time out at 60 of 100 with 50 right: the recount would give 4",
         Finished(100, 60, 50, Ending::TimeOut, {1, 3, 0}),
         50,
         4,
         journal::Ending::TimeOut,
         {{1, 1, true}, {3, 3, false}}},
        {"time out at 50 of 100: the recount changes nothing",
         Finished(100, 50, 40, Ending::TimeOut, {4}),
         40,
         0,
         journal::Ending::TimeOut,
         {{1, 4, false}}},
        {"time out at 25 of 40: under 30 asked",
         Finished(40, 25, 20, Ending::TimeOut, {0}),
         50,
         0,
         journal::Ending::TimeOut,
         {}},
        {"percent rounds down: 2 of 3",
         Finished(3, 3, 2, Ending::AllAnswered, {1, 1, 2}),
         66,
         0,
         journal::Ending::AllAnswered,
         {{1, 1, true}, {3, 1, true}, {5, 2, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const journal::Record r = JournalRecordOf(c.result, AtSchool());
        EXPECT_EQ(r.when, AtSchool().when);
        // QDateTime's equality compares moments, not offsets, so the check above would pass for
        // the same moment written in another zone.
        EXPECT_EQ(r.when.offsetFromUtc(), 3 * 3600);
        EXPECT_EQ(r.testName, QStringLiteral("Природа"));
        EXPECT_EQ(r.fingerprint, QString::fromLatin1(kPrint));
        EXPECT_EQ(r.computer, QStringLiteral("класс-7"));
        EXPECT_EQ(r.login, QStringLiteral("pupil3"));
        EXPECT_EQ(r.surname, QStringLiteral("Петров"));
        EXPECT_EQ(r.questions, c.result.total);
        EXPECT_EQ(r.asked, c.result.asked);
        EXPECT_EQ(r.right, c.result.right);
        EXPECT_EQ(r.percent, c.percent);
        EXPECT_EQ(r.grade, 3);
        EXPECT_EQ(r.recountGrade, c.recount);
        EXPECT_EQ(r.hintsUsed, 1);
        EXPECT_EQ(r.durationSeconds, 95);
        EXPECT_EQ(r.ending, c.ending);
        // Stops the test on a wrong size, so back() below is not reached with an empty list.
        ASSERT_EQ(r.answers.size(), c.answers.size());
        // The 30-question row expects blank entries that only give the size, so its last answer is
        // checked instead: index 29 has file index 58, hence question 59, answer 2, wrong.
        if (c.result.total == 30)
            EXPECT_EQ(r.answers.back(), (journal::ItemAnswer{59, 2, false}));
        else
            EXPECT_EQ(r.answers, c.answers);
    }
}

TEST(FinishRecord, ReadsBackFromTheJournalLine)
{
    const Result result = Finished(100, 60, 50, Ending::TimeOut, {1, 3, 0});
    const journal::Record written = JournalRecordOf(result, AtSchool());
    // The reader gets a whole journal, header first and then the one record line, as text in
    // memory with no file involved.
    const journal::ParsedJournal read =
        journal::ParseJournal(journal::JournalHeader() + journal::RecordLine(written));
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.damaged, 0);
    EXPECT_EQ(read.records[0], written);
}

TEST(FinishRecord, SeatIsThisComputerNow)
{
    // A second of slack on either side lets a seat time cut to whole seconds pass.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const Seat seat = CurrentSeat();
    EXPECT_GE(seat.when, before);
    EXPECT_LE(seat.when, QDateTime::currentDateTime().addSecs(1));
    EXPECT_EQ(seat.when.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc());
    EXPECT_FALSE(seat.computer.isEmpty());
    EXPECT_FALSE(seat.login.isEmpty());
}
