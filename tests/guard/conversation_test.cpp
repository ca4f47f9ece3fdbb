// The service's rules with the real attempt behind them, over a folder of
// the test's and a clock that stands still until the test moves it: which
// request is allowed when, whose test a connection reaches, that the clock
// runs with nobody connected, and that a held log delays only the record.
#include "conversation.h"
#include "accountlimits.h"
#include "guardedfolder.h"
#include "registry.h"
#include "service.h"
#include "serviceprocess.h"

#include "attempt.h"
#include "classfolder.h"
#include "fakes.h"
#include "journalrecord.h"
#include "textcodec.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace velumar::guard;
using guardtest::AnswerTo;

namespace {

velumar::Taker Account(int uid)
{
    return {QString::number(uid), QStringLiteral("ученик%1").arg(uid), QStringLiteral("пк")};
}

class Conversations : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"Физика", "Химия", "История", "Биология", "Алгебра"})
            Write(name, guardtest::SampleTest(30));
        OpenFolder();
    }
    void Write(const std::string& name, const std::string& bytes) const
    {
        guardtest::WriteFile(Path(name), bytes, 0640);
    }
    std::string Path(const std::string& name) const
    {
        return dir_.path().toStdString() + "/" + name;
    }
    std::string Read(const std::string& name) const { return guardtest::ReadAll(Path(name)); }
    // The service's start: a fresh registry over the folder.
    void OpenFolder()
    {
        registry_.reset();
        auto opened = GuardedFolder::Open(dir_.path().toUtf8().constData());
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<GuardedFolder>>(opened));
        folder_ = std::move(std::get<std::unique_ptr<GuardedFolder>>(opened));
        registry_ = std::make_unique<Registry>(*folder_, clock_, random_, bounds_);
        registry_->Resume([](const QString& account) {
            return velumar::Taker{account, account, QStringLiteral("пк")};
        });
    }
    std::unique_ptr<Conversation> Connect(int uid)
    {
        auto c = std::make_unique<Conversation>(*registry_, *folder_, Account(uid));
        EXPECT_EQ(Say(*c, "hello 2"), "hello 2");
        return c;
    }
    static std::string Say(Conversation& c, const std::string& line)
    {
        const std::string reply = WriteReply(c.Handle(line));
        c.AfterReply();
        if (line != "hint")
            ExpectNoKey(line, reply);
        return reply;
    }
    // Only a hint may carry a right-answer line. By value, not by a word of
    // the sample's: a reply holds only its own fields and is no hint, and
    // every question in it is the file's word for word, so that neither the
    // line nor its bare number can ride along.
    static void ExpectNoKey(const std::string& line, const std::string& reply)
    {
        EXPECT_EQ(reply.find("ключ"), std::string::npos) << line << " -> " << reply;
        const Parsed<Reply> parsed = ReadReply(reply);
        const Reply* r = std::get_if<Reply>(&parsed);
        ASSERT_NE(r, nullptr) << line << " -> " << reply;
        EXPECT_EQ(WriteReply(*r), reply) << line << ": more than the reply's fields";
        EXPECT_FALSE(std::holds_alternative<HintReply>(*r)) << line << " -> " << reply;
        const auto asInTheFile = [&](const QuestionFields& q) {
            const std::string prefix = "Вопрос ";
            const int number =
                q.text.rfind(prefix, 0) == 0 ? std::atoi(q.text.c_str() + prefix.size()) : 0;
            EXPECT_EQ(q.text, prefix + std::to_string(number)) << line << " -> " << reply;
            for (int a = 0; a < 4; ++a)
                EXPECT_EQ(q.answers[a], "Ответ " + std::to_string(a + 1))
                    << line << " -> " << reply;
        };
        if (const auto* q = std::get_if<QuestionReply>(r))
            asInTheFile(q->question);
        if (const auto* a = std::get_if<AnsweredReply>(r); a && a->ending == Ending::Running)
            asInTheFile(a->next);
    }
    // Opens and begins `test` as `surname`: the first reply.
    std::string Begin(Conversation& c, const std::string& test, const std::string& surname)
    {
        EXPECT_EQ(Say(c, "open " + test).rfind("opened ", 0), 0u);
        return Say(c, "begin " + surname);
    }
    // Answers `count` questions from `reply` on, all right or all wrong.
    static std::string AnswerSome(Conversation& c, std::string reply, int count, bool right)
    {
        for (int i = 0; i < count; ++i) {
            const std::string answer = AnswerTo(reply, right);
            EXPECT_FALSE(answer.empty()) << reply;
            reply = Say(c, answer);
        }
        return reply;
    }
    // The service's timer for `seconds` of the fake clock, at 250 ms a round.
    void RunFor(double seconds)
    {
        const int rounds = static_cast<int>(seconds * 4);
        for (int i = 0; i < rounds && i < 100'000; ++i) {
            clock_.mono += 0.25;
            registry_->Tick();
        }
    }
    std::string LogText() const
    {
        return velumar::DecodeWindows1251(QByteArray::fromStdString(Read("Itog.mp3")))
            .toStdString();
    }
    int JournalRecords() const
    {
        const std::string journal = Read("Журнал.csv");
        int lines = 0;
        for (char ch : journal)
            lines += ch == '\n' ? 1 : 0;
        return journal.empty() ? 0 : lines - 2;  // the format line and the headers
    }

    QTemporaryDir dir_;
    fakes::FakeClock clock_;
    fakes::ScriptedRandom random_;
    velumar::AccountBounds bounds_;
    std::unique_ptr<GuardedFolder> folder_;
    std::unique_ptr<Registry> registry_;
};

TEST_F(Conversations, EachRequestInItsTurn)
{
    struct Case {
        std::vector<std::string> before;  // after the greeting
        std::string line;
        std::string reply;  // its start
    };
    const Case cases[] = {
        {{}, "result", "error order"},
        {{}, "record", "error order"},
        {{}, "answer 0", "error order"},
        {{}, "begin Петров", "error order"},
        {{}, "hello 2", "error order"},
        {{}, "open ../Физика", "error name"},
        {{}, "open .velumar-unfinished", "error name"},
        {{}, "open Itog.mp3", "error name"},
        {{}, "open Нет", "error name"},
        {{"open Физика"}, "open Химия", "error order"},
        {{"open Физика"}, "begin ", "error surname"},
        {{"open Физика"}, "hint", "error order"},
        {{"open Физика", "begin Петров"}, "result", "error order"},
        {{"open Физика", "begin Петров"}, "begin Петров", "error order"},
        {{}, "answer 4", "error protocol"},
        {{}, "list", "tests Алгебра Биология История Физика Химия"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::unique_ptr<Conversation> talk = Connect(1000 + static_cast<int>(&c - cases));
        for (const std::string& line : c.before)
            EXPECT_EQ(Say(*talk, line).rfind("error", 0), std::string::npos) << line;
        const std::string reply = Say(*talk, c.line);
        EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << reply;
    }
    // A first line that is not the greeting ends the connection.
    for (const char* first : {"list", "hello 1", "hello 3"}) {
        Conversation talk(*registry_, *folder_, Account(999));
        EXPECT_EQ(WriteReply(talk.Handle(first)).rfind("error ", 0), 0u) << first;
        EXPECT_TRUE(talk.done());
    }
}

TEST_F(Conversations, ABrokenLineOrTheRequestCapEndsTheConnection)
{
    // Nothing after a line that is not framed right can be trusted.
    for (const char* broken : {"answer 4", "LIST", "open %41", "tick now"}) {
        SCOPED_TRACE(broken);
        const std::unique_ptr<Conversation> talk = Connect(1020);
        EXPECT_EQ(Say(*talk, broken).rfind("error protocol ", 0), 0u);
        EXPECT_TRUE(talk->done());
        EXPECT_EQ(Say(*talk, "list").rfind("error ", 0), 0u);
    }
    // The greeting is the first of the requests a connection may send.
    const std::unique_ptr<Conversation> talk = Connect(1021);
    for (int i = 2; i < kMaxRequests; ++i)
        ASSERT_EQ(WriteReply(talk->Handle("tick")).rfind("error order ", 0), 0u) << i;
    EXPECT_FALSE(talk->done());
    EXPECT_EQ(Say(*talk, "list").rfind("tests ", 0), 0u) << "the last one allowed";
    EXPECT_FALSE(talk->done());
    EXPECT_EQ(Say(*talk, "list").rfind("error limit ", 0), 0u);
    EXPECT_TRUE(talk->done());
}

TEST_F(Conversations, TheWindowLearnsOfTheEndFromItsTick)
{
    // The service's clock ends the test between two of the window's ticks.
    const std::unique_ptr<Conversation> slow = Connect(1022);
    AnswerSome(*slow, Begin(*slow, "Физика", "Белов"), 2, true);
    RunFor(30 * 60);
    EXPECT_EQ(Say(*slow, "tick"), "status timeout 30 0 3 2");
    EXPECT_EQ(Say(*slow, "tick"), "status timeout 30 0 3 2") << "asked again, the same";
    EXPECT_EQ(Say(*slow, "result").rfind("result timeout 30 3 2 ", 0), 0u);
    // A tick that comes after the last answer says the test is over.
    const std::unique_ptr<Conversation> quick = Connect(1023);
    AnswerSome(*quick, Begin(*quick, "Химия", "Белов"), 30, true);
    EXPECT_EQ(Say(*quick, "tick"), "status answered 0 0 30 30");
}

TEST_F(Conversations, TheTestBegunIsTheOneOpened)
{
    // The teacher saves a shorter version between the pupil's open and begin.
    const std::unique_ptr<Conversation> talk = Connect(1024);
    EXPECT_EQ(Say(*talk, "open Физика"), "opened 30 4");
    Write("Физика", guardtest::SampleTest(10));
    const std::string reply = Say(*talk, "begin Котов");
    EXPECT_EQ(reply.rfind("question 1 30 ", 0), 0u) << reply;
    EXPECT_EQ(AnswerSome(*talk, reply, 30, true), "answered 1 30 answered");
    // A refused begin keeps the test opened for the next one.
    const std::unique_ptr<Conversation> again = Connect(1025);
    EXPECT_EQ(Say(*again, "open Физика"), "opened 10 1");
    EXPECT_EQ(Say(*again, "begin ").rfind("error surname ", 0), 0u);
    Write("Физика", guardtest::SampleTest(30));
    EXPECT_EQ(Say(*again, "begin Котов").rfind("question 1 10 ", 0), 0u);
}

TEST_F(Conversations, AnAccountsSecondConnectionContinuesTheSameTest)
{
    const std::unique_ptr<Conversation> first = Connect(1001);
    std::string reply = AnswerSome(*first, Begin(*first, "Физика", "Петров"), 5, true);
    EXPECT_EQ(reply.rfind("answered 1 5 running 6 30 ", 0), 0u) << reply;
    const std::string onFirst = reply;

    // Whatever surname it types, the same account reaches the same object:
    // the question on screen, the score, the hints.
    const std::unique_ptr<Conversation> second = Connect(1001);
    EXPECT_EQ(Say(*second, "open Физика"), "opened 30 4");
    const std::string again = Say(*second, "begin Выдуманный");
    const std::string question = onFirst.substr(onFirst.find(" 6 30 "));
    EXPECT_EQ(again.rfind("question" + question + " 5 4 ", 0), 0u) << again;
    EXPECT_NE(again.find("продолжаем%20с%20вопроса%20№%206"), std::string::npos) << again;
    reply = AnswerSome(*second, again, 1, false);
    EXPECT_EQ(reply.rfind("answered 0 5 running 7 30 ", 0), 0u) << reply;
    // The first connection sees the same test move on.
    EXPECT_EQ(Say(*first, "tick"), "status running 0 0 7 5");

    // Another account with the same surname has a test of its own.
    const std::unique_ptr<Conversation> other = Connect(1002);
    const std::string fresh = Begin(*other, "Физика", "Петров");
    EXPECT_EQ(fresh.rfind("question 1 30 ", 0), 0u) << fresh;
    EXPECT_EQ(registry_->live(), 2);

    // The record of the test carries the surname it was begun with.
    reply = AnswerSome(*second, reply, 24, true);
    EXPECT_EQ(reply, "answered 1 29 answered");
    const std::string result = Say(*first, "result");
    EXPECT_EQ(result.rfind("result answered 30 30 29 5 5 0 0 4 0 Физика Петров written ok", 0), 0u)
        << result;
    EXPECT_EQ(LogText(), "Петров Оценка 5 Время 0 минут 0 секунд\r\n");
    EXPECT_EQ(JournalRecords(), 1);
    // Done is done: the next begin of that account is its second attempt.
    const std::unique_ptr<Conversation> third = Connect(1001);
    EXPECT_EQ(Begin(*third, "Физика", "Петров").rfind("question 1 30 ", 0), 0u);
    const std::string journal = Read("Журнал.csv");
    EXPECT_NE(journal.find(";ученик1001;Петров;"), std::string::npos) << journal;
}

TEST_F(Conversations, TheClockRunsWithNobodyConnectedAndTheTestEndsInTheLog)
{
    {
        const std::unique_ptr<Conversation> talk = Connect(1003);
        AnswerSome(*talk, Begin(*talk, "Химия", "Сидорова"), 2, true);
    }  // the program closed, or was killed
    RunFor(10 * 60);
    {
        const std::unique_ptr<Conversation> back = Connect(1003);
        const std::string reply = Begin(*back, "Химия", "Сидорова");
        EXPECT_EQ(reply.rfind("question 3 30 ", 0), 0u) << reply;
        EXPECT_EQ(Say(*back, "tick"), "status running 10 0 3 2");
    }
    EXPECT_EQ(Read("Itog.mp3"), "");
    RunFor(21 * 60);
    EXPECT_EQ(registry_->live(), 0);
    EXPECT_EQ(registry_->unwritten(), 0);
    // Two right of the three asked, out of 30: the time-out's grade.
    EXPECT_EQ(LogText(), "Сидорова Оценка 2 Время 30 минут 0 секунд\r\n");
    EXPECT_EQ(JournalRecords(), 1);
    const std::unique_ptr<Conversation> later = Connect(1003);
    EXPECT_EQ(Begin(*later, "Химия", "Сидорова").rfind("question 1 30 ", 0), 0u);
}

TEST_F(Conversations, ARestartedServiceGoesOnWithEveryRunningTest)
{
    std::string onScreen;
    {
        const std::unique_ptr<Conversation> talk = Connect(1004);
        onScreen = AnswerSome(*talk, Begin(*talk, "История", "Ким"), 3, true);
    }
    RunFor(2 * 60);
    OpenFolder();  // a stop and a start
    EXPECT_EQ(registry_->live(), 1);
    const std::unique_ptr<Conversation> talk = Connect(1004);
    EXPECT_EQ(Say(*talk, "open История"), "opened 30 4");
    const std::string reply = Say(*talk, "begin Ким");
    EXPECT_EQ(reply.rfind("question" + onScreen.substr(onScreen.find(" 4 30 ")), 0), 0u) << reply;
    EXPECT_EQ(Say(*talk, "tick").rfind("status running 2 0 4 3", 0), 0u);
}

TEST_F(Conversations, OneAccountsBeginsAreBoundedAndTheOthersGoOn)
{
    const std::unique_ptr<Conversation> flood[5] = {Connect(1005), Connect(1005), Connect(1005),
                                                    Connect(1005), Connect(1005)};
    const char* tests[] = {"Физика", "Химия", "История", "Биология", "Алгебра"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Begin(*flood[i], tests[i], "Х").rfind("question 1 30 ", 0), 0u) << tests[i];
    const std::string refused = Begin(*flood[4], tests[4], "Х");
    EXPECT_EQ(refused.rfind("error limit Незаконченных%20тестов", 0), 0u) << refused;
    // The refusal leaves the connection to try again; the bound still holds.
    EXPECT_EQ(Say(*flood[4], "begin Х").rfind("error limit", 0), 0u);

    const std::unique_ptr<Conversation> other = Connect(1006);
    const std::string reply = AnswerSome(*other, Begin(*other, "Алгебра", "Ли"), 1, true);
    EXPECT_EQ(reply.rfind("answered 1 1 running 2 30 ", 0), 0u) << reply;
    EXPECT_EQ(registry_->live(), 5);
}

TEST_F(Conversations, AHeldLogOrJournalDelaysOnlyTheRecord)
{
    for (const char* held : {"Itog.mp3", "Журнал.csv"}) {
        SCOPED_TRACE(held);
        ::unlink(Path("Itog.mp3").c_str());
        ::unlink(Path("Журнал.csv").c_str());
        Write("Itog.mp3", "");
        Write("Журнал.csv", "");
        guardtest::HeldFile lock(VELUMAR_LOCK_HOLDER, Path(held));
        ASSERT_TRUE(lock.held());
        const std::unique_ptr<Conversation> talk = Connect(1007);
        std::string reply = AnswerSome(*talk, Begin(*talk, "Биология", "Орлова"), 29, true);
        const auto start = std::chrono::steady_clock::now();
        reply = AnswerSome(*talk, reply, 1, true);
        const std::string result = Say(*talk, "result");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(reply, "answered 1 30 answered");
        EXPECT_LT(took, std::chrono::seconds(1));  // a wait on the lock lasts as long as the lock
        EXPECT_NE(result.find(" Орлова pending locked "), std::string::npos) << result;
        // Rounds of the timer while it is held: nothing written twice, nothing lost.
        RunFor(3);
        EXPECT_EQ(Say(*talk, "record").rfind("record pending locked", 0), 0u);
        lock.Release();
        RunFor(0.25);
        EXPECT_EQ(Say(*talk, "record"), "record written ok 0 ");
        EXPECT_EQ(LogText(), "Орлова Оценка 5 Время 0 минут 0 секунд\r\n");
        EXPECT_EQ(JournalRecords(), 1);
        RunFor(1);
        EXPECT_EQ(JournalRecords(), 1);
    }
}

// The service's own files, as its tests may change them under it.
std::vector<std::string> Kept(const std::string& folder, const char* suffix)
{
    const QStringList names = QDir(QString::fromStdString(folder + "/.velumar-unfinished"))
                                  .entryList({QStringLiteral("*") + QLatin1StringView(suffix)},
                                             QDir::Files | QDir::Hidden);
    std::vector<std::string> paths;
    for (const QString& name : names)
        paths.push_back(folder + "/.velumar-unfinished/" + name.toStdString());
    return paths;
}

TEST_F(Conversations, ABeginFindsWhatTheStartFoundNotWhatIsOnDiskSince)
{
    std::string valid;
    {
        const std::unique_ptr<Conversation> talk = Connect(1030);
        AnswerSome(*talk, Begin(*talk, "Химия", "Зуев"), 2, true);
        const std::vector<std::string> states = Kept(dir_.path().toStdString(), ".state");
        ASSERT_EQ(states.size(), 1u);
        valid = guardtest::ReadAll(states[0]);
        guardtest::WriteFile(states[0], "испорчен\n", 0600);
    }
    OpenFolder();  // the start finds the state damaged
    EXPECT_EQ(registry_->live(), 0);
    // A state that reads well appears where the damaged one lay: the begin
    // still tells what the start found, and begins afresh.
    const std::string state = Kept(dir_.path().toStdString(), ".state").at(0);
    guardtest::WriteFile(state, valid, 0600);
    const std::unique_ptr<Conversation> talk = Connect(1030);
    const std::string reply = Begin(*talk, "Химия", "Зуев");
    EXPECT_EQ(reply.rfind("question 1 30 ", 0), 0u) << reply;
    EXPECT_NE(reply.find("продолжить%20его%20нельзя"), std::string::npos) << reply;
    EXPECT_NE(reply.find("повреждён"), std::string::npos) << reply;
    // Told once: the fresh test took its place.
    EXPECT_EQ(AnswerSome(*talk, reply, 30, true), "answered 1 30 answered");
    const std::unique_ptr<Conversation> again = Connect(1030);
    const std::string next = Begin(*again, "Химия", "Зуев");
    EXPECT_EQ(next.rfind("question 1 30 ", 0), 0u) << next;
    EXPECT_EQ(next.find("нельзя"), std::string::npos) << next;
}

TEST_F(Conversations, ARecordIsWrittenFromMemoryWhateverBecameOfItsBytes)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
    };
    const Case cases[] = {
        {"damaged", [](const std::string& path) { guardtest::WriteFile(path, "x\n", 0600); }},
        {"another record",
         [](const std::string& path) {
             std::optional<velumar::FinishedTest> f =
                 velumar::ParseFinishedTest(QByteArray::fromStdString(guardtest::ReadAll(path)));
             ASSERT_TRUE(f);
             f->logLine = QStringLiteral("Чужой Оценка 2 Время 1 минут 0 секунд");
             guardtest::WriteFile(path, velumar::SerializeFinishedTest(*f).toStdString(), 0600);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(Path("Itog.mp3").c_str());
        ::unlink(Path("Журнал.csv").c_str());
        Write("Itog.mp3", "");
        guardtest::HeldFile lock(VELUMAR_LOCK_HOLDER, Path("Itog.mp3"));
        ASSERT_TRUE(lock.held());
        const std::unique_ptr<Conversation> talk = Connect(1031 + static_cast<int>(&c - cases));
        EXPECT_EQ(AnswerSome(*talk, Begin(*talk, "Алгебра", "Лебедев"), 30, true),
                  "answered 1 30 answered");
        EXPECT_EQ(Say(*talk, "record").rfind("record pending locked", 0), 0u);
        const std::vector<std::string> kept = Kept(dir_.path().toStdString(), ".done");
        ASSERT_EQ(kept.size(), 1u);
        c.change(kept[0]);
        lock.Release();
        RunFor(1);
        EXPECT_EQ(Say(*talk, "record"), "record written ok 0 ");
        EXPECT_EQ(LogText(), "Лебедев Оценка 5 Время 0 минут 0 секунд\r\n");
        EXPECT_EQ(JournalRecords(), 1);
        EXPECT_TRUE(Kept(dir_.path().toStdString(), ".done").empty());
    }
}

// A teacher may run the open mode in the service's folder: its program
// writes the records it finds left there, under the folder's lock, and
// removes each once both lines are in. The service's pending record is then
// not written again, nor the half that went in.
TEST_F(Conversations, ARecordTheOpenModeWroteMeanwhileIsNotWrittenAgain)
{
    struct Case {
        const char* what;
        const char* heldMeanwhile;  // what the open mode could not write
        const char* log;
        int journal;
    };
    const Case cases[] = {
        {"both lines", nullptr, "Лебедев Оценка 5 Время 0 минут 0 секунд\r\n", 1},
        {"the log line", "Журнал.csv", "Лебедев Оценка 5 Время 0 минут 0 секунд\r\n", 1},
        {"the journal's", "Itog.mp3", "Лебедев Оценка 5 Время 0 минут 0 секунд\r\n", 1},
        // Its file went, whoever removed it: the log line, held until then,
        // is left to whoever did.
        {"removed", nullptr, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(Path("Itog.mp3").c_str());
        ::unlink(Path("Журнал.csv").c_str());
        Write("Itog.mp3", "");
        std::optional<guardtest::HeldFile> lock(std::in_place, VELUMAR_LOCK_HOLDER,
                                                Path("Itog.mp3"));
        ASSERT_TRUE(lock->held());
        const std::unique_ptr<Conversation> talk = Connect(1041 + static_cast<int>(&c - cases));
        EXPECT_EQ(AnswerSome(*talk, Begin(*talk, "Алгебра", "Лебедев"), 30, true),
                  "answered 1 30 answered");
        EXPECT_EQ(Say(*talk, "record").rfind("record pending locked", 0), 0u);
        const std::vector<std::string> kept = Kept(dir_.path().toStdString(), ".done");
        ASSERT_EQ(kept.size(), 1u);
        lock.reset();
        if (std::string(c.what) == "removed") {
            ::unlink(kept[0].c_str());
        } else {
            std::optional<guardtest::HeldFile> held;
            if (c.heldMeanwhile) {
                if (::access(Path(c.heldMeanwhile).c_str(), F_OK) != 0)
                    Write(c.heldMeanwhile, "");
                held.emplace(VELUMAR_LOCK_HOLDER, Path(c.heldMeanwhile));
                ASSERT_TRUE(held->held());
            }
            velumar::FolderByPath open(dir_.path());
            velumar::Attempt::WriteLeftRecords(open);
        }
        RunFor(1);
        EXPECT_EQ(Say(*talk, "record"), "record written ok 0 ");
        EXPECT_EQ(LogText(), c.log);
        EXPECT_EQ(JournalRecords(), c.journal);
        EXPECT_TRUE(Kept(dir_.path().toStdString(), ".done").empty());
    }
}

}  // namespace

namespace {

// The loop itself, in this thread, with room for two connections.
TEST_F(Conversations, TheLoopHoldsNoMoreConnectionsThanItsBound)
{
    const std::string path = dir_.path().toStdString() + "/socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 8), 0);
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    Service service(listening, *registry_, *folder_, kTickMs, 2);
    const auto turn = [&] {
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(service.Step(stop[0], 5));
    };
    std::unique_ptr<guardtest::LineClient> clients[3];
    for (auto& client : clients) {
        client = std::make_unique<guardtest::LineClient>(path);
        client->SendRaw("hello 2\n");
    }
    turn();
    EXPECT_EQ(service.connections(), 2);
    EXPECT_EQ(clients[0]->ReadReplyLine(0), "hello 2");
    EXPECT_EQ(clients[1]->ReadReplyLine(0), "hello 2");
    // The third is told at once, rather than left hanging in the backlog.
    EXPECT_EQ(clients[2]->ReadReplyLine(0).rfind("error limit Служба,%20которая", 0), 0u);
    EXPECT_EQ(clients[2]->ReadReplyLine(0), "");
    // A place freed is taken within a round.
    clients[0].reset();
    EXPECT_TRUE(service.Step(stop[0], 5));
    clients[2] = std::make_unique<guardtest::LineClient>(path);
    clients[2]->SendRaw("hello 2\n");
    turn();
    EXPECT_EQ(service.connections(), 2);
    EXPECT_EQ(clients[2]->ReadReplyLine(0), "hello 2");
    // The stop descriptor ends the loop.
    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    EXPECT_FALSE(service.Step(stop[0], 5));
    ::close(stop[0]);
    ::close(stop[1]);
}

TEST(AccountLimits, BoundsEachAccountAlone)
{
    velumar::AccountLimits limits({2, 3, 2});
    const QString a = QStringLiteral("1001");
    const QString b = QStringLiteral("1002");
    // Connections: two each, whatever the others hold.
    EXPECT_TRUE(limits.RefuseConnection(a).isEmpty());
    limits.Connected(a);
    limits.Connected(a);
    EXPECT_FALSE(limits.RefuseConnection(a).isEmpty());
    EXPECT_TRUE(limits.RefuseConnection(b).isEmpty());
    limits.Disconnected(a);
    EXPECT_TRUE(limits.RefuseConnection(a).isEmpty());

    // Begins: three a minute, counted by the account, refused before the
    // count when too many tests run.
    struct Begin {
        const QString& account;
        int live;
        double at;
        bool allowed;
    };
    const Begin begins[] = {
        {a, 0, 100, true},    {a, 1, 110, true},  {a, 2, 120, false},  // two live tests
        {a, 1, 130, true},    {a, 1, 140, false},                      // three in a minute
        {b, 0, 141, true},                                             // another account
        {a, 1, 159.9, false}, {a, 1, 160, true},  // the first one is a minute old
    };
    for (const Begin& begin : begins) {
        SCOPED_TRACE(begin.at);
        const QString why = limits.RefuseBegin(begin.account, begin.live, begin.at);
        EXPECT_EQ(why.isEmpty(), begin.allowed) << why.toStdString();
    }
    // Nothing is kept of an account that holds nothing and has begun
    // nothing for a minute.
    limits.Disconnected(a);
    limits.RefuseBegin(b, 0, 1000);
    limits.RefuseBegin(a, 0, 1000);
    EXPECT_LE(limits.accountsKept(), 2);
}

}  // namespace
