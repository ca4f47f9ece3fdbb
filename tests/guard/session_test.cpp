// The helper's real test behind the protocol: the project's loader and
// session in a folder opened by descriptor, a clock the test moves, and the
// result line caught instead of written.
#include "bridge.h"
#include "classfolder.h"
#include "fakes.h"
#include "foldertests.h"
#include "helperprocess.h"
#include "journalrecord.h"
#include "protocol.h"
#include "savedtest.h"
#include "server.h"
#include "sessionrun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace velumar::guard;

namespace {

// The session owns its clock; this one reads the test's fake.
struct SharedClock final : velumar::Clock {
    explicit SharedClock(const fakes::FakeClock& c) : clock(c) {}
    double SecondsSinceMidnight() const override { return clock.SecondsSinceMidnight(); }
    double MonotonicSeconds() const override { return clock.MonotonicSeconds(); }
    const fakes::FakeClock& clock;
};

class GuardSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        guardtest::WriteFile(dir_ + "/Физика", guardtest::SampleTest(30), 0640);
        guardtest::WriteFile(dir_ + "/Обрыв", "Вопрос\r\nОтвет 1\r\nОтвет 2\r\n", 0640);
        guardtest::WriteFile(dir_ + "/Длинный", std::string(6 << 20, 'x'), 0640);
        auto opened = ClassFolder::Open(dir_.c_str(), group_);
        ASSERT_TRUE(std::holds_alternative<ClassFolder>(opened));
        folder_ = std::make_unique<ClassFolder>(std::move(std::get<ClassFolder>(opened)));
        SessionParts parts;
        parts.clock = [this] { return std::make_unique<SharedClock>(clock_); };
        parts.appendLine = [this](const QString& line) {
            lines_.append(line);
            return velumar::AppendOutcome{};
        };
        parts.appendRecord = [this](const velumar::journal::Record& record) {
            records_.push_back(record);
            const std::size_t n = records_.size();
            return n <= recordOutcomes_.size() ? recordOutcomes_[n - 1] : velumar::AppendOutcome{};
        };
        tests_ = std::make_unique<FolderTests>(*folder_, SessionRuns(*folder_, parts));
        server_ = std::make_unique<Server>(*tests_);
    }

    std::string Ask(const std::string& line)
    {
        const std::string reply = WriteReply(server_->Handle(line));
        server_->AfterReply();
        // Only a hint may ever carry a right-answer line.
        if (line != "hint") {
            EXPECT_EQ(reply.find("ключ"), std::string::npos) << line << " -> " << reply;
        }
        return reply;
    }
    template <class T>
    T AskFor(const std::string& line)
    {
        const Parsed<Reply> parsed = ReadReply(Ask(line));
        EXPECT_TRUE(std::holds_alternative<Reply>(parsed));
        const Reply* reply = std::get_if<Reply>(&parsed);
        const T* wanted = reply ? std::get_if<T>(reply) : nullptr;
        EXPECT_NE(wanted, nullptr) << line;
        return wanted ? *wanted : T{};
    }
    // The answer request for the question on screen: right or wrong.
    static std::string AnswerFor(const QuestionFields& q, bool right)
    {
        const int key = guardtest::SampleKey(q.text);  // 1..4
        return "answer " + std::to_string(right ? key - 1 : key % 4);
    }
    QuestionFields Begin()
    {
        EXPECT_EQ(Ask("hello 1"), "hello 1");
        EXPECT_EQ(Ask("open Физика"), "opened 30 4");
        return AskFor<QuestionReply>("begin Петров").question;
    }

    guardtest::ScratchFolder scratch_;
    const std::string dir_ = scratch_.path();
    GroupAccess group_;
    fakes::FakeClock clock_;
    QStringList lines_;
    std::vector<velumar::journal::Record> records_;  // every attempt
    std::vector<velumar::AppendOutcome> recordOutcomes_;
    std::unique_ptr<ClassFolder> folder_;
    std::unique_ptr<FolderTests> tests_;
    std::unique_ptr<Server> server_;
};

TEST_F(GuardSession, AWholeTestScoresOnlyWhatWasAnswered)
{
    QuestionFields q = Begin();
    std::vector<std::string> seen;
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(q.position, i + 1);
        ASSERT_EQ(q.total, 30);
        EXPECT_EQ(q.answers[0], "Ответ 1");
        seen.push_back(q.text);
        clock_.mono += 2;  // the pupil's program does not tick: the helper's clock runs anyway
        const AnsweredReply a = AskFor<AnsweredReply>(AnswerFor(q, i % 2 == 0));
        EXPECT_EQ(a.right, i % 2 == 0);
        EXPECT_EQ(a.rightCount, i / 2 + 1);
        EXPECT_EQ(a.ending, i < 29 ? Ending::Running : Ending::AllAnswered);
        q = a.next;
    }
    // Every question once, in a drawn order.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(Ask("answer 0").rfind("error order", 0), 0u);
    EXPECT_EQ(Ask("result"), "result answered 30 30 15 3 3 1 0 4 0 Физика Петров ok 0 ");
    EXPECT_EQ(lines_, QStringList{"Петров Оценка 3 Время 1 минут 0 секунд"});
    EXPECT_EQ(Ask("relog"), "logged ok 0 ");
    EXPECT_EQ(lines_.size(), 1);
}

TEST_F(GuardSession, AStoppedWindowGainsNoTime)
{
    const QuestionFields q = Begin();
    clock_.mono += 10;
    EXPECT_EQ(AskFor<AnsweredReply>(AnswerFor(q, true)).rightCount, 1);
    // The pupil's program stops (or stops ticking) for 45 minutes; the next
    // answer, right or not, comes after the end and does not count.
    clock_.mono += 45 * 60;
    const AnsweredReply late = AskFor<AnsweredReply>("answer 0");
    EXPECT_FALSE(late.right);
    EXPECT_EQ(late.rightCount, 1);
    EXPECT_EQ(late.ending, Ending::TimeOut);
    EXPECT_EQ(Ask("hint").rfind("error order", 0), 0u);
    const ResultReply r = AskFor<ResultReply>("result");
    EXPECT_EQ(r.minutes, 30);
    EXPECT_EQ(r.seconds, 0);
    EXPECT_EQ(r.right, 1);
    EXPECT_EQ(r.asked, 2);
    EXPECT_EQ(lines_, QStringList{"Петров Оценка 2 Время 30 минут 0 секунд"});
}

TEST_F(GuardSession, TheSilentClockEndsTheTestAtTheNextRequest)
{
    const QuestionFields q = Begin();
    clock_.mono += 31 * 60;  // no tick at all
    const AnsweredReply late = AskFor<AnsweredReply>(AnswerFor(q, true));
    EXPECT_EQ(late.ending, Ending::TimeOut);
    EXPECT_EQ(late.rightCount, 0);
    EXPECT_EQ(lines_, QStringList{"Петров Оценка 2 Время 30 минут 0 секунд"});
}

TEST_F(GuardSession, HintsNameTheQuestionOnScreenWithinTheAllowance)
{
    QuestionFields q = Begin();
    for (int left = 3; left >= 0; --left) {
        const HintReply h = AskFor<HintReply>("hint");
        EXPECT_EQ(h.left, left);
        const int key = guardtest::SampleKey(q.text);
        const std::string number = q.text.substr(q.text.find(' ') + 1);
        EXPECT_EQ(h.line, std::to_string(key) + " (ключ " + number + ")");
        q = AskFor<AnsweredReply>(AnswerFor(q, true)).next;
    }
    EXPECT_EQ(Ask("hint").rfind("error order", 0), 0u);
    EXPECT_EQ(AskFor<AnsweredReply>(AnswerFor(q, true)).rightCount, 5);
}

TEST_F(GuardSession, ALeftTestGoesOnWhereItStoodAndItsFinishRemovesIt)
{
    const velumar::UnfinishedTests states(QString::fromStdString(dir_));
    const auto saved = [&] {
        return states.Load(QStringLiteral("Петров"), QStringLiteral("Физика"));
    };
    QuestionFields q = Begin();
    ASSERT_TRUE(saved().ok());  // at once: leaving now gives no fresh order either
    for (int i = 0; i < 3; ++i)
        q = AskFor<AnsweredReply>(AnswerFor(q, i != 1)).next;
    EXPECT_EQ(AskFor<HintReply>("hint").left, 3);
    // Ticks alone save too, at least every 5 s: 70 s of them, no answer.
    for (int i = 0; i < 280; ++i) {
        clock_.mono += 0.25;
        ASSERT_EQ(AskFor<StatusReply>("tick").ending, Ending::Running);
    }
    velumar::SavedTestOrProblem s = saved();
    ASSERT_TRUE(s.ok()) << s.problem.message.toStdString();
    EXPECT_EQ(s.value.position, 4);
    EXPECT_EQ(s.value.right, 2);
    EXPECT_EQ(s.value.hintsLeft, 3);
    EXPECT_EQ(s.value.minutes, 1);
    EXPECT_GE(s.value.seconds, 5);
    // The pupil's program goes without a word: the state is brought up to now.
    clock_.mono += 3;
    server_->InputClosed();
    s = saved();
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.value.usedSeconds(), 73);
    const std::vector<int> order = s.value.order;

    server_ = std::make_unique<Server>(*tests_);
    EXPECT_EQ(Ask("hello 1"), "hello 1");
    EXPECT_EQ(Ask("open Физика"), "opened 30 4");
    const QuestionReply again = AskFor<QuestionReply>("begin петров%20");
    ASSERT_TRUE(again.notice.has_value());
    EXPECT_EQ(again.notice->message,
              "Найден незаконченный тест «Физика»; продолжаем с вопроса № 4.");
    EXPECT_EQ(again.notice->right, 2);
    EXPECT_EQ(again.notice->hintsLeft, 3);
    EXPECT_EQ(again.question, q);
    clock_.mono += 0.25;
    EXPECT_EQ(AskFor<StatusReply>("tick").clock, "1.13");
    // The rest in the saved order, to the end.
    for (int position = 4; position <= 30; ++position) {
        ASSERT_EQ(q.position, position);
        EXPECT_EQ(q.text, "Вопрос " + std::to_string(order[position - 1] + 1));
        q = AskFor<AnsweredReply>(AnswerFor(q, true)).next;
    }
    const ResultReply r = AskFor<ResultReply>("result");
    EXPECT_EQ(r.right, 29);
    EXPECT_EQ(r.hintsUsed, 1);
    EXPECT_EQ(saved().problem.kind, velumar::SavedTestProblem::Kind::Missing);
    EXPECT_EQ(lines_.size(), 1);
    // The journal has the whole test, both helpers' parts of it.
    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_[0].surname.toStdString(), r.surname);
    EXPECT_EQ(records_[0].right, 29);
    EXPECT_EQ(records_[0].hintsUsed, 1);
    EXPECT_EQ(records_[0].durationSeconds, r.minutes * 60 + r.seconds);
    ASSERT_EQ(records_[0].answers.size(), 30u);
    EXPECT_EQ(records_[0].answers[0].position, order[0] + 1);
    EXPECT_FALSE(records_[0].answers[1].right);
}

TEST_F(GuardSession, AJournalThatFailsIsRetriedWithoutASecondLine)
{
    velumar::AppendOutcome locked;
    locked.kind = velumar::AppendOutcome::Kind::Locked;
    locked.message = QStringLiteral("Журнал занят.");
    recordOutcomes_ = {locked};
    QuestionFields q = Begin();
    for (int i = 0; i < 30; ++i)
        q = AskFor<AnsweredReply>(AnswerFor(q, true)).next;
    const ResultReply r = AskFor<ResultReply>("result");
    EXPECT_EQ(r.log.kind, "locked");
    EXPECT_EQ(r.log.message, "Журнал занят.");
    EXPECT_EQ(lines_.size(), 1);
    EXPECT_EQ(Ask("relog"), "logged ok 0 ");
    EXPECT_EQ(Ask("relog"), "logged ok 0 ");
    EXPECT_EQ(lines_.size(), 1);
    ASSERT_EQ(records_.size(), 2u);
    EXPECT_EQ(records_[0], records_[1]);  // the same record, its time included
}

TEST_F(GuardSession, ASilentProgramOrAKilledHelperGainsNoTime)
{
    const velumar::UnfinishedTests states(QString::fromStdString(dir_));
    const auto saved = [&] {
        return states.Load(QStringLiteral("Петров"), QStringLiteral("Физика"));
    };
    const QuestionFields q = Begin();
    AskFor<AnsweredReply>(AnswerFor(q, true));
    // The pupil's program stops: no tick, no answer. The helper keeps the
    // state up to now by itself, so killing it then gives the time back
    // only since the last idle save.
    clock_.mono += 20;
    server_->Idle();
    EXPECT_EQ(saved().value.usedSeconds(), 20);
    clock_.mono += 2;
    server_->Idle();  // saved 2 s ago: not yet again
    EXPECT_EQ(saved().value.usedSeconds(), 20);
    EXPECT_TRUE(lines_.isEmpty());
    // Its time runs out meanwhile: logged, the state gone.
    clock_.mono += 31 * 60;
    server_->Idle();
    EXPECT_EQ(lines_, QStringList{"Петров Оценка 2 Время 30 минут 0 секунд"});
    EXPECT_EQ(saved().problem.kind, velumar::SavedTestProblem::Kind::Missing);
    EXPECT_EQ(AskFor<ResultReply>("result").right, 1);
    EXPECT_EQ(lines_.size(), 1);
}

TEST_F(GuardSession, ALoadFailureIsTheLoadersOwnMessage)
{
    EXPECT_EQ(Ask("hello 1"), "hello 1");
    EXPECT_EQ(Ask("list"), "tests Длинный Обрыв Физика");
    // A broken test, and one far bigger than a test can be: read only as
    // far as the loader's bounds, refused in its words.
    for (const char* name : {"Обрыв", "Длинный"}) {
        const ErrorReply e = AskFor<ErrorReply>(std::string("open ") + name);
        EXPECT_EQ(e.code, ErrorCode::Load);
        EXPECT_NE(e.message.find(std::string("«") + name + "»"), std::string::npos) << e.message;
    }
    // A failed load leaves the pupil free to pick another test.
    EXPECT_EQ(Ask("open Физика"), "opened 30 4");
}

TEST(GuardBridge, EveryLogOutcomeCrossesUnchanged)
{
    using Kind = velumar::AppendOutcome::Kind;
    for (Kind kind : {Kind::Ok, Kind::BadText, Kind::CannotOpen, Kind::NotAFile, Kind::ReadOnly,
                      Kind::Locked, Kind::NoSpace, Kind::WriteFailed, Kind::Symlink, Kind::Foreign,
                      Kind::FolderGone, Kind::DiskFault}) {
        velumar::AppendOutcome o;
        o.kind = kind;
        o.error = 11;
        o.message = QStringLiteral("журнал «Itog.mp3» занят");
        const Parsed<Reply> back = ReadReply(WriteReply(LoggedReply{ToLogFields(o)}));
        ASSERT_TRUE(std::holds_alternative<Reply>(back));
        const velumar::AppendOutcome got =
            FromLogFields(std::get<LoggedReply>(std::get<Reply>(back)).log);
        EXPECT_EQ(got.kind, kind);
        EXPECT_EQ(got.error, 11);
        EXPECT_EQ(got.message, o.message);
    }
}

}  // namespace
