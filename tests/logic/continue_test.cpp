// A test saved mid-way and continued in a new session, as after a crash:
// it goes on exactly as if nothing had happened, from the saved time.
#include "fakes.h"
#include "loader.h"
#include "savedtest.h"
#include "testsession.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velumar;
using fakes::FakeClock;
using fakes::ScriptedRandom;

namespace {

// `n` questions; question k's right answer is k % 4 + 1, question 5's line names none.
velumar::Test Numbered(int n)
{
    velumar::Test t;
    t.name = QStringLiteral("История");
    t.fingerprint = QByteArray(64, '7');
    for (int k = 1; k <= n; ++k) {
        Question q;
        q.text = QStringLiteral("Вопрос %1").arg(k);
        q.answers = {QStringLiteral("а"), QStringLiteral("б"), QStringLiteral("в"),
                     QStringLiteral("г")};
        q.rightAnswerLine = k == 5 ? QStringLiteral("нет") : QString::number(k % 4 + 1);
        q.rightAnswer = RightAnswerNumber(q.rightAnswerLine);
        t.questions.push_back(q);
    }
    return t;
}

// The answer given at position p (1-based) of every run below.
int AnswerAt(int p)
{
    return (p * 7) % 4;
}

// Through the saved text, as the next program start reads it.
SavedTest ThroughTheFile(const SavedTest& s)
{
    const SavedTestOrProblem back = ParseSavedTest(SerializeSavedTest(s));
    EXPECT_TRUE(back.ok()) << back.problem.message.toStdString();
    return back.value;
}

// Takes a hint at the positions in `hints`, answers, and ticks 3 s per question.
void Play(TestSession& s, FakeClock& clock, int from, int to, const std::vector<int>& hints)
{
    for (int p = from; p < to; ++p) {
        if (std::find(hints.begin(), hints.end(), p) != hints.end())
            s.TakeHint();
        clock.mono += 3.0;
        s.Tick();
        s.Answer(AnswerAt(p));
    }
}

TEST(ContinuedTest, GoesOnExactlyAsIfNeverInterrupted)
{
    const int n = 40;  // 6 hints
    const std::vector<int> hints = {2, 7, 7, 12, 30};
    for (const int stop : {1, 2, 7, 8, 25, 40}) {
        SCOPED_TRACE(stop);
        // One run straight through, one killed with question `stop` on screen.
        FakeClock clockA, clockB;
        ScriptedRandom randomA, randomB;
        TestSession straight(Numbered(n), clockA, randomA);
        TestSession killed(Numbered(n), clockB, randomB);
        for (TestSession* s : {&straight, &killed}) {
            s->SetSurname(QStringLiteral("Иванова"));
            s->Begin();
            s->StartClock();
        }
        Play(straight, clockA, 1, stop, hints);
        Play(killed, clockB, 1, stop, hints);
        const SavedTest saved = ThroughTheFile(killed.Snapshot());
        EXPECT_EQ(saved.position, stop);

        // A new program on another PC: another monotonic origin.
        FakeClock clockC;
        clockC.mono = 12.0 + (clockA.mono - std::floor(clockA.mono));
        SavedTestProblem refused;
        std::unique_ptr<TestSession> continued =
            TestSession::Continue(Numbered(n), saved, clockC, &refused);
        ASSERT_NE(continued, nullptr) << refused.message.toStdString();
        continued->SetSurname(QStringLiteral("Иванова"));
        const QuestionView view = continued->Begin();
        continued->StartClock();
        EXPECT_EQ(view.position, stop);
        EXPECT_EQ(view.text, QStringLiteral("Вопрос %1").arg(saved.order[stop - 1] + 1));
        EXPECT_EQ(continued->HintsLeft(), straight.HintsLeft());
        SavedTest again = continued->Snapshot();
        again.savedAt = saved.savedAt;
        EXPECT_EQ(again, saved) << "continued and saved again before anything happens";

        Play(straight, clockA, stop, n + 1, hints);
        Play(*continued, clockC, stop, n + 1, hints);
        const Result& a = straight.result();
        const Result& b = continued->result();
        EXPECT_EQ(b.ending, Ending::AllAnswered);
        EXPECT_EQ(b.right, a.right);
        EXPECT_EQ(b.asked, a.asked);
        EXPECT_EQ(b.grade, a.grade);
        EXPECT_EQ(b.hintsLeft, a.hintsLeft);
        EXPECT_EQ(b.hintsUsed, a.hintsUsed);
        EXPECT_EQ(b.durationSeconds, a.durationSeconds);
        ASSERT_EQ(b.questions.size(), a.questions.size());
        for (size_t p = 0; p < a.questions.size(); ++p) {
            EXPECT_EQ(b.questions[p].fileIndex, a.questions[p].fileIndex) << p;
            EXPECT_EQ(b.questions[p].chosen, a.questions[p].chosen) << p;
            EXPECT_EQ(b.questions[p].hinted, a.questions[p].hinted) << p;
            EXPECT_EQ(b.questions[p].right, a.questions[p].right) << p;
        }
    }
}

TEST(ContinuedTest, TheClockGoesOnFromTheSavedTimeNotFromTheWallClock)
{
    FakeClock clock;
    ScriptedRandom random;
    TestSession first(Numbered(30), clock, random);
    first.SetSurname(QStringLiteral("Петров"));
    first.Begin();
    clock.mono = 1000.1;
    first.StartClock();
    for (int i = 1; i <= 4 * (12 * 60 + 7); ++i) {  // 12 min 7 s of ticks
        clock.mono = 1000.1 + 0.25 * i;
        first.Tick();
    }
    const SavedTest saved = ThroughTheFile(first.Snapshot());
    ASSERT_EQ(saved.minutes, 12);
    ASSERT_EQ(saved.seconds, 7);

    // Restarted hours later on a rebooted PC: monotonic time near zero, the
    // wall clock far on. Neither the downtime nor the wall clock counts.
    FakeClock later;
    later.mono = 3.6;
    later.wall = 80000.0;
    std::unique_ptr<TestSession> s = TestSession::Continue(Numbered(30), saved, later, nullptr);
    ASSERT_NE(s, nullptr);
    s->Begin();
    s->StartClock();
    later.mono = 3.9;
    EXPECT_EQ(ClockText(s->Tick().status), QStringLiteral("12.7"));
    later.wall += 7200;  // the wall clock set two hours on
    later.mono = 4.1;
    EXPECT_EQ(ClockText(s->Tick().status), QStringLiteral("12.8"));

    // The limit is 30 minutes of working time in all: 17 min 52 s more.
    int ticks = 0;
    TickOutcome out;
    for (; ticks < 4 * 20 * 60; ++ticks) {
        later.mono = 4.1 + 0.25 * (ticks + 1);
        out = s->Tick();
        if (out.ending != Ending::Running)
            break;
    }
    EXPECT_EQ(out.ending, Ending::TimeOut);
    EXPECT_NEAR(0.25 * (ticks + 1), 17 * 60 + 52, 1.0);
    EXPECT_EQ(s->result().minutes, 30);
    EXPECT_EQ(s->result().seconds, 0);
}

TEST(ContinuedTest, OnlyOnTheTestItWasSavedFrom)
{
    FakeClock clock;
    ScriptedRandom random;
    TestSession s(Numbered(20), clock, random);
    s.SetSurname(QStringLiteral("Петров"));
    s.Begin();
    s.StartClock();
    for (int p = 1; p <= 6; ++p)
        s.Answer(AnswerAt(p));
    const SavedTest saved = ThroughTheFile(s.Snapshot());
    EXPECT_FALSE(CheckSavedTest(saved, FactsOf(Numbered(20))));

    struct Case {
        const char* what;
        std::function<void(velumar::Test&)> edit;
        SavedTestProblem::Kind kind;
    };
    const std::vector<Case> cases = {
        {"the file changed", [](velumar::Test& t) { t.fingerprint = QByteArray(64, '8'); },
         SavedTestProblem::Kind::TestChanged},
        {"a question more", [](velumar::Test& t) { t.questions.push_back(t.questions[0]); },
         SavedTestProblem::Kind::TestChanged},
        {"the first question asked now right when it was wrong, or wrong when right",
         [&saved](velumar::Test& t) {
             Question& q = t.questions[static_cast<size_t>(saved.order[0])];
             q.rightAnswer = q.rightAnswer == saved.answers[0] ? 0 : saved.answers[0];
         },
         SavedTestProblem::Kind::Impossible},
        {"another test of the same size",
         [](velumar::Test& t) { t.name = QStringLiteral("Химия"); },
         SavedTestProblem::Kind::OtherPupil},
    };
    for (const Case& c : cases) {
        velumar::Test t = Numbered(20);
        c.edit(t);
        SavedTestProblem refused;
        EXPECT_EQ(TestSession::Continue(t, saved, clock, &refused), nullptr) << c.what;
        EXPECT_EQ(refused.kind, c.kind) << c.what << ": " << refused.message.toStdString();
    }
}

}  // namespace
