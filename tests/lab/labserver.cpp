/*
 * Builds a disposable PostgreSQL cluster and runs its postmaster as a direct child process.
 * Construction runs Init, which prepares account, folder, certificate, cluster and configuration,
 * and then Start, which repeats Spawn and WaitReady until the server answers. Commands that must
 * finish go through RunAs, while the server itself is forked by Spawn and tracked in pid_, where a
 * value above zero means a child not yet reaped. Port and data folder are fixed in Init, so Start
 * after Kill9 or Stop brings back the same cluster on the same port. Failures land in problem_,
 * often with the tail of a log.
 */
#include "labserver.h"

#include <libpq-fe.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef VELUMAR_PG_BINDIR
#define VELUMAR_PG_BINDIR "/usr/lib/postgresql/15/bin"
#endif

namespace labtest {

namespace {

const char kAccount[] = "velumar-labdb";

void Pause(int ms)
{
    ::usleep(static_cast<useconds_t>(ms) * 1000);
}

// The account the server runs as: the throwaway one, made when missing, when
// the tests run as root (initdb refuses root); the tests' own otherwise.
bool TakeAccount(uid_t* uid, gid_t* gid, std::string* problem)
{
    // Without root there is no way to switch accounts, so the current ids are returned and Become
    // later has nothing to do.
    if (::geteuid() != 0) {
        *uid = ::geteuid();
        *gid = ::getegid();
        return true;
    }
    // Tests running at once may all make it: whoever loses sees it made.
    for (int i = 0; i < 20; ++i) {
        // The lookup comes first in each round, so an account made by the previous round's
        // useradd, or by another process, is picked up here.
        if (const passwd* pw = ::getpwnam(kAccount)) {
            *uid = pw->pw_uid;
            *gid = pw->pw_gid;
            return true;
        }
        const std::string cmd = std::string(
                                    "useradd --system --user-group --no-create-home "
                                    "--home-dir /nonexistent --shell /usr/sbin/nologin ") +
                                kAccount + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            Pause(100);
    }
    *problem = std::string("cannot make the account ") + kAccount;
    return false;
}

// Binding to port 0 makes the kernel choose an unused port, which getsockname then reads back.
// Returns 0 when any step fails.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool Become(uid_t uid, gid_t gid)
{
    if (::geteuid() != 0)
        return true;
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. Setting real, effective and saved ids together leaves no way back to root.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
}

// Does not return: the process image is replaced, or the child exits with 127. args[0] must be a
// full path, because execve does not search PATH.
void ExecArgs(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    // The pointers borrow the strings' own storage, so args must stay unchanged until execve; the
    // closing null marks the end of the list.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    char lang[] = "LC_ALL=C.UTF-8";
    // A fixed environment keeps the caller's variables, such as PGDATA or a locale, from changing
    // how the tools behave.
    char* env[] = {path, lang, nullptr};
    ::execve(argv[0], argv.data(), env);
    ::_exit(127);
}

// Runs `args` as the account, its output to `log`; the exit status.
int RunAs(uid_t uid, gid_t gid, const std::vector<std::string>& args, const std::string& log)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Opened before Become, so the log is opened with the caller's rights. dup2 copies lose
        // the close-on-exec flag, so only descriptors 1 and 2 of this file reach the program.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::umask(077);
        if (!Become(uid, gid))
            ::_exit(126);
        ExecArgs(args);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal maps above 128, so SIGKILL (9) gives 137; 126 means the account change
    // failed and 127 that the program could not be executed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Bin(const char* name)
{
    return std::string(VELUMAR_PG_BINDIR) + "/" + name;
}

// Keeps the last 2000 bytes, where the final error usually stands; a file that cannot be opened
// gives an empty string.
std::string Tail(const std::string& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace

// Setup failures are reported through problem_ rather than thrown, so callers must check problem()
// before using the server.
LabServer::LabServer(LabServerOptions options) : options_(std::move(options))
{
    if (Init())
        Start();
}

LabServer::~LabServer()
{
    if (pid_ > 0) {
        // Immediate shutdown: nothing here needs keeping.
        ::kill(pid_, SIGQUIT);
        // Waits up to 100 times 50 ms, about 5 seconds, before resorting to SIGKILL. The server
        // has to be gone before its folder is removed below.
        for (int i = 0; i < 100 && pid_ > 0; ++i) {
            Reap();
            if (pid_ > 0)
                Pause(50);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool LabServer::Init()
{
    if (!TakeAccount(&uid_, &gid_, &problem_))
        return false;
    char name[] = "/tmp/velumar-labdb-XXXXXX";
    if (!::mkdtemp(name)) {
        problem_ = "mkdtemp failed";
        return false;
    }
    folder_ = name;
    // Open to read, so that clients of other accounts can read the certificate;
    // the data and the socket have folders of their own, closed.
    if (::chmod(name, 0755) != 0 || ::chown(name, uid_, gid_) != 0) {
        problem_ = "cannot hand the folder to the server's account";
        return false;
    }
    const std::string log = folder_ + "/setup.log";
    std::string names = "DNS:localhost";
    for (const std::string& a : options_.listen)
        names += ",IP:" + a;
    // Running as the account under RunAs's umask of 077 leaves the key owned by the server's
    // account and closed to others, as PostgreSQL demands. Only the certificate is opened up
    // afterwards.
    if (RunAs(uid_, gid_,
              {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
               "ec_paramgen_curve:prime256v1", "-nodes", "-days", "7", "-subj", "/CN=localhost",
               "-addext", "subjectAltName=" + names, "-keyout", folder_ + "/server.key", "-out",
               folder_ + "/server.crt"},
              log) != 0 ||
        ::chmod((folder_ + "/server.crt").c_str(), 0644) != 0) {
        problem_ = "openssl failed: " + Tail(log);
        return false;
    }
    if (RunAs(uid_, gid_,
              {Bin("initdb"), "-D", folder_ + "/data", "-U", "postgres", "-A", "trust", "-E",
               "UTF8", "--locale=C.UTF-8", "--no-sync"},
              log) != 0) {
        problem_ = "initdb failed: " + Tail(log);
        return false;
    }
    if (::mkdir((folder_ + "/socket").c_str(), 0700) != 0 ||
        ::chown((folder_ + "/socket").c_str(), uid_, gid_) != 0) {
        problem_ = "cannot make the socket's folder";
        return false;
    }
    port_ = FreePort();
    std::string listen;
    // Joins the addresses with commas; an empty list yields an empty listen_addresses, which turns
    // TCP off and leaves the unix socket.
    for (const std::string& a : options_.listen)
        listen += (listen.empty() ? "" : ",") + a;
    {
        // Appended after initdb's settings, because the last value given for a setting wins. Both
        // files exist already, so writing them as root keeps the account as owner, and the block
        // closes them before the server starts.
        std::ofstream conf(folder_ + "/data/postgresql.conf", std::ios::app);
        conf << "listen_addresses = '" << listen << "'\n"
             << "port = " << port_ << "\n"
             << "unix_socket_directories = '" << folder_ << "/socket'\n"
             << "ssl = on\n"
             << "ssl_cert_file = '" << folder_ << "/server.crt'\n"
             << "ssl_key_file = '" << folder_ << "/server.key'\n"
             << "password_encryption = 'scram-sha-256'\n"
             // A throwaway cluster: speed over durability across power cuts.
             << "fsync = off\nfull_page_writes = off\n"
             << "max_connections = 150\nshared_buffers = 32MB\n"
             << "log_min_messages = warning\n";
        std::ofstream hba(folder_ + "/data/pg_hba.conf", std::ios::trunc);
        for (const std::string& line : options_.hba)
            hba << line << "\n";
        // The first matching line decides, so the options' lines above can override these. TCP
        // without TLS skips the hostssl lines and falls to reject; the local line is what lets
        // adminConninfo in without a password.
        hba << "local all all trust\n"
            << "hostssl all all 0.0.0.0/0 scram-sha-256\n"
            << "hostssl all all ::/0 scram-sha-256\n"
            << "host all all 0.0.0.0/0 reject\n"
            << "host all all ::/0 reject\n";
        if (!conf || !hba) {
            problem_ = "cannot write the configuration";
            return false;
        }
    }
    return true;
}

// True means only that the fork worked; a child that fails later shows up as an exit, which
// WaitReady notices through Reap.
bool LabServer::Spawn()
{
    // Taken before the fork so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = ::getpid();
    const std::string log = folder_ + "/server.log";
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        // Joining a network namespace needs privileges, so it has to come before Become. The unix
        // socket is reached by its path, so adminConninfo still works from outside the namespace.
        if (!options_.netns.empty()) {
            const int ns = ::open(options_.netns.c_str(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0)
                ::_exit(125);
        }
        ::umask(077);
        if (!Become(uid_, gid_))
            ::_exit(126);
        // After the change of account, which clears it: the server dies with
        // the tests (an immediate shutdown, its backends with it).
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        // If the parent died before prctl took effect, no signal would ever come; a changed parent
        // id reveals that case. The kernel ties the signal to the thread that forked, so the
        // thread calling Start must outlive the server.
        if (::getppid() != parent)
            ::_exit(0);
        ExecArgs({Bin("postgres"), "-D", folder_ + "/data"});
    }
    pid_ = pid;
    return true;
}

// Collects the child without blocking if it has exited. Resetting pid_ matters because the system
// may reuse the number, and a later kill would then hit a stranger.
void LabServer::Reap()
{
    if (pid_ <= 0)
        return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_)
        pid_ = -1;
}

// Polls for about 15 seconds (300 times 50 ms) plus the time of the pings. On false, pid_ tells
// the cases apart: -1 when the server exited, still positive when it ran but did not answer.
bool LabServer::WaitReady()
{
    const std::string info = adminConninfo("postgres");
    for (int i = 0; i < 300; ++i) {
        Reap();
        if (pid_ <= 0)
            return false;
        if (PQping(info.c_str()) == PQPING_OK)
            return true;
        Pause(50);
    }
    return false;
}

bool LabServer::Start()
{
    // An empty folder_ means Init got no further than the account or the folder, so there is
    // nothing to run.
    if (folder_.empty() || (!problem_.empty() && pid_ > 0))
        return false;
    if (pid_ > 0)
        return true;
    // After a kill -9 the old server's backends may hold its shared memory a
    // moment: a start refused for it is tried again.
    for (int i = 0; i < 20; ++i) {
        if (!Spawn()) {
            problem_ = "fork failed";
            return false;
        }
        if (WaitReady()) {
            problem_.clear();
            return true;
        }
        // Still alive after the timeout: it must be killed and reaped before the next Spawn
        // overwrites pid_ and tries the same port and data folder.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        Pause(250);
    }
    problem_ = "the server did not start: " + Tail(folder_ + "/server.log");
    return false;
}

// The blocking wait means the postmaster is gone on return. The data folder stays as it was, so
// the next Start goes through crash recovery.
void LabServer::Kill9()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool LabServer::Stop()
{
    if (pid_ <= 0)
        return true;
    // pg_ctl refuses to run as root, hence RunAs. It waits up to 30 seconds for the shutdown, but
    // the postmaster is this process's child, so the loop below still has to reap it.
    const int status =
        RunAs(uid_, gid_,
              {Bin("pg_ctl"), "stop", "-D", folder_ + "/data", "-m", "fast", "-w", "-t", "30"},
              folder_ + "/setup.log");
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
        Reap();
        if (pid_ > 0)
            Pause(50);
    }
    return status == 0 && pid_ <= 0;
}

std::string LabServer::adminConninfo(const std::string& dbname) const
{
    // A host beginning with a slash is taken by libpq as a socket directory; the port then selects
    // the socket file inside it.
    return "host=" + folder_ + "/socket port=" + std::to_string(port_) +
           " user=postgres dbname=" + dbname;
}

std::string LabServer::tcpConninfo(const std::string& user, const std::string& password,
                                   const std::string& dbname, const std::string& host) const
{
    // Values go in unquoted, so they must be free of spaces, quotes and backslashes. The host must
    // be localhost or one of the listening addresses for verification to succeed.
    return "host=" + host + " port=" + std::to_string(port_) + " user=" + user +
           " password=" + password + " dbname=" + dbname +
           " sslmode=verify-full sslrootcert=" + certificate();
}

}  // namespace labtest
