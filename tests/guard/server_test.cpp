// The helper's conversation rules, with a scripted test in place of the
// real session: which request is allowed when, which names are opened, and
// that the log is written once, after the pupil has seen the end.
#include "server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace velumar::guard;

namespace {

// Checks the order of the conversation by running the real Server over a scripted ClassTests and
// Run, which note what reached them in a shared Journal. GuardServer cases hand request lines
// directly to Handle, mostly through Converse, while GuardServe cases push bytes through pipes and
// the Serve loop. The scripted classes keep only a reference to the Journal, so each case declares
// it before the tests and the server. What a case proves often lies in the Journal rather than in
// the replies: which names were opened, and how many times the log was appended.
struct Journal {
    std::vector<std::string> opened;
    int appends = 0;
    std::vector<LogFields> logOutcomes;  // what each append reports, in turn
    int outPipe = -1;                    // when set: bytes waiting there at each append
    std::vector<int> waitingAtAppend;
    int idles = 0;
    int leaves = 0;
};

// A test with no clock of its own: it ends only when every question is answered. The key holds one
// right index per question, counted from 0, and pos_ climbs from 0 to the size of the key, where
// ending_ changes for good.
class ScriptedRun final : public Run {
public:
    ScriptedRun(std::vector<int> key, int hints, Journal& journal)
        : key_(std::move(key)), hints_(hints), journal_(journal)
    {
    }

    OpenedReply Opened() const override { return {static_cast<int>(key_.size()), hints_}; }
    std::optional<std::string> SurnameRefusal(const std::string& s) const override
    {
        // Only an empty surname is refused. "Петров%20" passes and keeps its trailing space, which
        // the result line later shows.
        if (s.empty())
            return std::string("Текстовое поле не должно быть пустым");
        return std::nullopt;
    }
    QuestionReply Begin(const std::string& surname) override
    {
        surname_ = surname;
        return {View(), std::nullopt};
    }
    AnsweredReply Answer(int index) override
    {
        AnsweredReply r;
        // Keeps pos_ from running past the end of key_ if an answer gets through after the last
        // question.
        if (ending_ != Ending::Running)
            return r;
        r.right = index == key_[pos_];
        right_ += r.right ? 1 : 0;
        r.rightCount = right_;
        // The position moves before View is called, so next is the following question. After the
        // third answer to a key of three, pos_ is 3, the test ends and next stays empty.
        if (++pos_ == static_cast<int>(key_.size()))
            ending_ = Ending::AllAnswered;
        else
            r.next = View();
        r.ending = ending_;
        return r;
    }
    StatusReply Tick() override { return {ending_, "0.1", pos_ + 1, right_}; }
    std::optional<HintReply> Hint() override
    {
        if (hints_ == 0 || ending_ != Ending::Running)
            return std::nullopt;
        // The allowance is lowered first, so the reply tells how many hints are left. With the key
        // {1, 2, 0} and one question answered, the text is 2 + 1, which gives "hint 0 3".
        return HintReply{--hints_, std::to_string(key_[pos_] + 1)};
    }
    Ending ending() const override { return ending_; }
    void Idle() override { ++journal_.idles; }
    void Leave() override { ++journal_.leaves; }
    ResultReply Result() const override
    {
        ResultReply r;
        r.ending = ending_;
        r.total = static_cast<int>(key_.size());
        r.right = right_;
        r.surname = surname_;
        return r;
    }
    LogFields AppendToLog() override
    {
        // FIONREAD counts the bytes waiting in the pipe without taking them out, so it shows how
        // much had been sent by the moment of the append.
        if (journal_.outPipe >= 0) {
            int waiting = 0;
            ::ioctl(journal_.outPipe, FIONREAD, &waiting);
            journal_.waitingAtAppend.push_back(waiting);
        }
        // Outcomes are used up in order. Past the end of the list a default LogFields is reported,
        // which the cases expect to read as "ok 0"; a case that sets no outcomes therefore has
        // every append succeed.
        const int n = journal_.appends++;
        return n < static_cast<int>(journal_.logOutcomes.size()) ? journal_.logOutcomes[n]
                                                                 : LogFields{};
    }

private:
    QuestionFields View() const
    {
        // The position counts from 1 but the text from 0, so the first question reads "question 1
        // 3 вопрос%200".
        return {pos_ + 1, static_cast<int>(key_.size()), "вопрос " + std::to_string(pos_), {}};
    }

    std::vector<int> key_;
    int hints_;
    Journal& journal_;
    int pos_ = 0;
    int right_ = 0;
    std::string surname_;
    Ending ending_ = Ending::Running;
};

class ScriptedTests final : public ClassTests {
public:
    explicit ScriptedTests(Journal& journal) : journal_(journal) {}
    std::vector<std::string> List() override { return {"Физика", "История"}; }
    std::variant<std::unique_ptr<Run>, ErrorReply> Open(const std::string& name) override
    {
        // Noted before the outcome is decided, so a name whose load fails is recorded too, and an
        // empty list proves that no name got this far.
        journal_.opened.push_back(name);
        if (name == "История")
            return ErrorReply{ErrorCode::Load, "В файле теста «История» нет ни одного вопроса."};
        // Three questions with right indexes 1, 2 and 0, and a single hint. The figures in the
        // cases follow from this: answers 1, 2, 3 give two right, and three zeros give one, the
        // last.
        return std::make_unique<ScriptedRun>(std::vector<int>{1, 2, 0}, 1, journal_);
    }

private:
    Journal& journal_;
};

struct Step {
    const char* request;
    const char* reply;  // what the reply starts with
};

// Plays the steps in order, calling AfterReply after every reply because the work left until the
// pupil has been answered is done there. The server must not be done before a step, so only the
// last step of a conversation may end it. A failed ASSERT leaves this function but not the calling
// test.
void Converse(Server& server, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        SCOPED_TRACE(step.request);
        ASSERT_FALSE(server.done());
        const std::string reply = WriteReply(server.Handle(step.request));
        server.AfterReply();
        EXPECT_EQ(reply.rfind(step.reply, 0), 0u) << reply;
    }
}

TEST(GuardServer, ARunFromGreetingToTheLoggedResult)
{
    Journal journal;
    ScriptedTests tests(journal);
    Server server(tests);
    // "error order" does not end the conversation once the greeting is done: each misplaced
    // request here is refused and the next one is still handled.
    Converse(server, {
                         {"hello 1", "hello 1"},
                         {"list", "tests Физика История"},
                         {"answer 0", "error order"},  // nothing runs yet
                         {"open История", "error load В%20файле"},
                         {"open Физика", "opened 3 1"},
                         {"open Физика", "error order"},  // one test per helper
                         {"answer 0", "error order"},     // not begun
                         {"hint", "error order"},         // no hint before the test begins
                         {"begin ", "error surname Текстовое"},
                         {"begin Петров%20", "question 1 3 вопрос%200"},
                         {"begin Иванов", "error order"},
                         {"answer 1", "answered 1 1 running 2 3"},
                         {"hint", "hint 0 3"},
                         {"hint", "error order"},  // the allowance is spent
                         {"tick", "status running 0.1 2 1"},
                         {"answer 2", "answered 1 2 running 3 3"},
                         {"result", "error order"},  // not ended yet
                     });
    // The conversation is split in two so that the count can be looked at while the test is still
    // running.
    EXPECT_EQ(journal.appends, 0);
    Converse(server, {
                         {"answer 3", "answered 0 2 answered"},
                         {"answer 0", "error order"},  // an ended test takes no answers
                         {"hint", "error order"},
                         {"tick", "status answered"},
                         {"result", "result answered 3 0 2 0  0 0 0 0  Петров%20 ok 0 "},
                         {"relog", "logged ok 0 "},
                         {"quit", "bye"},
                     });
    EXPECT_TRUE(server.done());
    EXPECT_EQ(journal.appends, 1);  // a written line is not written again
    // The failed load did not use up the helper's one test, since "Физика" opened after it. The
    // second request to open "Физика" was refused before it reached the tests.
    EXPECT_EQ(journal.opened, (std::vector<std::string>{"История", "Физика"}));
}

TEST(GuardServer, OpensOnlyWhatTheListingHolds)
{
    Journal journal;
    ScriptedTests tests(journal);
    Server server(tests);
    Converse(server, {{"hello 1", "hello"}});
    // The name must match a listed one exactly after decoding: a small first letter or a trailing
    // space from %20 is enough for a refusal. None of these ends the conversation, as Converse
    // would fail on the next name.
    for (const char* name :
         {"open ../Физика", "open Физика/", "open /etc/shadow", "open .", "open ..", "open ",
          "open физика", "open Физика%20", "open Itog.mp3", "open .Физика"}) {
        Converse(server, {{name, "error name"}});
    }
    EXPECT_TRUE(journal.opened.empty());
}

TEST(GuardServer, AFailedLogIsRetriedUntilWritten)
{
    Journal journal;
    // The first outcome belongs to the append made after the finishing answer, and "result"
    // reports it without trying again. The two "relog" requests that follow use up the second and
    // third. The last "relog" finds the line written, so the count stays at three.
    journal.logOutcomes = {{"locked", 11, "журнал занят"}, {"nospace", 28, "нет места"}, {}};
    ScriptedTests tests(journal);
    Server server(tests);
    Converse(server,
             {
                 {"hello 1", "hello"},
                 {"open Физика", "opened"},
                 {"begin Петров", "question"},
                 {"answer 0", "answered"},
                 {"answer 0", "answered"},
                 {"answer 0", "answered 1 1 answered"},
                 {"result", "result answered 3 0 1 0  0 0 0 0  Петров locked 11 журнал%20занят"},
                 {"relog", "logged nospace 28"},
                 {"relog", "logged ok"},
                 {"relog", "logged ok"},
             });
    EXPECT_EQ(journal.appends, 3);
}

TEST(GuardServer, StopsAtTheFirstBrokenOrForbiddenStep)
{
    // Each road ends with the step that must finish the server. The first one shows that "error
    // order" is final before the greeting, though later it is not.
    const std::vector<std::vector<Step>> roads = {
        {{"list", "error order"}},       // no greeting
        {{"hello 2", "error version"}},  // another protocol
        {{"hello 1", "hello"}, {"open Физика\r", "error protocol"}},
        {{"hello 1", "hello"}, {"answer 9", "error protocol"}},
        {{"hello 1", "hello"}, {"gimme answers", "error protocol"}},
        {{"hello 1", "hello"}, {"quit", "bye"}},
    };
    for (const auto& road : roads) {
        Journal journal;
        ScriptedTests tests(journal);
        Server server(tests);
        Converse(server, road);
        EXPECT_TRUE(server.done()) << road.back().request;
    }
}

TEST(GuardServer, BoundsTheRequestsOfOneHelper)
{
    Journal journal;
    ScriptedTests tests(journal);
    Server server(tests);
    Converse(server, {{"hello 1", "hello"}, {"open Физика", "opened"}, {"begin x", "question"}});
    // Starts at 3 for the requests Converse has just made, as they count towards the limit too.
    int handled = 3;
    std::string last;
    // The spare ten only stop the loop if no limit is ever applied. In the expected run,
    // kMaxRequests requests are served and the next one is refused and ends the server, hence the
    // + 1 below.
    while (!server.done() && handled <= kMaxRequests + 10) {
        last = WriteReply(server.Handle("tick"));
        ++handled;
    }
    EXPECT_EQ(handled, kMaxRequests + 1);
    EXPECT_EQ(last.rfind("error limit", 0), 0u) << last;
}

// Serve over real pipes: the input is written whole before serving starts.
struct Piped {
    int status = -1;
    std::string output;
};

// Everything happens in one thread, so the input has to fit in the pipe's buffer, or the write
// would block with nobody reading. The same holds for the output, which is read only after Serve
// returns. The writing end of the input is closed beforehand, so Serve meets the end of input
// after the last byte.
Piped ServeBytes(Server& server, const std::string& input, Journal* journal = nullptr)
{
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in[1]);
    // The reading end is given to the journal, so each append can note how many bytes are waiting
    // there.
    if (journal)
        journal->outPipe = out[0];
    Piped p;
    p.status = Serve(server, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    char buf[4096];
    // The writing end is closed by now, so read returns 0 once the pipe is drained instead of
    // waiting for more.
    for (int i = 0; i < 1000; ++i) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        p.output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    return p;
}

TEST(GuardServe, EndsCleanlyWhenThePupilsProgramGoes)
{
    Journal journal;
    ScriptedTests tests(journal);
    Server server(tests);
    // There is no "quit": the input simply ends with a test open, and that still counts as a
    // normal ending with status 0.
    const Piped p = ServeBytes(server, "hello 1\nlist\nopen Физика\n");
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.output, "hello 1\ntests Физика История\nopened 3 1\n");
}

TEST(GuardServe, RefusesAnOverlongLineWithoutReadingOn)
{
    Journal journal;
    ScriptedTests tests(journal);
    Server server(tests);
    // The "list" after the long line is a probe: a "tests" reply in the output would show that the
    // server had carried on past the refusal.
    const Piped p =
        ServeBytes(server, "hello 1\n" + std::string(3 * kMaxRequestLine, 'a') + "\nlist\n");
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.output.rfind("hello 1\nerror protocol a%20line%20longer%20than%204096", 0), 0u)
        << p.output;
    EXPECT_EQ(p.output.find("tests"), std::string::npos);
}

TEST(GuardServe, ThePupilSeesTheEndBeforeTheLogIsWritten)
{
    Journal journal;
    ScriptedTests tests(journal);
    Server server(tests);
    // No "result" is requested, so the single append expected below is brought about by the
    // finishing answer alone.
    const Piped p = ServeBytes(
        server, "hello 1\nopen Физика\nbegin П\nanswer 0\nanswer 0\nanswer 0\n", &journal);
    EXPECT_EQ(p.status, 0);
    ASSERT_EQ(journal.waitingAtAppend.size(), 1u);
    // Everything up to the finishing reply was already in the pipe.
    EXPECT_EQ(static_cast<std::size_t>(journal.waitingAtAppend[0]), p.output.size());
    EXPECT_NE(p.output.find("answered 1 1 answered\n"), std::string::npos) << p.output;
}

TEST(GuardServe, KeepsARunningTestUpToDateWhileThePupilsProgramIsSilent)
{
    Journal journal;
    ScriptedTests tests(journal);
    Server server(tests);
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const std::string input = "hello 1\nopen Физика\nbegin П\n";
    ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // Silent for a while, then gone, as a stopped and then killed program.
    std::thread pupil([&] {
        // The pause has to run in another thread because Serve keeps this one until the input
        // ends. While the writing end is open and nothing is sent, Serve sees silence and not an
        // end.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(in[1]);
    });
    const int status = Serve(server, in[0], out[1], 20);
    pupil.join();
    ::close(in[0]);
    ::close(out[0]);
    ::close(out[1]);
    EXPECT_EQ(status, 0);
    // With 20 as the last argument of Serve, 200 ms of silence makes about ten idle turns. The
    // lower bound leaves room for a busy machine, and the upper one catches a loop that spins
    // without waiting.
    EXPECT_GE(journal.idles, 3);
    EXPECT_LE(journal.idles, 11);
    // The test was still running when the input ended, and the run has to be told of that exactly
    // once.
    EXPECT_EQ(journal.leaves, 1);
}

}  // namespace
