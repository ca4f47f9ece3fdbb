/*
 * Runs a started test from the first question to the logged grade, with fakes for the window, the
 * dialogs and the clock. Start fills a TestState, then calls TestWindowStartUp and StartClock;
 * after that AnswerClick and ClockTick both work on the same state, and either can finish the
 * test. Finishing sets the grade and appends a line to the log in the scratch folder. Time moves
 * only when a test sets the fake clock, so each expected second can be worked out by hand.
 */
#include "answers.h"
#include "fakes.h"
#include "grading.h"
#include "loader.h"
#include "testclock.h"

#include <gtest/gtest.h>

using namespace Модуль1;
using fakes::FakeClock;
using fakes::FakeUi;
using fakes::FakeView;

namespace {

// A started test of the given right-answer lines, asked in reverse file order.
class Running : public ::testing::Test {
protected:
    // Questions are numbered from 1 in the state, while `rights` counts from 0. With three
    // questions Order becomes 3, 2, 1, so mixing up the place in the order with the question
    // number shows at once. The state is replaced as a whole, which lets a test call Start twice;
    // the view and the clock keep what they had, so times are measured from s.ClockBase.
    void Start(const std::vector<QString>& rights)
    {
        s = TestState{};
        s.TimeLimit = kTimeLimitMinutes;
        s.Surname = QStringLiteral("Иванова");
        const int n = static_cast<int>(rights.size());
        s.QuestionCount = static_cast<int16_t>(n);
        for (int k = 1; k <= n; ++k) {
            s.QuestionText[k] = QStringLiteral("Вопрос %1").arg(k);
            s.AnswerText1[k] = QStringLiteral("а%1").arg(k);
            s.AnswerText2[k] = QStringLiteral("б%1").arg(k);
            s.AnswerText3[k] = QStringLiteral("в%1").arg(k);
            s.AnswerText4[k] = QString();  // an empty answer is still an answer
            s.RightAnswerText[k] = rights[k - 1];
            s.Order[k] = static_cast<int16_t>(n + 1 - k);
        }
        TestWindowStartUp(s, view);
        StartClock(s, clock);
    }

    // Receives the log. GoogleTest builds a new fixture for each test, so no test sees the lines
    // of another.
    fakes::WorkingFolder folder;
    TestState s;
    FakeView view;
    FakeUi ui;
    FakeClock clock;
};

// Question 3 comes first because of the reversed order. The one on screen no longer counts as
// left: 3 - 1 = 2.
TEST_F(Running, StartUpShowsTheFirstAskedQuestion)
{
    Start({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    EXPECT_EQ(view.positionMax, 3);
    EXPECT_EQ(view.correctMax, 3);
    EXPECT_EQ(view.positionValue, 1);
    EXPECT_EQ(view.correctValue, 0);
    EXPECT_EQ(s.Position, 1);
    EXPECT_EQ(s.Minutes, 0);
    EXPECT_EQ(view.question, QStringLiteral("Вопрос 3"));
    EXPECT_EQ(view.answers, (std::array<QString, 4>{QStringLiteral("а3"), QStringLiteral("б3"),
                                                    QStringLiteral("в3"), QString()}));
    EXPECT_EQ(view.statusUpdates, 0) << "status figures stay empty until the first tick";
    EXPECT_EQ(QuestionsLeftText(s), QStringLiteral("2"));
}

TEST_F(Running, EachClickCountsAndMovesOnAndTheLastFinishes)
{
    // Asked in order 4, 3, 2, 1. Question 4's line is a word: nothing is right.
    Start({QStringLiteral("1"), QStringLiteral(" 2 — Париж"), QStringLiteral("5"), QStringLiteral("четыре")});
    const struct { int label; AfterAnswer after; int correct; } clicks[] = {
        {3, AfterAnswer::NextQuestion, 0},  // question 4: "четыре" reads 0
        {3, AfterAnswer::NextQuestion, 0},  // question 3: 5 names no answer
        {1, AfterAnswer::NextQuestion, 1},  // question 2: right
        {0, AfterAnswer::Finished, 2},      // question 1: right, counted before the finish
    };
    int position = 1;
    for (const auto& c : clicks) {
        EXPECT_EQ(AnswerClick(s, view, ui, c.label), c.after);
        // Labels count from 0 and answers from 1, so label 3 is answer 4.
        EXPECT_EQ(s.ChosenAnswer, c.label + 1);
        EXPECT_EQ(s.CorrectCount, c.correct);
        if (c.after == AfterAnswer::NextQuestion) {
            EXPECT_EQ(s.Position, ++position);
            EXPECT_EQ(view.positionValue, position);
        }
    }
    // The last click does not move the position past the final question.
    EXPECT_EQ(s.Position, 4);
    EXPECT_EQ(view.correctValue, 2);
    EXPECT_EQ(QuestionsLeftText(s), QStringLiteral("0"));
    // Two right of four. The log line below shows 0 minutes 0 seconds because no tick has run in
    // this test.
    EXPECT_EQ(s.GradeText, QStringLiteral("3"));
    EXPECT_EQ(ui.calls, (QStringList{QStringLiteral("CloseTestWindow"), QStringLiteral("ShowResultsWindow")}));
    EXPECT_EQ(folder.Read(kLogFileName),
              fakes::Cp1251(QStringLiteral("Иванова Оценка 3 Время 0 минут 0 секунд\r\n")));
}

TEST_F(Running, AllRightReachesTheCount)
{
    Start({QStringLiteral("2"), QStringLiteral("2")});
    AnswerClick(s, view, ui, 1);
    EXPECT_EQ(AnswerClick(s, view, ui, 1), AfterAnswer::Finished);
    EXPECT_EQ(s.CorrectCount, 2);
    EXPECT_EQ(s.GradeText, QStringLiteral("5"));
}

// Seconds are rounded down and shown without a leading zero: 65.2 s is one minute and five
// seconds, so "1.5", while 90 s reads "1.30".
TEST_F(Running, TickFollowsTheClockAndRollsTheMinute)
{
    Start({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")});
    const double base = s.ClockBase;  // 5000
    const struct { double at; int minutes, seconds; const char* text; } ticks[] = {
        {base + 0.3, 0, 0, "0.0"},   {base + 7.1, 0, 7, "0.7"},   {base + 59.9, 0, 59, "0.59"},
        {base + 60.15, 1, 0, "1.0"}, {base + 65.2, 1, 5, "1.5"},  {base + 90.0, 1, 30, "1.30"},
    };
    for (const auto& t : ticks) {
        clock.mono = t.at;
        EXPECT_EQ(ClockTick(s, clock, view, ui), AfterTick::Running);
        EXPECT_EQ(s.Minutes, t.minutes) << t.at - base;
        EXPECT_EQ(s.Seconds, t.seconds) << t.at - base;
        EXPECT_EQ(view.clock, QString::fromUtf8(t.text));
    }
    AnswerClick(s, view, ui, 0);
    EXPECT_EQ(view.position, QStringLiteral("1")) << "labels follow at the next tick";
    // Set by hand so that the next tick has something to clear.
    view.flash = QStringLiteral("2");
    ClockTick(s, clock, view, ui);
    EXPECT_EQ(view.position, QStringLiteral("2"));
    EXPECT_EQ(view.correct, QStringLiteral("1"));
    EXPECT_EQ(view.flash, QString()) << "the questions-left flash is cleared";
}

TEST_F(Running, ThirtiethMinuteFinishesAndLogsThirtyNought)
{
    Start(std::vector<QString>(40, QStringLiteral("1")));
    for (int i = 0; i < 10; ++i)
        AnswerClick(s, view, ui, 0);
    double t = s.ClockBase;
    AfterTick after = AfterTick::Running;
    int ticks = 0;
    // Four ticks a second for 30 minutes make 7200; the 100 more are a margin, and the cap ends
    // the loop should the limit never be reached.
    while (after == AfterTick::Running && ticks < 30 * 60 * 4 + 100) {
        t += 0.25;
        clock.mono = t;
        after = ClockTick(s, clock, view, ui);
        ++ticks;
    }
    ASSERT_EQ(after, AfterTick::Finished);
    EXPECT_EQ(s.Minutes, 30);
    EXPECT_EQ(s.Seconds, 0);
    EXPECT_EQ(s.Position, 11);
    EXPECT_EQ(s.GradeText, QStringLiteral("2"));  // 10 of 40
    // The limit must fall at 1800 s of clock time, so rolling the minute 30 times may not add up
    // to a drift of a second.
    EXPECT_NEAR(t - 5000, 30 * 60, 1.0);
    EXPECT_EQ(folder.Read(kLogFileName),
              fakes::Cp1251(QStringLiteral("Иванова Оценка 2 Время 30 минут 0 секунд\r\n")));
}

// A tick moves on by one minute at most, however late it comes. After the sleep the clock is 45
// minutes ahead, so 30 ticks bring minutes 1 to 30 and the limit stops it there with the seconds
// at 0.
TEST_F(Running, HeldUpTicksStillBringTheTimeLimit)
{
    Start(std::vector<QString>(40, QStringLiteral("1")));
    const double base = s.ClockBase;
    // The PC sleeps at 59.5 s and wakes 45 minutes later.
    clock.mono = base + 59.5;
    ClockTick(s, clock, view, ui);
    clock.mono = base + 45 * 60;
    int ticks = 0;
    AfterTick after = AfterTick::Running;
    int lastMinutes = s.Minutes;
    while (after == AfterTick::Running && ticks < 100) {
        after = ClockTick(s, clock, view, ui);
        EXPECT_LE(s.Minutes - lastMinutes, 1) << "one minute at a time";
        lastMinutes = s.Minutes;
        clock.mono += 0.25;
        ++ticks;
    }
    EXPECT_EQ(after, AfterTick::Finished);
    EXPECT_EQ(ticks, 30);
    EXPECT_EQ(s.Minutes, 30);
    EXPECT_EQ(s.Seconds, 0);

    // A short hold-up inside a minute keeps the minute's start.
    Start(std::vector<QString>(40, QStringLiteral("1")));
    const double b2 = s.ClockBase;
    clock.mono = b2 + 61.7;
    ClockTick(s, clock, view, ui);
    EXPECT_EQ(s.Minutes, 1);
    clock.mono = b2 + 62.0;
    ClockTick(s, clock, view, ui);
    // The tick at 61.7 s began minute 1, but its start stays at 60 s, so 62.0 s gives 2. Counting
    // from the late tick would give 0.
    EXPECT_EQ(s.Seconds, 2);
}

// Elapsed time follows the monotonic clock alone. The wall clock falls from 86399.9 to 0.2 between
// the ticks, yet 61.3 s still reads as one minute and one second.
TEST_F(Running, WallClockPassingMidnightDoesNotStopTheClock)
{
    Start(std::vector<QString>(40, QStringLiteral("1")));
    const double base = s.ClockBase;
    clock.wall = 86399.9;
    clock.mono = base + 60.1;
    ClockTick(s, clock, view, ui);
    clock.wall = 0.2;  // past midnight
    clock.mono = base + 61.3;
    ClockTick(s, clock, view, ui);
    EXPECT_EQ(s.Minutes, 1);
    EXPECT_EQ(s.Seconds, 1);
}

TEST(SystemClock, MonotonicAdvances)
{
    SystemClock c;
    const double a = c.MonotonicSeconds();
    const double b = c.MonotonicSeconds();
    // Two readings in quick succession may be equal, so only going backwards is a failure.
    EXPECT_GE(b, a);
    EXPECT_GE(c.SecondsSinceMidnight(), 0.0);
    EXPECT_LT(c.SecondsSinceMidnight(), 86401.0);
}

}  // namespace
