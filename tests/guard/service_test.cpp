// The service as a program: how it starts and refuses to, what it keeps of
// a test across a stop, and the bounds of one connection and one account.
#include "remotesession.h"
#include "serviceprocess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using guardtest::Ids;
using guardtest::LineClient;

namespace {

// Puts `fd` on descriptor 3 for the program about to be started.
void HandOver(int fd)
{
    if (fd == 3)
        ::fcntl(fd, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
    else
        ::dup2(fd, 3);
}

struct Ran {
    int status = -1;
    std::string error;  // what it said on standard error
};

// Runs the service to its end as `as` (this process's account when not
// given), with `environment` and, when `three` is open, that descriptor on 3.
// The service's program opened to be run by its descriptor: the build tree
// may be closed to the account it runs as. Kept clear of descriptor 3,
// where a handed-over socket goes.
int OpenToRun()
{
    const int path = ::open(VELUMAR_GUARD_PROGRAM, O_PATH | O_CLOEXEC);
    const int high = ::fcntl(path, F_DUPFD_CLOEXEC, 10);
    ::close(path);
    return high;
}

Ran RunService(const std::vector<std::string>& args, std::optional<Ids> as,
               std::vector<std::string> environment = {}, int three = -1)
{
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> argv{VELUMAR_GUARD_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const int exe = OpenToRun();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], 2);
        if (three >= 0)
            HandOver(three);
        if (as && (::setgroups(0, nullptr) != 0 || ::setresgid(as->gid, as->gid, as->gid) != 0 ||
                   ::setresuid(as->uid, as->uid, as->uid) != 0))
            ::_exit(120);
        for (std::string& e : environment) {
            if (e == "LISTEN_PID=self")
                e = "LISTEN_PID=" + std::to_string(::getpid());
        }
        std::vector<char*> a;
        for (std::string& s : argv)
            a.push_back(s.data());
        a.push_back(nullptr);
        std::vector<char*> env;
        for (std::string& s : environment)
            env.push_back(s.data());
        env.push_back(nullptr);
        ::fexecve(exe, a.data(), env.data());
        ::_exit(121);
    }
    if (exe >= 0)
        ::close(exe);
    ::close(err[1]);
    Ran ran;
    char buf[1024];
    // Each case ends at once, or serves until it is stopped below.
    pollfd p{err[0], POLLIN, 0};
    for (int i = 0; i < 100 && ::poll(&p, 1, 3000) > 0; ++i) {
        const ssize_t n = ::read(err[0], buf, sizeof buf);
        if (n <= 0)
            break;
        ran.error.append(buf, static_cast<std::size_t>(n));
    }
    ::close(err[0]);
    int raw = 0;
    if (::waitpid(pid, &raw, WNOHANG) == 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &raw, 0);
    }
    ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return ran;
}

int ListeningSocket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0)
        return -1;
    return fd;
}

class Service : public ::testing::Test {
protected:
    void SetUp() override { site_.Put("Физика", guardtest::SampleTest(30)); }
    // The service's account, for the cases that must not be refused for root.
    std::optional<Ids> AsService() const
    {
        return site_.asRoot ? std::optional<Ids>(site_.service) : std::nullopt;
    }
    guardtest::ServiceSite site_;
};

TEST_F(Service, StartsOnlyAsItShould)
{
    const std::string open = site_.scratch.path() + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string file = site_.scratch.path() + "/run/file";
    guardtest::WriteFile(file, "не сокет", 0666);
    const std::string socket = site_.scratch.path() + "/run/s";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* says;  // on standard error; empty: nothing at all
    };
    const Case cases[] = {
        {"a smoke test", {"--check"}, 0, ""},
        {"no socket at all", {}, 64, "usage"},
        {"a folder alone", {"--folder", site_.folder}, 64, "usage"},
        {"an unknown word", {"--socket", socket, "--verbose"}, 64, "usage"},
        {"a folder anybody may write to",
         {"--socket", socket, "--folder", open},
         1,
         "may be written by anybody"},
        {"no such folder",
         {"--socket", socket, "--folder", open + "/нет"},
         1,
         "cannot open the class folder"},
        {"a file where the socket goes",
         {"--socket", file, "--folder", site_.folder},
         1,
         "other than a socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ran ran = RunService(c.args, AsService());
        EXPECT_EQ(ran.status, c.status) << ran.error;
        if (*c.says == '\0') {
            EXPECT_EQ(ran.error, "");
        } else {
            EXPECT_NE(ran.error.find(c.says), std::string::npos) << ran.error;
        }
    }
    EXPECT_EQ(guardtest::ReadAll(file), "не сокет");
    if (site_.asRoot) {
        // Root starts it under an account; as root it would hold everything.
        const Ran ran = RunService({"--socket", socket, "--folder", site_.folder}, std::nullopt);
        EXPECT_EQ(ran.status, 64);
        EXPECT_NE(ran.error.find("refuses to run as root"), std::string::npos) << ran.error;
        EXPECT_EQ(RunService({"--check"}, std::nullopt).status, 0);
    }
    // Installed plain: no setgid, no setuid.
    struct stat st {};
    ASSERT_EQ(::stat(VELUMAR_GUARD_PROGRAM, &st), 0);
    EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u);
}

TEST_F(Service, TakesTheSocketSystemdHandsOver)
{
    const std::string path = site_.scratch.path() + "/run/activated";
    const int listening = ListeningSocket(path);
    ASSERT_GE(listening, 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const int notASocket = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        int three;
        const char* says;
    };
    const Case refused[] = {
        {"meant for another process", {"LISTEN_PID=1", "LISTEN_FDS=1"}, listening, "LISTEN_PID"},
        {"two sockets", {"LISTEN_PID=self", "LISTEN_FDS=2"}, listening, "exactly one"},
        {"not a socket", {"LISTEN_PID=self", "LISTEN_FDS=1"}, notASocket, "descriptor 3"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const Ran ran = RunService({"--folder", site_.folder}, AsService(), c.environment, c.three);
        EXPECT_EQ(ran.status, 64) << ran.error;
        EXPECT_NE(ran.error.find(c.says), std::string::npos) << ran.error;
    }
    ::close(notASocket);

    // Handed over right, it serves on that socket.
    const int exe = OpenToRun();
    const pid_t pid = ::fork();
    if (pid == 0) {
        HandOver(listening);
        const std::optional<Ids> as = AsService();
        if (as && (::setgroups(0, nullptr) != 0 || ::setresgid(as->gid, as->gid, as->gid) != 0 ||
                   ::setresuid(as->uid, as->uid, as->uid) != 0))
            ::_exit(120);
        const std::string pidVar = "LISTEN_PID=" + std::to_string(::getpid());
        char* env[] = {const_cast<char*>(pidVar.c_str()), const_cast<char*>("LISTEN_FDS=1"),
                       nullptr};
        char* argv[] = {const_cast<char*>(VELUMAR_GUARD_PROGRAM), const_cast<char*>("--folder"),
                        const_cast<char*>(site_.folder.c_str()), nullptr};
        ::fexecve(exe, argv, env);
        ::_exit(121);
    }
    ::close(exe);
    ::close(listening);
    {
        LineClient client(path);
        EXPECT_EQ(client.Ask("hello 2"), "hello 2");
        EXPECT_EQ(client.Ask("list"), "tests Физика");
    }
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
}

TEST_F(Service, AStopKeepsEveryTestAndTheNextStartGoesOn)
{
    std::string onScreen;
    {
        const auto service = site_.Start(VELUMAR_GUARD_PROGRAM);
        ASSERT_TRUE(service->ready());
        LineClient client(site_.socket);
        ASSERT_EQ(client.Ask("hello 2"), "hello 2");
        ASSERT_EQ(client.Ask("open Физика"), "opened 30 4");
        std::string reply = client.Ask("begin Петров");
        for (int i = 0; i < 3; ++i)
            reply = client.Ask(guardtest::AnswerTo(reply, true));
        onScreen = reply.substr(reply.find(" 4 30 "));
        EXPECT_EQ(service->Stop(), 0);
        // The connection goes with the service.
        EXPECT_EQ(client.Ask("tick"), "");
        EXPECT_TRUE(client.closed());
    }
    // A stale socket is replaced at the next start.
    const auto service = site_.Start(VELUMAR_GUARD_PROGRAM);
    ASSERT_TRUE(service->ready());
    LineClient client(site_.socket);
    ASSERT_EQ(client.Ask("hello 2"), "hello 2");
    ASSERT_EQ(client.Ask("open Физика"), "opened 30 4");
    const std::string reply = client.Ask("begin Петров");
    EXPECT_EQ(reply.rfind("question" + onScreen, 0), 0u) << reply;
}

TEST_F(Service, WhatAProgramSentBeforeItDiedCounts)
{
    const auto service = site_.Start(VELUMAR_GUARD_PROGRAM);
    ASSERT_TRUE(service->ready());
    std::string first;
    {
        LineClient client(site_.socket);
        ASSERT_EQ(client.Ask("hello 2"), "hello 2");
        ASSERT_EQ(client.Ask("open Физика"), "opened 30 4");
        first = client.Ask("begin Петров");
        // Two answers sent, and the program gone before any reply.
        client.SendRaw(guardtest::AnswerTo(first, true) + "\nhint\n");
    }
    LineClient again(site_.socket);
    ASSERT_EQ(again.Ask("hello 2"), "hello 2");
    EXPECT_EQ(again.Ask("open Физика"), "opened 30 3");
    const std::string reply = again.Ask("begin Петров");
    EXPECT_EQ(reply.rfind("question 2 30 ", 0), 0u) << reply;
    EXPECT_NE(reply.find(" 1 3 Найден"), std::string::npos) << reply;  // one right, a hint gone
}

TEST_F(Service, BoundsOneConnectionAndOneAccount)
{
    const auto service = site_.Start(VELUMAR_GUARD_PROGRAM);
    ASSERT_TRUE(service->ready());
    {
        // A line without an end, longer than any request: refused, closed.
        LineClient client(site_.socket);
        ASSERT_EQ(client.Ask("hello 2"), "hello 2");
        client.SendRaw(std::string(5000, 'a'));
        EXPECT_EQ(client.ReadReplyLine().rfind("error protocol a%20line%20longer", 0), 0u);
        EXPECT_EQ(client.ReadReplyLine(), "");
        EXPECT_TRUE(client.closed());
    }
    // Requests sent ahead are answered one by one, in order.
    LineClient ahead(site_.socket);
    std::string burst = "hello 2\n";
    for (int i = 0; i < 200; ++i)
        burst += "list\n";
    ahead.SendRaw(burst);
    EXPECT_EQ(ahead.ReadReplyLine(), "hello 2");
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(ahead.ReadReplyLine(), "tests Физика") << i;

    // Eight connections of one account; the ninth is told why not.
    std::vector<std::unique_ptr<LineClient>> held;
    for (int i = 0; i < 7; ++i) {
        held.push_back(std::make_unique<LineClient>(site_.socket));
        ASSERT_EQ(held.back()->Ask("hello 2"), "hello 2") << i;
    }
    LineClient ninth(site_.socket);
    const std::string refusal = ninth.ReadReplyLine();
    EXPECT_EQ(refusal.rfind("error limit С%20этой%20учётной%20записи", 0), 0u) << refusal;
    EXPECT_EQ(ninth.ReadReplyLine(), "");
    // One gone, one more may come: its place is free within a round.
    held.pop_back();
    const auto closed = std::chrono::steady_clock::now();
    bool again = false;
    for (int i = 0;
         i < 100 && !again && std::chrono::steady_clock::now() - closed < std::chrono::seconds(1);
         ++i) {
        LineClient next(site_.socket);
        again = next.Ask("hello 2") == "hello 2";
        if (!again)  // the service may not have seen the close yet
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(again);
}

TEST(Window, NeverHangsOnAServiceThatTakesNoConnection)
{
    // A socket whose backlog is full and that nobody takes connections from:
    // the window gives up within seconds and says what to look at.
    guardtest::ScratchFolder scratch;
    const std::string path = scratch.path() + "/full";
    const int listening = ListeningSocket(path);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    std::vector<int> waiting;
    for (int i = 0; i < 1000; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const bool in =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        waiting.push_back(fd);
        if (!in)
            break;
    }
    const auto start = std::chrono::steady_clock::now();
    QString error;
    const auto session =
        velumar::RemoteSession::Start(QString::fromStdString(path), ::getuid(), &error);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(session, nullptr);
    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_NE(error.indexOf(QStringLiteral("systemctl status velumar-guard.socket")), -1)
        << error.toStdString();
    for (int fd : waiting)
        ::close(fd);
    ::close(listening);
}

}  // namespace
