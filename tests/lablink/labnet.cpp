/*
 * Builds a small network from kernel namespaces with the ip command and starts programs inside it.
 * A Network makes the database's namespace and bridge first, then joins the PCs to it one after
 * another, and stops building at the first command that fails. A Process takes the path of such a
 * namespace and forks a child that enters it, gives up root and becomes the program. Its pid_ is
 * shared by running, Kill9 and Stop: whichever reaps the child sets it to -1, so a later call
 * cannot signal a number the kernel has given to another process.
 */
#include "labnet.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace labnet {

int Run(const std::vector<std::string>& argv)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Standard output alone is silenced; the command's errors still reach the test's stderr.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait with EINTR; giving up then would leave the child unreaped
    // and its status unknown.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A command killed by a signal gives -1, as a failed fork does; one that could not be executed
    // gives 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BootRoot PackageRoot(const std::string& testsDir, const std::string& deb)
{
    BootRoot root;
    struct stat st {};
    if (::stat(deb.c_str(), &st) != 0) {
        root.skip = true;
        root.problem = "no package at " + deb + " (install.deb makes it)";
        return root;
    }
    const char* cache = std::getenv("VELUMAR_TEST_CACHE");
    const auto [out, status] =
        Output("bash '" + testsDir + "/install/boot_root.sh' '" +
               (cache ? cache : "/var/cache/velumar-tests") + "/boot' '" + deb + "'");
    if (status == 77) {
        root.skip = true;
        root.problem = "no debootstrap (scripts/deps test installs it)";
    } else if (status != 0) {
        root.problem = "no Debian root to boot";
    } else {
        // The path is the first line: for "/a/b\nmore" find gives 4 and "/a/b" is kept. Without a
        // newline find gives npos and the whole output stays.
        root.path = out.substr(0, out.find('\n'));
    }
    return root;
}

std::pair<std::string, int> Output(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        return {"", -1};
    char chunk[4096];
    // Bounds the reading at 100,000 chunks of 4096 bytes, about 400 MB, should a command not stop
    // printing.
    for (int i = 0; i < 100'000; ++i) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, p);
        if (n == 0)
            break;
        out.append(chunk, n);
    }
    const int status = ::pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

bool Network::Ip(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (Run(argv) == 0)
        return true;
    problem_ = "failed: ip";
    for (const std::string& a : args)
        problem_ += " " + a;
    return false;
}

Network::Network(int pcs, const std::string& prefix)
{
    // The pid in the names lets two runs with the same prefix exist side by side.
    const std::string tag = std::to_string(::getpid());
    db_ = prefix + "-db-" + tag;
    // The chain stops at the first failure, so problem_ names the command that broke it. The
    // namespace has to exist before "-n" can work in it.
    ok_ = Ip({"netns", "add", db_}) && Ip({"-n", db_, "link", "set", "lo", "up"}) &&
          Ip({"-n", db_, "link", "add", "br0", "type", "bridge"}) &&
          Ip({"-n", db_, "addr", "add", DatabaseAddress() + "/16", "dev", "br0"}) &&
          Ip({"-n", db_, "link", "set", "br0", "up"});
    for (int i = 0; ok_ && i < pcs; ++i) {
        const std::string pc = prefix + "-" + tag + "-" + std::to_string(i);
        // Recorded before anything is made, so the destructor also deletes a PC whose setup failed
        // halfway.
        pcs_.push_back(pc);
        const std::string peer = "pc" + std::to_string(i);
        ok_ =
            Ip({"netns", "add", pc}) && Ip({"-n", pc, "link", "set", "lo", "up"}) &&
            Ip({"-n", pc, "link", "add", "eth0", "type", "veth", "peer", "name", peer, "netns",
                db_}) &&
            Ip({"-n", db_, "link", "set", peer, "master", "br0", "up"}) &&
            Ip({"-n", pc, "addr", "add",
                "10.77." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200) + "/16",
                "dev", "eth0"}) &&
            Ip({"-n", pc, "link", "set", "eth0", "up"});
    }
}

// Failures are ignored, since a half-built network is torn down here too. A process still running
// in a namespace keeps it alive after its name is gone, so processes should be stopped first.
Network::~Network()
{
    for (const std::string& pc : pcs_)
        Run({"ip", "netns", "del", pc});
    Run({"ip", "netns", "del", db_});
}

// The PC's sockets stay open and see silence, not a reset. The interface keeps its IPv4 address
// while down, so Restore has only to raise it again. An index out of range throws from at().
bool Network::Cut(int i)
{
    return Ip({"-n", pcs_.at(i), "link", "set", "eth0", "down"});
}

bool Network::Restore(int i)
{
    return Ip({"-n", pcs_.at(i), "link", "set", "eth0", "up"});
}

Process::Process(const std::vector<std::string>& argv, const std::string& netns,
                 const std::string& hostname, uid_t uid, gid_t gid, const std::string& log)
{
    // By its descriptor: a build tree closed to the account still starts it.
    const int exe = ::open(argv.at(0).c_str(), O_RDONLY | O_CLOEXEC);
    pid_ = ::fork();
    // The parent returns at once, so a child that fails to start shows up later, as exit status
    // 126 or 127. After a failed fork pid_ is -1 and the other methods treat the process as gone.
    if (pid_ != 0) {
        ::close(exe);
        return;
    }
    // Opened while still root, so the account needs no right to the log's directory. Appending
    // keeps the output of earlier runs.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    // Dies with the test, whatever becomes of it.
    ::signal(SIGTERM, SIG_DFL);
    const int ns = ::open(netns.c_str(), O_RDONLY | O_CLOEXEC);
    // The order matters: setuid comes last because the steps before it need root, and the UTS
    // namespace is split off before sethostname, which would otherwise rename the whole machine.
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0 || ::unshare(CLONE_NEWUTS) != 0 ||
        ::sethostname(hostname.data(), hostname.size()) != 0 || ::setgroups(0, nullptr) != 0 ||
        ::setgid(gid) != 0 || ::setuid(uid) != 0) {
        std::fprintf(stderr, "cannot become the PC: %s\n", std::strerror(errno));
        ::_exit(126);
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A clean environment, but for the sanitizers' options of a sanitized run.
    std::vector<char*> environment;
    char lang[] = "LANG=C.UTF-8";
    environment.push_back(lang);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0 || entry.rfind("UBSAN_OPTIONS=", 0) == 0 ||
            entry.rfind("LSAN_OPTIONS=", 0) == 0)
            environment.push_back(*e);
    }
    environment.push_back(nullptr);
    ::fexecve(exe, args.data(), environment.data());
    ::_exit(127);
}

Process::~Process()
{
    if (pid_ > 0)
        Kill9();
}

bool Process::running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    // WNOHANG gives 0 while the child lives. Once it has ended, this call reaps it and drops its
    // status, so a Stop afterwards returns -1.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void Process::Kill9()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

int Process::Stop()
{
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Waits without a limit, so a program that ignores SIGTERM blocks the test here.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // Death by a signal is told apart as the shell does it: SIGTERM, 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace labnet
