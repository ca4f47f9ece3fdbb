/*
 * Tests how a test is started: drawing the question order, counting the hints, asking the surname,
 * and StartTest, which joins these steps. TestState carries the data between them: DrawOrder reads
 * QuestionCount and fills Order from index 1, and AskSurname fills Surname. The fakes stand for
 * the screen, the clock and the random source, and record what was asked of them. StartTest has to
 * load the file before it asks anything, and read the clock after the window is shown.
 */
#include "fakes.h"
#include "start.h"
#include "testclock.h"

#include <gtest/gtest.h>

#include <set>

using namespace Модуль1;
using fakes::FakeClock;
using fakes::FakeUi;
using fakes::ScriptedRandom;

namespace {

TEST(Order, RejectionDrawIsExact)
{
    // Candidates 1, 1 (rejected), 3, 3 (rejected), 2.
    TestState s;
    s.QuestionCount = 3;
    ScriptedRandom r;
    // A candidate is the whole part of value * 3, plus 1: 0.9 gives 2.7 and so 3, 0.5 gives 1.5
    // and so 2. A number already drawn is thrown away and costs one more value, so three questions
    // use up five.
    r.values = {0.0f, 0.2f, 0.9f, 0.7f, 0.5f};
    DrawOrder(s, r);
    EXPECT_EQ(s.Order[1], 1);
    EXPECT_EQ(s.Order[2], 3);
    EXPECT_EQ(s.Order[3], 2);
    EXPECT_EQ(r.next, 5u);
    // Index 0 is not a question and stays untouched.
    EXPECT_EQ(s.Order[0], 0);
}

TEST(Order, OneQuestionTakesOneDraw)
{
    TestState s;
    s.QuestionCount = 1;
    ScriptedRandom r;
    r.values = {0.73f};
    DrawOrder(s, r);
    EXPECT_EQ(s.Order[1], 1);
    EXPECT_EQ(r.next, 1u);
}

TEST(Order, DrawJustBelowOneStaysInRange)
{
    // The largest float below 1 times 100 rounds to 100.0 in single precision.
    TestState s;
    s.QuestionCount = 100;
    StdRandom seeded;
    seeded.Seed(1.0);
    ScriptedRandom r;
    // Taking the whole part of 100.0 and adding 1 would give question 101, which does not exist;
    // the draw has to come out as 100.
    r.values = {0.99999994f};
    // Later positions reject more and more repeats: 100 questions need some 520 draws on average,
    // so 5000 leave plenty to spare.
    for (int i = 0; i < 5000; ++i)
        r.values.push_back(seeded.Next());
    DrawOrder(s, r);
    EXPECT_EQ(s.Order[1], 100);
}

TEST(Order, SameSeedSameOrderAndAlwaysAPermutation)
{
    for (int n : {2, 7, 30, 100}) {
        SCOPED_TRACE(n);
        TestState a, b, c;
        a.QuestionCount = b.QuestionCount = c.QuestionCount = static_cast<int16_t>(n);
        StdRandom ra, rb, rc;
        ra.Seed(43210.125);
        rb.Seed(43210.125);
        rc.Seed(43210.375);
        DrawOrder(a, ra);
        DrawOrder(b, rb);
        DrawOrder(c, rc);
        EXPECT_EQ(a.Order, b.Order);
        // The questions stand at indexes 1 to n. There are n different numbers, the smallest 1 and
        // the largest n, so none is missing.
        std::set<int> seen(a.Order.begin() + 1, a.Order.begin() + 1 + n);
        EXPECT_EQ(seen.size(), size_t(n));
        EXPECT_EQ(*seen.begin(), 1);
        EXPECT_EQ(*seen.rbegin(), n);
        // Short tests have few orders (two questions have just two), so different seeds may well
        // agree there.
        if (n >= 30) {
            EXPECT_NE(a.Order, c.Order);
        }
    }
}

TEST(Random, NeverReachesOne)
{
    StdRandom r;
    r.Seed(0.0);
    float highest = 0;
    for (int i = 0; i < 2'000'000; ++i)
        highest = std::max(highest, r.Next());
    // A draw of exactly 1 would make the candidate n + 1. The check against 0.999 shows that the
    // upper end is still reached.
    EXPECT_LT(highest, 1.0f);
    EXPECT_GT(highest, 0.999f);
}

TEST(Hints, FifteenPercentRoundedDown)
{
    // The pairs stand on both sides of a step: 6 questions give 0.9 and no hint, 7 give 1.05 and
    // one. 40 and 100 come to whole numbers, 6 and 15, which must not slip down by a rounding
    // error.
    const std::pair<int, int> cases[] = {{1, 0}, {6, 0}, {7, 1}, {30, 4}, {40, 6}, {99, 14}, {100, 15}};
    for (auto [questions, hints] : cases)
        EXPECT_EQ(InitialHints(questions), hints) << questions;
}

TEST(Surname, PromptsUntilSomethingLoggableIsTyped)
{
    const struct {
        const char* name;
        std::deque<QString> typed;
        QString accepted;
        int refusals;
    } cases[] = {
        {"typed at once", {QStringLiteral("Петров")}, QStringLiteral("Петров"), 0},
        {"blanks only are a surname", {QStringLiteral("   ")}, QStringLiteral("   "), 0},
        {"empty and cancel come back", {QString(), QStringLiteral(""), QStringLiteral("Ли")}, QStringLiteral("Ли"), 2},
        {"not in the log's code page", {QStringLiteral("Wang 王"), QStringLiteral("Ван")}, QStringLiteral("Ван"), 1},
        {"line break would split the line", {QStringLiteral("Иванов\r\nX"), QStringLiteral("Иванов")}, QStringLiteral("Иванов"), 1},
        {"tab", {QStringLiteral("А\tБ"), QStringLiteral("А Б")}, QStringLiteral("А Б"), 1},
        {"Latin and Ё", {QStringLiteral("Smith-Ёлкин")}, QStringLiteral("Smith-Ёлкин"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestState s;
        FakeUi ui;
        ui.answers = c.typed;
        AskSurname(s, ui);
        EXPECT_EQ(s.Surname, c.accepted);
        // One message for each refused entry. The queue must also end up empty, which shows that
        // asking stopped at the first accepted surname and not before.
        EXPECT_EQ(ui.messages.size(), c.refusals);
        EXPECT_EQ(ui.calls.first(), QStringLiteral("InputBox:Вводите в текстовое поле фамилию|Велумар|"));
        EXPECT_TRUE(ui.answers.empty());
    }
    TestState s;
    FakeUi ui;
    ui.answers = {QString(), QStringLiteral("Сидоров")};
    AskSurname(s, ui);
    EXPECT_EQ(ui.messages, QStringList{QStringLiteral("Текстовое поле не должно быть пустым")});
    EXPECT_EQ(ui.calls[1], QStringLiteral("MessageBox:Внимание!"));
}

TEST(StartTest, StepsInOrder)
{
    fakes::WorkingFolder folder;
    folder.Write(QStringLiteral("Химия"), fakes::MakeTest(std::vector<QString>(30, QStringLiteral("2"))));
    TestState s;
    s.TestFileName = QStringLiteral("Химия");
    s.QuestionCount = 77;  // whatever was there: the start resets it
    s.CorrectCount = 5;
    FakeUi ui;
    ui.answers = {QStringLiteral("Петров")};
    FakeClock clock;
    clock.mono = 700.9;
    ScriptedRandom r;
    StdRandom source;
    source.Seed(3.0);
    for (int i = 0; i < 2000; ++i)
        r.values.push_back(source.Next());
    // Runs inside ShowTestWindow, so it sees the state at that moment: the surname is already
    // there. Moving the clock here makes ClockBase 702; read before the window, it would be 700.
    ui.onShowTestWindow = [&] {
        EXPECT_EQ(s.Surname, QStringLiteral("Петров"));
        clock.mono = 702.7;  // the window takes a while to appear
    };

    // A LoadError converts to true when loading failed, so false means the test has started.
    EXPECT_FALSE(StartTest(s, ui, clock, r));
    EXPECT_EQ(r.seeds, 1);
    EXPECT_EQ(r.seededWith, clock.wall);
    EXPECT_EQ(s.TimeLimit, 30);
    EXPECT_EQ(s.QuestionCount, 30);
    EXPECT_EQ(s.CorrectCount, 0);
    EXPECT_EQ(s.HintsLeft, 4);
    EXPECT_EQ(s.ClockBase, 702);
    EXPECT_EQ(ui.calls, (QStringList{QStringLiteral("InputBox:Вводите в текстовое поле фамилию|Велумар|"),
                                     QStringLiteral("ShowTestWindow")}));
}

TEST(StartTest, LoadFailureAsksNothing)
{
    fakes::WorkingFolder folder;
    folder.Write(QStringLiteral("Пустой"), QByteArray());
    TestState s;
    s.TestFileName = QStringLiteral("Пустой");
    FakeUi ui;
    FakeClock clock;
    ScriptedRandom r;
    r.values = {0.5f};
    const LoadError e = StartTest(s, ui, clock, r);
    EXPECT_EQ(e.kind, LoadError::Kind::NoQuestions);
    // The file is loaded first, so a pupil is not asked for a surname for a test that cannot run.
    EXPECT_TRUE(ui.calls.isEmpty());
}

}  // namespace
