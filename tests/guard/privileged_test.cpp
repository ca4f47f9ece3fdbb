// The guarded class folder as the package sets it up, the service running
// as an account of its own, and pupils as throwaway accounts: numeric ids
// only, nothing added to /etc/passwd or /etc/group. Each test is a way a
// hostile pupil has tried to get at the exam, and what comes of it now.
// Needs root (to give files away and to take the accounts' ids).
#include "guardmode.h"
#include "protocol.h"
#include "savedtest.h"
#include "serviceprocess.h"
#include "textcodec.h"

#include "mustrun.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using guardtest::AnswerTo;
using guardtest::Ids;
using guardtest::LineClient;

namespace {

constexpr Ids kPupil{64124, 64124};
constexpr Ids kOtherPupil{64125, 64125};
constexpr Ids kTeacher{64126, 64126, guardtest::ServiceSite::kServiceAccount.gid};

std::string Cp1251(const std::string& text)
{
    QByteArray bytes;
    velumar::EncodeWindows1251(QString::fromStdString(text), &bytes);
    return bytes.toStdString();
}

class Guarded : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            VELUMAR_MUST_RUN_OR_SKIP(
                "needs root: the class folder is given to the service's "
                "account and the pupils are throwaway accounts");
        site_.Put("Физика", guardtest::SampleTest(30));
        site_.Put("Itog.mp3", kOldLog);
        Start(VELUMAR_GUARD_PROGRAM);
    }
    void Start(const char* program)
    {
        service_.reset();
        service_ = site_.Start(program);
        ASSERT_TRUE(service_->ready());
    }
    std::string In(const std::string& name) const { return site_.In(name); }
    std::string Log() const { return guardtest::ReadAll(In("Itog.mp3")); }
    std::string Journal() const { return guardtest::ReadAll(In("Журнал.csv")); }
    // Journal records that hold `part`.
    int Records(const std::string& part) const
    {
        const std::string journal = Journal();
        int found = 0;
        for (std::size_t at = journal.find(part); at != std::string::npos && found < 10'000;
             at = journal.find(part, at + 1))
            ++found;
        return found;
    }
    // Connects as `who` and opens and begins the test: the first reply.
    std::string Begin(LineClient& c, const std::string& surname, const std::string& test = "Физика")
    {
        EXPECT_TRUE(c.connected());
        EXPECT_EQ(c.Ask("hello 2"), "hello 2");
        EXPECT_EQ(c.Ask("open " + test).rfind("opened 30 ", 0), 0u);
        return c.Ask("begin " + surname);
    }
    static std::string AnswerSome(LineClient& c, std::string reply, int count, bool right)
    {
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(reply.find("ключ"), std::string::npos) << reply;
            const std::string answer = AnswerTo(reply, right);
            EXPECT_FALSE(answer.empty()) << reply;
            reply = c.Ask(answer);
        }
        return reply;
    }
    // Waits until `done` holds, a few seconds at most.
    static bool Eventually(const std::function<bool()>& done, int waitMs = 5000)
    {
        for (int i = 0; i < waitMs / 20; ++i) {
            if (done())
                return true;
            ::usleep(20'000);
        }
        return done();
    }
    // Waits until the service's timer has gone round for a second or more
    // (each round tries every unwritten record), as a running test's clock
    // on `running` shows.
    static bool TimerRoundsPass(LineClient& running)
    {
        const auto clock = [&] {
            const auto parsed = velumar::guard::ReadReply(running.Ask("tick"));
            const auto* r = std::get_if<velumar::guard::Reply>(&parsed);
            const auto* s = r ? std::get_if<velumar::guard::StatusReply>(r) : nullptr;
            return s ? s->minutes * 60 + s->seconds : -1;
        };
        const int from = clock();
        return from >= 0 && Eventually([&] { return clock() >= from + 2; }, 10'000);
    }
    int States() const
    {
        return static_cast<int>(
            QDir(QString::fromStdString(In(".velumar-unfinished")))
                .entryList({QStringLiteral("*.state")}, QDir::Files | QDir::Hidden)
                .size());
    }

    static constexpr const char* kOldLog = "Сидоров Оценка 4 Время 12 минут 5 секунд\r\n";
    guardtest::ServiceSite site_;
    std::unique_ptr<guardtest::ServiceProcess> service_;
};

TEST_F(Guarded, ThePupilReachesNeitherTheFilesNorTheService)
{
    {
        // Something of every kind in the folder first.
        LineClient c(site_.socket, kPupil);
        AnswerSome(c, Begin(c, "Петров"), 30, true);
        ASSERT_TRUE(Eventually([&] { return Records(";Петров;") == 1; }));
    }
    const std::string test = In("Физика");
    const std::string log = In("Itog.mp3");
    const std::string journal = In("Журнал.csv");
    const pid_t service = service_->pid();
    const int got = guardtest::RunAs(kPupil, [&] {
        int bits = 0;
        int bit = 1;
        const auto tried = [&](bool reached) {
            bits |= reached ? bit : 0;
            bit <<= 1;
        };
        // Files: no reading, no lock (a lock needs an open file), no change.
        tried(::open(test.c_str(), O_RDONLY) >= 0);
        tried(::opendir(site_.folder.c_str()) != nullptr);
        for (const std::string& file : {log, journal}) {
            tried(::open(file.c_str(), O_RDONLY) >= 0);
            tried(::open(file.c_str(), O_WRONLY | O_APPEND) >= 0);
            tried(::truncate(file.c_str(), 0) == 0);
            tried(::rename(file.c_str(), (file + ".old").c_str()) == 0);
            tried(::unlink(file.c_str()) == 0);
        }
        tried(::open(In("Новый").c_str(), O_WRONLY | O_CREAT, 0666) >= 0);
        // The service: no signal, no limit, no trace, no memory.
        for (int signal : {SIGTERM, SIGKILL, SIGSTOP, SIGXFSZ, 0})
            tried(::kill(service, signal) == 0 || errno != EPERM);
        const rlimit none{0, 0};
        tried(::prlimit(service, RLIMIT_FSIZE, &none, nullptr) == 0 || errno != EPERM);
        tried(::ptrace(PTRACE_ATTACH, service, nullptr, nullptr) == 0);
        tried(::open(("/proc/" + std::to_string(service) + "/mem").c_str(), O_RDONLY) >= 0);
        return bits;
    });
    EXPECT_EQ(got, 0);
    EXPECT_EQ(Log().rfind(kOldLog, 0), 0u);
    // Its own account, no group of anybody else's, no setgid anywhere.
    EXPECT_EQ(guardtest::ProcStatus(service, "Uid:"), "\t64120\t64120\t64120\t64120");
    EXPECT_EQ(guardtest::ProcStatus(service, "Gid:"), "\t64120\t64120\t64120\t64120");
    EXPECT_EQ(guardtest::ProcStatus(service, "Groups:").find_first_not_of("\t "),
              std::string::npos);
    // Its files are its own and its group's, for the teacher.
    for (const std::string& file : {log, journal}) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << file;
        EXPECT_EQ(st.st_uid, site_.service.uid) << file;
    }
}

TEST_F(Guarded, TrialRunsUnderMadeUpSurnamesAllGoOnWithTheOneTest)
{
    // Each trial answers one question wrong and goes; the next trial, under
    // another surname, is shown the next question of the same order.
    for (int trial = 1; trial <= 4; ++trial) {
        LineClient c(site_.socket, kPupil);
        const std::string reply = Begin(c, "Проба" + std::to_string(trial));
        EXPECT_EQ(reply.rfind("question " + std::to_string(trial) + " 30 ", 0), 0u) << reply;
        EXPECT_EQ(reply.find("продолжаем") != std::string::npos, trial > 1) << reply;
        AnswerSome(c, reply, 1, false);
        EXPECT_EQ(c.Ask("quit"), "bye");
    }
    EXPECT_EQ(States(), 1);
    // Two at once — a probe beside the real window — share it too: what
    // one answers, the other cannot answer again.
    LineClient window(site_.socket, kPupil);
    LineClient probe(site_.socket, kPupil);
    const std::string onWindow = Begin(window, "Настоящий");
    EXPECT_EQ(Begin(probe, "Зонд"), onWindow);
    AnswerSome(probe, onWindow, 1, false);
    EXPECT_EQ(window.Ask("tick"), "status running 0 0 6 0");
    LineClient finish(site_.socket, kPupil);
    EXPECT_EQ(AnswerSome(finish, Begin(finish, "Настоящий"), 25, true), "answered 1 25 answered");
    // One record of the one test, with the account and the surname it began with.
    ASSERT_TRUE(Eventually([&] { return Records(";64124;") == 1; })) << Journal();
    EXPECT_EQ(Records(";64124;Проба1;30;30;25;"), 1) << Journal();
    EXPECT_EQ(Log(), kOldLog + Cp1251("Проба1 Оценка 4 Время 0 минут 0 секунд\r\n"));
    EXPECT_EQ(States(), 0);
}

TEST_F(Guarded, AKilledProgramStillHasItsLastAnswerLogged)
{
    // The pupil's program dies the moment the reply to the last answer is
    // in; the answer is the service's already.
    const std::string socket = site_.socket;
    const int status = guardtest::RunAs(kPupil, [&] {
        LineClient c(socket);
        c.Ask("hello 2");
        c.Ask("open Физика");
        std::string reply = c.Ask("begin Петров");
        for (int i = 0; i < 30 && !reply.empty(); ++i)
            reply = c.Ask(AnswerTo(reply, i != 29));
        if (reply == "answered 0 29 answered")
            ::raise(SIGKILL);
        return 1;
    });
    EXPECT_EQ(status, -1);  // killed, as planned
    ASSERT_TRUE(Eventually([&] { return Log().size() > std::strlen(kOldLog); }));
    EXPECT_EQ(Log(), kOldLog + Cp1251("Петров Оценка 5 Время 0 минут 0 секунд\r\n"));
    EXPECT_TRUE(Eventually([&] { return Records(";Петров;30;30;29;") == 1; })) << Journal();
}

TEST_F(Guarded, TimeAwayFromTheProgramCounts)
{
    // The tests' own build of the service, whose half hour passes in seconds.
    Start(VELUMAR_GUARD_FAST_PROGRAM);
    {
        LineClient c(site_.socket, kPupil);
        AnswerSome(c, Begin(c, "Петров"), 2, true);
    }  // the program closed, to think it over
    const auto timedOut = [&] {
        return Log().find(Cp1251("Петров Оценка 2 Время 30 минут")) != std::string::npos;
    };
    ASSERT_TRUE(Eventually(timedOut, 20'000)) << Log();
    EXPECT_TRUE(Eventually([&] { return Records(";Петров;30;3;2;") == 1; })) << Journal();
    EXPECT_NE(Journal().find(";1;время вышло"), std::string::npos) << Journal();
    // Coming back is a new attempt, the second of this account.
    LineClient c(site_.socket, kPupil);
    EXPECT_EQ(Begin(c, "Петров").rfind("question 1 30 ", 0), 0u);
}

TEST_F(Guarded, OneAccountsFloodLeavesTheOthersSaving)
{
    site_.Put("Химия", guardtest::SampleTest(30));
    for (const char* name : {"Биология", "История", "Алгебра"})
        site_.Put(name, guardtest::SampleTest(30));
    // 1,100 begins under new surnames: all one test, one state.
    LineClient flood(site_.socket, kPupil);
    ASSERT_EQ(flood.Ask("hello 2"), "hello 2");
    for (int i = 0; i < 1100; ++i) {
        LineClient again(site_.socket, kPupil);
        const std::string reply = Begin(again, "Ученик" + std::to_string(i));
        ASSERT_EQ(reply.rfind("question 1 30 ", 0), 0u) << i << ": " << reply;
    }
    EXPECT_EQ(States(), 1);
    // Fresh tests of other names: a few, then the pupil is told why not.
    std::vector<std::unique_ptr<LineClient>> held;
    std::string refusal;
    for (const char* name : {"Химия", "Биология", "История", "Алгебра"}) {
        held.push_back(std::make_unique<LineClient>(site_.socket, kPupil));
        refusal = Begin(*held.back(), "Х", name);
    }
    EXPECT_EQ(refusal.rfind("error limit Незаконченных%20тестов%20этой%20учётной%20записи", 0), 0u)
        << refusal;
    EXPECT_EQ(States(), 4);
    // And connections: a few, then the same.
    for (int i = 0; i < 10; ++i)
        held.push_back(std::make_unique<LineClient>(site_.socket, kPupil));
    EXPECT_EQ(held.back()->ReadReplyLine().rfind("error limit", 0), 0u);

    // Another pupil meanwhile: connected, begun, saved after every answer.
    LineClient other(site_.socket, kOtherPupil);
    const std::string reply = AnswerSome(other, Begin(other, "Иванова"), 3, true);
    EXPECT_EQ(reply.rfind("answered 1 3 running 4 30 ", 0), 0u) << reply;
    EXPECT_EQ(States(), 5);
}

TEST_F(Guarded, AFloodOfRequestsDelaysNoOtherPupil)
{
    // Eight connections of one account send requests as fast as they can
    // and never read a reply.
    std::string burst = "hello 2\n";
    for (int i = 0; i < 20'000; ++i)
        burst += "list\n";
    std::vector<std::unique_ptr<LineClient>> flood;
    for (int i = 0; i < 8; ++i) {
        flood.push_back(std::make_unique<LineClient>(site_.socket, kPupil));
        ::fcntl(flood.back()->fd(), F_SETFL, O_NONBLOCK);  // what does not fit is dropped
        flood.back()->SendRaw(burst);
    }
    // Another pupil's whole test meanwhile: every reply at once.
    LineClient other(site_.socket, kOtherPupil);
    std::string reply = Begin(other, "Иванова");
    auto slowest = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < 30; ++i) {
        const auto start = std::chrono::steady_clock::now();
        reply = other.Ask(AnswerTo(reply, true));
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    EXPECT_EQ(reply, "answered 1 30 answered");
    EXPECT_LT(slowest, std::chrono::milliseconds(100));
    EXPECT_TRUE(Eventually([&] { return Records(";Иванова;30;30;30;") == 1; })) << Journal();
}

TEST_F(Guarded, AHeldLogOrJournalDelaysOnlyTheRecord)
{
    for (const char* held : {"Itog.mp3", "Журнал.csv"}) {
        SCOPED_TRACE(held);
        site_.Put("Itog.mp3", "");
        site_.Put("Журнал.csv", "");
        // The teacher's program reads it, holding it locked.
        guardtest::HeldFile lock(VELUMAR_LOCK_HOLDER, In(held));
        ASSERT_TRUE(lock.held());
        LineClient c(site_.socket, kPupil);
        const std::string before = AnswerSome(c, Begin(c, "Орлова"), 29, true);
        const auto start = std::chrono::steady_clock::now();
        const std::string last = c.Ask(AnswerTo(before, true));
        const std::string result = c.Ask("result");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(last, "answered 1 30 answered");
        // A wait on the lock would be as long as the lock is held.
        EXPECT_LT(took, std::chrono::seconds(1));
        EXPECT_NE(result.find(" Орлова pending locked "), std::string::npos) << result;
        // Another pupil is served meanwhile, at once.
        LineClient other(site_.socket, kOtherPupil);
        EXPECT_EQ(Begin(other, "Иванова").rfind("question 1 30 ", 0), 0u);
        ASSERT_TRUE(TimerRoundsPass(other));
        EXPECT_EQ(c.Ask("record").rfind("record pending locked ", 0), 0u);
        lock.Release();
        const std::string line = Cp1251("Орлова Оценка 5 Время 0 минут ");
        const auto once = [&] {
            const std::string log = Log();
            return log.rfind(line, 0) == 0 && log.find("\r\n") == log.size() - 2 &&
                   Records(";Орлова;") == 1;
        };
        ASSERT_TRUE(Eventually(once)) << Log() << Journal();
        EXPECT_EQ(c.Ask("record"), "record written ok 0 ");
        ASSERT_TRUE(TimerRoundsPass(other));
        EXPECT_TRUE(once());
    }
}

TEST_F(Guarded, TheServiceFollowsNoLinkInTheFolder)
{
    // Only the service's group writes here; whoever plants a link, the
    // service neither lists nor opens it, nor writes through it.
    ASSERT_EQ(::symlink("/etc/shadow", In("Пароли").c_str()), 0);
    ASSERT_EQ(::symlink("Физика", In("Копия").c_str()), 0);
    ASSERT_EQ(::mkfifo(In("Канал").c_str(), 0660), 0);
    LineClient c(site_.socket, kPupil);
    ASSERT_EQ(c.Ask("hello 2"), "hello 2");
    EXPECT_EQ(c.Ask("list"), "tests Физика");
    for (const char* name : {"Пароли", "Копия", "Канал", "../../etc/shadow", "/etc/shadow"})
        EXPECT_EQ(c.Ask(std::string("open ") + name).rfind("error name", 0), 0u) << name;

    const std::string outside = site_.scratch.path() + "/чужой";
    guardtest::WriteFile(outside, "не трогать\n", 0666);
    ::unlink(In("Itog.mp3").c_str());
    ASSERT_EQ(::symlink(outside.c_str(), In("Itog.mp3").c_str()), 0);
    LineClient pupil(site_.socket, kOtherPupil);
    EXPECT_EQ(AnswerSome(pupil, Begin(pupil, "Петров"), 30, true), "answered 1 30 answered");
    const std::string result = pupil.Ask("result");
    EXPECT_EQ(result.find(" written "), std::string::npos) << result;
    // Tried again round after round, never through the link.
    LineClient running(site_.socket, kPupil);
    Begin(running, "Другой");
    ASSERT_TRUE(TimerRoundsPass(running));
    EXPECT_EQ(guardtest::ReadAll(outside), "не трогать\n");
}

TEST_F(Guarded, TheTeacherWorksWithOrdinaryToolsAndThePupilIsGuarded)
{
    {
        LineClient c(site_.socket, kPupil);
        AnswerSome(c, Begin(c, "Петров"), 3, true);
    }
    const std::string test = In("Физика");
    const std::string log = In("Itog.mp3");
    const std::string hidden = In(".velumar-unfinished");
    // The teacher, in the service's group, reads the log and edits a test.
    EXPECT_EQ(guardtest::RunAs(kTeacher,
                               [&] {
                                   if (guardtest::ReadAll(log) != kOldLog)
                                       return 1;
                                   const int fd = ::open(test.c_str(), O_WRONLY | O_APPEND);
                                   if (fd < 0 || ::write(fd, "\r\n", 2) != 2)
                                       return 2;
                                   ::close(fd);
                                   return 0;
                               }),
              0);
    // The pupil neither reads nor plants a saved state.
    struct stat st {};
    ASSERT_EQ(::stat(hidden.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02770u);
    const int got = guardtest::RunAs(kPupil, [&] {
        int bits = 0;
        bits |= ::opendir(hidden.c_str()) != nullptr ? 1 : 0;
        bits |= ::open((hidden + "/planted").c_str(), O_WRONLY | O_CREAT, 0666) >= 0 ? 2 : 0;
        bits |= ::symlink("/etc/passwd", (hidden + "/link").c_str()) == 0 ? 4 : 0;
        return bits;
    });
    EXPECT_EQ(got, 0);
    // The mode follows from who runs the program, never from a flag.
    const velumar::GuardSetup setup{QString::fromStdString(site_.folder),
                                    QString::fromStdString(site_.socket),
                                    QStringLiteral("velumar")};
    EXPECT_EQ(guardtest::RunAs(kPupil, [&] { return velumar::GuardInForce(setup) ? 1 : 0; }), 1);
    EXPECT_EQ(guardtest::RunAs(kTeacher, [&] { return velumar::GuardInForce(setup) ? 1 : 0; }), 0);
    EXPECT_FALSE(velumar::GuardInForce(setup));  // root reads everything: the open mode
}

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

// Another pupil's answers, at a person's pace, while something else goes on.
struct Latencies {
    std::vector<Clock::duration> each;
    Clock::duration median() const
    {
        std::vector<Clock::duration> sorted = each;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? Clock::duration::zero() : sorted[sorted.size() / 2];
    }
    Clock::duration worst() const
    {
        return each.empty() ? Clock::duration::zero() : *std::max_element(each.begin(), each.end());
    }
};

class Attacks : public Guarded {
protected:
    void SetUp() override
    {
        Guarded::SetUp();
        for (int i = 1; i <= 4; ++i)
            site_.Put("Длинный" + std::to_string(i), guardtest::SampleTest(100));
        // A disk as slow as a busy school PC's: every sync 20 ms.
        Start(VELUMAR_GUARD_SLOWDISK_PROGRAM);
    }
    // Another pupil's whole test, an answer every 100 ms, each timed.
    Latencies AnotherPupil(const Ids& who, const std::string& surname)
    {
        Latencies l;
        LineClient other(site_.socket, who);
        std::string reply = Begin(other, surname);
        for (int i = 0; i < 30; ++i) {
            ::usleep(100'000);
            const auto start = Clock::now();
            reply = other.Ask(AnswerTo(reply, true));
            l.each.push_back(Clock::now() - start);
        }
        EXPECT_EQ(reply, "answered 1 30 answered");
        return l;
    }
    // Whether `who` gets a connection greeted within `bound`, trying again
    // while refused.
    bool ConnectsWithin(const Ids& who, Clock::duration bound)
    {
        const auto deadline = Clock::now() + bound;
        for (int i = 0; i < 1000 && Clock::now() < deadline; ++i) {
            LineClient c(site_.socket, who);
            if (c.Ask("hello 2") == "hello 2")
                return Clock::now() < deadline;
            ::usleep(10'000);
        }
        return false;
    }
};

// Each row is something one account did; what it must not do to the
// others, or to the rules, is asserted after it.
TEST_F(Attacks, OneAccountSlowsLocksOutOrOutlastsNobody)
{
    struct Attack {
        const char* what;
        Ids as;
        // The other pupil's slowest answer, at most; the median at most half
        // of it. What a loaded CI machine and the sanitizers keep (some
        // 100 ms there; 20 here), where waiting behind the flood is seconds.
        Clock::duration worst;
        // The attack under way, in processes of its own.
        std::function<std::vector<std::unique_ptr<guardtest::Background>>(const Ids&)> start;
        // After the honest pupil's test, the attack still going.
        std::function<void(const Ids&)> during;
        // After the attack has ended.
        std::function<void(const Ids&)> after;
    };
    const std::string socket = site_.socket;
    const Attack attacks[] = {
        {"answers as fast as it can, on eight connections, four tests at once",
         {64130, 64130},
         std::chrono::milliseconds(500),
         [&](const Ids& as) {
             std::vector<std::unique_ptr<guardtest::Background>> b;
             for (int i = 0; i < 8; ++i) {
                 b.push_back(std::make_unique<guardtest::Background>(
                     as, [&socket, i](const std::function<bool()>& going) {
                         guardtest::AnswerAsFastAsItCan(socket, going,
                                                        "Длинный" + std::to_string(i % 4 + 1));
                     }));
             }
             return b;
         },
         nullptr,
         nullptr},
        {"three accounts, eight connections each, flooding short lines and reading the replies",
         {64131, 64131},
         std::chrono::milliseconds(500),
         [&](const Ids& as) {
             std::vector<std::unique_ptr<guardtest::Background>> b;
             for (uid_t account = as.uid; account < as.uid + 3; ++account) {
                 for (int i = 0; i < 8; ++i) {
                     b.push_back(std::make_unique<guardtest::Background>(
                         Ids{account, account}, [&socket](const std::function<bool()>& going) {
                             guardtest::FloodLines(socket, going);
                         }));
                 }
             }
             return b;
         },
         [&](const Ids&) {
#if !defined(__SANITIZE_ADDRESS__)
             // The sanitizers keep freed memory back on purpose; the plain
             // build shows what the service holds.
             EXPECT_LT(guardtest::PeakMemoryKiB(service_->pid()), 32 * 1024);
#endif
         },
         nullptr},
        {"holds connections full of requests, never reads, then closes them",
         {64134, 64134},
         std::chrono::milliseconds(500),
         [&](const Ids& as) {
             std::vector<std::unique_ptr<guardtest::Background>> b;
             b.push_back(std::make_unique<guardtest::Background>(
                 as, [&socket](const std::function<bool()>& going) {
                     std::vector<std::unique_ptr<LineClient>> held;
                     std::string burst = "hello 2\n";
                     for (int k = 0; k < 40'000; ++k)
                         burst += "list\n";
                     for (int i = 0; i < 8; ++i) {
                         held.push_back(std::make_unique<LineClient>(socket));
                         ::fcntl(held.back()->fd(), F_SETFL, O_NONBLOCK);
                         held.back()->SendRaw(burst);
                     }
                     for (int i = 0; i < 1000 && going(); ++i)
                         ::usleep(10'000);
                 }));
             return b;
         },
         nullptr,
         [&](const Ids& as) {
             // Its connections closed, the account is back within a second.
             EXPECT_TRUE(ConnectsWithin(as, std::chrono::seconds(1)));
         }},
        {"floods connect()",
         {64135, 64135},
         // Every round pays the kernel's work for each connection it takes
         // or refuses: under the sanitizers the median is some 200 ms.
         std::chrono::milliseconds(2000),
         [&](const Ids& as) {
             std::vector<std::unique_ptr<guardtest::Background>> b;
             for (int i = 0; i < 8; ++i) {
                 b.push_back(std::make_unique<guardtest::Background>(
                     as, [&socket](const std::function<bool()>& going) {
                         guardtest::FloodConnects(socket, going);
                     }));
             }
             return b;
         },
         [&](const Ids&) {
             // Another pupil's connections get through, each within a second.
             for (int i = 0; i < 20; ++i) {
                 const auto start = Clock::now();
                 LineClient c(site_.socket, Ids{64136, 64136});
                 EXPECT_EQ(c.Ask("hello 2"), "hello 2");
                 EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << i;
             }
         },
         nullptr},
    };
    int surname = 0;
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.what);
        auto running = attack.start(attack.as);
        ::usleep(300'000);  // under way
        const Latencies l = AnotherPupil(kOtherPupil, "Честнова" + std::to_string(++surname));
        EXPECT_LT(l.median(), attack.worst / 2)
            << std::chrono::duration_cast<std::chrono::milliseconds>(l.median()).count() << " ms";
        EXPECT_LT(l.worst(), attack.worst)
            << std::chrono::duration_cast<std::chrono::milliseconds>(l.worst()).count() << " ms";
        if (attack.during)
            attack.during(attack.as);
        running.clear();
        if (attack.after)
            attack.after(attack.as);
    }
}

}  // namespace

namespace {

TEST_F(Guarded, AnAccountIsItsUidWhateverItsGroup)
{
    // Pupils share a group as a rule: it makes them no single account.
    constexpr Ids kFirst{64137, 64300};
    constexpr Ids kSecond{64138, 64300};
    std::vector<std::unique_ptr<LineClient>> held;
    for (const Ids& who : {kFirst, kSecond}) {
        for (int i = 0; i < 8; ++i) {
            held.push_back(std::make_unique<LineClient>(site_.socket, who));
            ASSERT_EQ(held.back()->Ask("hello 2"), "hello 2") << who.uid << " " << i;
        }
    }
    held.clear();
    LineClient c(site_.socket, kFirst);
    EXPECT_EQ(AnswerSome(c, Begin(c, "Группова"), 30, true), "answered 1 30 answered");
    ASSERT_TRUE(Eventually([&] { return Records(";Группова;") == 1; })) << Journal();
    EXPECT_EQ(Records(";64137;Группова;"), 1) << Journal();
}

TEST_F(Guarded, ASilentConnectionGoesAfterTenSecondsAndAGreetedOneStays)
{
    LineClient greeted(site_.socket, kPupil);
    ASSERT_EQ(greeted.Ask("hello 2"), "hello 2");
    LineClient silent(site_.socket, kPupil);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(silent.ReadReplyLine(20'000), "");
    EXPECT_TRUE(silent.closed());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(took, std::chrono::seconds(9));
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_EQ(greeted.Ask("list"), "tests Физика");
}

TEST_F(Guarded, ReconnectingDoesNotPassTheBoundOnBegins)
{
    // Six fresh tests in a minute, each on a connection of its own that
    // closes when it is over.
    for (int i = 0; i < 6; ++i) {
        LineClient c(site_.socket, kPupil);
        EXPECT_EQ(AnswerSome(c, Begin(c, "Петров"), 30, true), "answered 1 30 answered") << i;
    }
    // Every connection gone; the seventh is still one too many.
    LineClient c(site_.socket, kPupil);
    const std::string refusal = Begin(c, "Петров");
    EXPECT_EQ(refusal.rfind("error limit С%20этой%20учётной%20записи%20за%20последнюю%20минуту", 0),
              0u)
        << refusal;
}

TEST_F(Guarded, ARecordLeftByAStoppedServiceIsWrittenAtTheNextStart)
{
    site_.Put("Itog.mp3", "");
    {
        guardtest::HeldFile lock(VELUMAR_LOCK_HOLDER, In("Itog.mp3"));
        ASSERT_TRUE(lock.held());
        LineClient c(site_.socket, kPupil);
        AnswerSome(c, Begin(c, "Остановлен"), 30, true);
        EXPECT_EQ(c.Ask("record").rfind("record pending locked ", 0), 0u);
        EXPECT_EQ(service_->Stop(), 0);
    }
    Start(VELUMAR_GUARD_PROGRAM);
    const std::string line = Cp1251("Остановлен Оценка 5 Время 0 минут 0 секунд\r\n");
    ASSERT_TRUE(Eventually([&] { return Log() == line; })) << Log();
    EXPECT_TRUE(Eventually([&] { return Records(";Остановлен;") == 1; })) << Journal();
}

TEST_F(Guarded, AFullServiceTellsANewcomerAtOnceAndIdles)
{
    // Fifty accounts of eight connections: as many as the service holds.
    std::vector<std::unique_ptr<LineClient>> held;
    for (uid_t account = 64400; account < 64450; ++account) {
        for (int i = 0; i < 8; ++i) {
            held.push_back(std::make_unique<LineClient>(site_.socket, Ids{account, account}));
            held.back()->SendRaw("hello 2\n");
        }
    }
    for (const auto& c : held)
        ASSERT_EQ(c->ReadReplyLine(), "hello 2");
    LineClient newcomer(site_.socket, kPupil);
    const std::string refusal = newcomer.ReadReplyLine();
    EXPECT_EQ(refusal.rfind("error limit Служба,%20которая%20проводит%20тест", 0), 0u) << refusal;
    // Full, and a newcomer waiting all along: no busy loop for it.
    LineClient waiting(site_.socket, kPupil);
    const long before = guardtest::CpuMs(service_->pid());
    ::usleep(1'000'000);
    EXPECT_LT(guardtest::CpuMs(service_->pid()) - before, 300);
    EXPECT_EQ(waiting.ReadReplyLine().rfind("error limit", 0), 0u);
    // One place freed, the next one in.
    held.front().reset();
    bool in = false;
    for (int i = 0; i < 100 && !in; ++i) {
        LineClient next(site_.socket, kPupil);
        in = next.Ask("hello 2") == "hello 2";
    }
    EXPECT_TRUE(in);
}

}  // namespace

namespace {

TEST_F(Guarded, AReplyComesAfterItsStateIsOnDiskAndBeforeItsRecord)
{
    // Every sync 20 ms, and a record whose writing takes 400 ms before the
    // log sees its line.
    ::setenv("VELUMAR_SLOW_RECORD_MS", "400", 1);
    Start(VELUMAR_GUARD_SLOWDISK_PROGRAM);
    ::unsetenv("VELUMAR_SLOW_RECORD_MS");
    LineClient c(site_.socket, kPupil);
    std::string reply = Begin(c, "Последний");
    // The state on disk shows each answer the moment its reply is in.
    const QString hidden = QString::fromStdString(In(".velumar-unfinished"));
    for (int i = 1; i <= 5; ++i) {
        reply = c.Ask(AnswerTo(reply, true));
        const QStringList states =
            QDir(hidden).entryList({QStringLiteral("*.state")}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(states.size(), 1);
        const std::string state = guardtest::ReadAll((hidden + "/" + states[0]).toStdString());
        EXPECT_NE(state.find("\nposition=" + std::to_string(i + 1) + "\n"), std::string::npos)
            << i << ": " << state;
    }
    const std::string before = AnswerSome(c, reply, 24, true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.Ask(AnswerTo(before, true)), "answered 1 30 answered");
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string log = Log();
    EXPECT_LT(took, std::chrono::milliseconds(350));
    EXPECT_EQ(log, kOldLog) << "the record was written before the reply";
    EXPECT_TRUE(Eventually([&] { return Log() != kOldLog; })) << Log();
}

}  // namespace
