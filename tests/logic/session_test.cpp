// One pupil's session: the start, each answer, the clock, the hints and how
// it ends.
#include "fakes.h"
#include "grading.h"
#include "loader.h"
#include "resultlog.h"
#include "testsession.h"

#include <gtest/gtest.h>

#include <optional>

using namespace velumar;
using fakes::FakeClock;
using fakes::ScriptedRandom;

namespace {

// Questions are numbered from 1 in their texts, while Result's fileIndex counts from 0: "Вопрос 4"
// has fileIndex 3. The right number is worked out from the line by RightAnswerNumber, so a line
// such as "четыре" goes through the real parsing instead of being set by hand.
velumar::Test MakeTest(const std::vector<QString>& rights)
{
    velumar::Test t;
    t.name = QStringLiteral("Тест");
    t.fingerprint = "00ff";
    for (size_t k = 1; k <= rights.size(); ++k) {
        Question q;
        q.text = QStringLiteral("Вопрос %1").arg(k);
        q.answers = {QStringLiteral("а%1").arg(k), QStringLiteral("б%1").arg(k),
                     QStringLiteral("в%1").arg(k),
                     QString()};  // an empty answer is still an answer
        q.rightAnswerLine = rights[k - 1];
        q.rightAnswer = RightAnswerNumber(q.rightAnswerLine);
        t.questions.push_back(q);
    }
    return t;
}

// A started test of the given right-answer lines, asked in reverse file order.
class Session : public ::testing::Test {
protected:
    // The random values are set and rewound before the session is built, because a test may call
    // Start twice: without next = 0 the second session would go on reading where the first one
    // stopped. Begin comes before StartClock, so the question is chosen before the time runs.
    void Start(const std::vector<QString>& rights)
    {
        random.values = fakes::ReverseOrder(static_cast<int>(rights.size()));
        random.next = 0;
        session.reset();
        session.emplace(MakeTest(rights), clock, random);
        session->SetSurname(QStringLiteral("Иванова"));
        first = session->Begin();
        session->StartClock();
        // The session counts from the whole second in which its clock started, so the offsets in
        // the tests are added to the floor. A start at 700.9 gives base 700.
        base = std::floor(clock.mono);
    }
    // Ticks every 250 ms from `from` until the session ends or `limit` ticks pass.
    int TickUntilTheEnd(double from, int limit)
    {
        // Counts the ticks that left the session running; the one that ends it is not included.
        // The clock moves after a running tick, so the first tick happens exactly at `from`.
        // Without `limit`, a session that failed to end would hang the test.
        int ticks = 0;
        clock.mono = from;
        while (session->Tick().ending == Ending::Running && ticks < limit) {
            clock.mono += 0.25;
            ++ticks;
        }
        return ticks;
    }

    FakeClock clock;
    ScriptedRandom random;
    std::optional<TestSession> session;
    QuestionView first;
    double base = 0;
};

TEST_F(Session, StartsOnTheFirstAskedQuestion)
{
    clock.mono = 700.9;
    Start({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    EXPECT_EQ(random.seeds, 1);
    // The seed is the wall clock, not the monotonic one that measures the test.
    EXPECT_EQ(random.seededWith, clock.wall);
    EXPECT_EQ(first.position, 1);
    EXPECT_EQ(first.total, 3);
    EXPECT_EQ(first.text, QStringLiteral("Вопрос 3"));
    EXPECT_EQ(first.answers, (std::array<QString, 4>{QStringLiteral("а3"), QStringLiteral("б3"),
                                                     QStringLiteral("в3"), QString()}));
    EXPECT_EQ(session->ending(), Ending::Running);
    EXPECT_EQ(session->result().surname, QStringLiteral("Иванова"));
    EXPECT_EQ(session->result().testName, QStringLiteral("Тест"));
    EXPECT_EQ(session->result().fingerprint, QByteArray("00ff"));
}

TEST_F(Session, ClockStartsWhenTheWindowIsOnScreen)
{
    clock.mono = 700.9;
    random.values = fakes::ReverseOrder(30);
    session.emplace(MakeTest(std::vector<QString>(30, QStringLiteral("2"))), clock, random);
    // 15 % of 30 is 4.5, rounded down to 4. The hints are already there before Begin.
    EXPECT_EQ(session->HintsLeft(), 4);
    session->Begin();
    clock.mono = 702.7;  // the window takes a while to appear
    session->StartClock();
    clock.mono = 703.2;
    // Whole seconds are compared: 703 - 702 = 1. Had the clock started at Begin, at 700.9, the
    // text would be "0.3".
    EXPECT_EQ(ClockText(session->Tick().status), QStringLiteral("0.1"));
}

TEST_F(Session, EachAnswerCountsAndMovesOnAndTheLastFinishes)
{
    // Asked in order 4, 3, 2, 1. Question 4's line is a word: nothing is right.
    Start({QStringLiteral("1"), QStringLiteral(" 2 — Париж"), QStringLiteral("5"),
           QStringLiteral("четыре")});
    // `index` is the button, counted from 0; `right` is the running count expected after that
    // click. The last row checks that the final answer is added to the count before the grade is
    // made.
    const struct {
        int index;
        Ending ending;
        int right;
    } clicks[] = {
        {3, Ending::Running, 0},      // question 4: "четыре" reads 0
        {3, Ending::Running, 0},      // question 3: 5 names no answer
        {1, Ending::Running, 1},      // question 2: right
        {0, Ending::AllAnswered, 2},  // question 1: right, counted before the finish
    };
    int position = 1;
    for (const auto& c : clicks) {
        const AnswerOutcome out = session->Answer(c.index);
        EXPECT_EQ(out.ending, c.ending);
        EXPECT_EQ(out.rightCount, c.right);
        if (c.ending == Ending::Running) {
            EXPECT_EQ(out.next.position, ++position);
            // In reverse order position p shows question 5 - p: after the first click position 2
            // shows question 3.
            EXPECT_EQ(out.next.text, QStringLiteral("Вопрос %1").arg(5 - position));
        }
    }
    const Result& r = session->result();
    EXPECT_EQ(r.asked, 4);
    EXPECT_EQ(r.right, 2);
    EXPECT_EQ(r.gradeText, QStringLiteral("3"));
    EXPECT_EQ(r.ending, Ending::AllAnswered);
    ASSERT_EQ(r.questions.size(), 4u);
    // The results are kept in the order asked. Files are counted from 0 and chosen answers from 1,
    // so button 3 is stored as 4, which leaves 0 free to mean "not answered".
    const int files[] = {3, 2, 1, 0}, chosen[] = {4, 4, 2, 1};
    const bool right[] = {false, false, true, true};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.questions[i].fileIndex, files[i]) << i;
        EXPECT_EQ(r.questions[i].chosen, chosen[i]) << i;
        EXPECT_EQ(r.questions[i].right, right[i]) << i;
    }
    // The fake clock has not moved since Start, so both times are nought.
    EXPECT_EQ(ResultLine(r.surname, r.gradeText, r.minutes, r.seconds),
              QStringLiteral("Иванова Оценка 3 Время 0 минут 0 секунд"));
    EXPECT_EQ(session->Answer(0).ending, Ending::AllAnswered) << "a finished test takes no answer";
    EXPECT_EQ(session->result().right, 2);
}

TEST_F(Session, AllRightReachesTheCount)
{
    // Both lines name answer 2, which is button 1.
    Start({QStringLiteral("2"), QStringLiteral("2")});
    session->Answer(1);
    EXPECT_EQ(session->Answer(1).ending, Ending::AllAnswered);
    EXPECT_EQ(session->result().right, 2);
    EXPECT_EQ(session->result().gradeText, QStringLiteral("5"));
}

TEST_F(Session, TickFollowsTheClockAndRollsTheMinute)
{
    Start({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")});
    // The text is minutes, a dot and seconds without a leading zero, so 65.2 s reads "1.5" and 90
    // s reads "1.30". Parts of a second are dropped: 59.9 is still 59. The rows must stay in
    // rising order, since they share one session and its clock.
    const struct {
        double at;
        const char* text;
    } ticks[] = {
        {0.3, "0.0"}, {7.1, "0.7"}, {59.9, "0.59"}, {60.15, "1.0"}, {65.2, "1.5"}, {90.0, "1.30"},
    };
    for (const auto& t : ticks) {
        clock.mono = base + t.at;
        const TickOutcome out = session->Tick();
        EXPECT_EQ(out.ending, Ending::Running);
        EXPECT_EQ(ClockText(out.status), QString::fromUtf8(t.text)) << t.at;
        EXPECT_EQ(out.status.position, 1);
    }
    session->Answer(0);
    // The clock has not moved, so the changed position and count come from the answer alone.
    const TickOutcome out = session->Tick();
    EXPECT_EQ(out.status.position, 2);
    EXPECT_EQ(out.status.right, 1);
}

TEST_F(Session, ThirtiethMinuteFinishesWithThirtyNought)
{
    Start(std::vector<QString>(40, QStringLiteral("1")));
    for (int i = 0; i < 10; ++i)
        session->Answer(0);
    // Four ticks a second for 30 minutes make 7200; the 100 spare ones let a slightly late finish
    // show up as a failed check instead of a cut-off loop.
    const int ticks = TickUntilTheEnd(base + 0.25, 30 * 60 * 4 + 100);
    ASSERT_EQ(session->ending(), Ending::TimeOut);
    const Result& r = session->result();
    EXPECT_EQ(r.minutes, 30);
    EXPECT_EQ(r.seconds, 0);
    EXPECT_EQ(r.durationSeconds, 30 * 60);
    EXPECT_EQ(r.asked, 11) << "the question on screen counts as asked";
    EXPECT_EQ(r.questions.size(), 11u);
    // The question on screen gets its own entry, with 0 as the chosen answer.
    EXPECT_EQ(r.questions.back().chosen, 0);
    EXPECT_EQ(r.gradeText, QStringLiteral("2"));  // 10 of 40
    // The count leaves out the finishing tick, hence the tolerance of a second.
    EXPECT_NEAR(ticks * 0.25, 30 * 60, 1.0);
    EXPECT_EQ(ResultLine(r.surname, r.gradeText, r.minutes, r.seconds),
              QStringLiteral("Иванова Оценка 2 Время 30 минут 0 секунд"));
}

TEST_F(Session, TimeOutRecountCountsTheQuestionOnScreen)
{
    // 60 questions; 30 answered, 23 of them right; the time runs out on the 31st.
    std::vector<QString> rights(60, QStringLiteral("1"));
    Start(rights);
    // Button 0 is the right answer "1", button 1 a wrong one.
    for (int i = 0; i < 30; ++i)
        session->Answer(i < 23 ? 0 : 1);
    TickUntilTheEnd(base + 0.25, 30 * 60 * 4 + 100);
    const Result& r = session->result();
    ASSERT_EQ(r.ending, Ending::TimeOut);
    EXPECT_EQ(r.asked, 31);
    EXPECT_EQ(r.right, 23);
    // 23 of 31 is 74.2 %, while 23 of the 30 answered would be 76.7 %. Leaving out the unanswered
    // question would raise the grade.
    EXPECT_EQ(RecountGrade(r.total, r.asked, r.right), 3) << "74 %, not 76 % of 30";
}

TEST_F(Session, HeldUpTicksStillBringTheTimeLimit)
{
    Start(std::vector<QString>(40, QStringLiteral("1")));
    // The PC sleeps at 59.5 s and wakes 45 minutes later.
    clock.mono = base + 59.5;
    session->Tick();
    const int ticks = TickUntilTheEnd(base + 45 * 60, 100);
    EXPECT_EQ(session->ending(), Ending::TimeOut);
    // A late tick rolls one minute, however much time has passed. So 29 ticks leave the test
    // running and the 30th brings minute 30 and the end; the result reads 30 minutes, not 45.
    EXPECT_EQ(ticks, 29);
    EXPECT_EQ(session->result().minutes, 30);
    EXPECT_EQ(session->result().seconds, 0);

    // A short hold-up inside a minute keeps the minute's start.
    Start(std::vector<QString>(40, QStringLiteral("1")));
    clock.mono = base + 61.7;
    // The tick that rolls the minute shows nought seconds even when it comes 1.7 s late. The new
    // minute is still counted from base + 60, so at 62.0 the text is "1.2"; counting from the late
    // tick would lose those seconds.
    EXPECT_EQ(ClockText(session->Tick().status), QStringLiteral("1.0"));
    clock.mono = base + 62.0;
    EXPECT_EQ(ClockText(session->Tick().status), QStringLiteral("1.2"));
}

TEST_F(Session, WallClockPassingMidnightDoesNotStopTheClock)
{
    Start(std::vector<QString>(40, QStringLiteral("1")));
    // A day has 86400 seconds, so the wall clock drops from 86399.9 to 0.2 between the two ticks.
    // The time shown must follow `mono`, which goes on from 60.1 to 61.3.
    clock.wall = 86399.9;
    clock.mono = base + 60.1;
    session->Tick();
    clock.wall = 0.2;  // past midnight
    clock.mono = base + 61.3;
    EXPECT_EQ(ClockText(session->Tick().status), QStringLiteral("1.1"));
}

TEST_F(Session, HintsNameTheQuestionOnScreenUntilTheyRunOut)
{
    std::vector<QString> rights;
    // The numbers go round 1 to 4, so neighbouring questions have different hints. Question 20 has
    // k = 19, and 19 % 4 + 1 = 4; question 19, asked next, gives 3.
    for (int k = 0; k < 20; ++k)
        rights.push_back(QStringLiteral("%1 верный").arg(k % 4 + 1));  // 15%: three hints
    Start(rights);
    ASSERT_EQ(session->HintsLeft(), 3);
    EXPECT_EQ(session->TakeHint(), QStringLiteral("4 верный"));  // question 20 is on screen
    EXPECT_EQ(session->HintsLeft(), 2);
    session->Answer(0);
    EXPECT_EQ(session->TakeHint(), QStringLiteral("3 верный"));
    // Asking again on the same question gives the same line and still costs a hint.
    EXPECT_EQ(session->TakeHint(), QStringLiteral("3 верный"));
    EXPECT_EQ(session->HintsLeft(), 0);
    EXPECT_EQ(session->TakeHint(), QString()) << "none left";
    EXPECT_EQ(session->HintsLeft(), 0);
    const Result& r = session->result();
    EXPECT_EQ(r.hintsUsed, 3);
    EXPECT_EQ(r.hintsLeft, 0);
    EXPECT_TRUE(r.questions[0].hinted);
    EXPECT_TRUE(r.questions[1].hinted);
    EXPECT_EQ(r.right, 0) << "a hint does not answer";
}

TEST_F(Session, NoHintOnceTheTestHasEnded)
{
    std::vector<QString> rights(20, QStringLiteral("1"));  // three hints
    Start(rights);
    clock.mono += 60.0 * kTimeLimitMinutes + 1;
    // The clock is past the limit at once, but a single tick rolls a single minute, so up to 31
    // ticks are allowed. The bound keeps the loop finite should the end not come.
    for (int i = 0; i <= kTimeLimitMinutes && session->ending() == Ending::Running; ++i)
        session->Tick();  // a late tick rolls one minute at a time
    ASSERT_EQ(session->ending(), Ending::TimeOut);
    EXPECT_EQ(session->TakeHint(), QString());
    // A refused hint is not spent, and the question on screen is not marked as hinted.
    EXPECT_EQ(session->HintsLeft(), 3);
    EXPECT_EQ(session->result().hintsLeft, 3);
    EXPECT_EQ(session->result().hintsUsed, 0);
    EXPECT_FALSE(session->result().questions.back().hinted);
}

}  // namespace
