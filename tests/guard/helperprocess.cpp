/*
 * Forks a program with pipes on its stdin and stdout, optionally under other ids, and trades
 * newline-ended lines with it; a process runner, /proc readers and sample data for tests sit
 * alongside. Requests go out through SendRaw, and ReadReplyLine collects the answers in a buffer
 * that outlives the call. Finish closes the input, reaps the child and keeps its status, which the
 * destructor checks to decide whether there is still a child to kill.
 */
#include "helperprocess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace guardtest {

namespace {

bool TakeIds(const Ids& as)
{
    const gid_t extra[] = {as.extraGroup};
    // The order matters: once the uid is no longer root, the process may not change its groups or
    // gid. With extraGroup 0 the count is 0, which drops every inherited supplementary group.
    return ::setgroups(as.extraGroup != 0 ? 1 : 0, extra) == 0 &&
           ::setresgid(as.gid, as.gid, as.gid) == 0 && ::setresuid(as.uid, as.uid, as.uid) == 0;
}

constexpr int kReplyWaitMs = 10'000;

}  // namespace

HelperProcess::HelperProcess(const std::string& program, const std::vector<std::string>& args,
                             std::optional<Ids> as, int keepFd)
{
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the helper. If it inherited in[1], it
    // would hold its own input open and never see the end of it. The dup2 copies on 0 and 1 don't
    // carry the flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        std::abort();
    std::vector<std::string> argv_storage{program};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    // These pointers lead into argv_storage, so it must not grow from here on.
    std::vector<char*> argv;
    for (std::string& a : argv_storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (keepFd >= 0)
            ::fcntl(keepFd, F_SETFD, 0);
        if (as && !TakeIds(*as))
            ::_exit(120);
        ::execv(program.c_str(), argv.data());
        ::_exit(121);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
}

HelperProcess::~HelperProcess()
{
    // A status of 0 or more means the child was reaped and its pid may belong to another process.
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        Finish();
    }
    if (to_ >= 0)
        ::close(to_);
    if (from_ >= 0)
        ::close(from_);
}

void HelperProcess::SendRaw(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(to_, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;  // the helper has gone; the next read says so
        done += static_cast<std::size_t>(n);
    }
}

std::string HelperProcess::ReadReplyLine()
{
    char buf[65536];
    for (;;) {
        // Bytes past the newline wait for the next call: "a\nb" returns "a" and leaves "b" in
        // pending_.
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        pollfd p{from_, POLLIN, 0};
        // The wait starts afresh for each chunk, and a timeout sets closed_ just as end of input
        // does.
        if (::poll(&p, 1, kReplyWaitMs) <= 0) {
            closed_ = true;
            return std::string();
        }
        const ssize_t n = ::read(from_, buf, sizeof buf);
        if (n <= 0) {
            closed_ = true;
            return std::string();
        }
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string HelperProcess::Ask(const std::string& line)
{
    SendRaw(line + '\n');
    return ReadReplyLine();
}

void HelperProcess::CloseInput()
{
    if (to_ >= 0) {
        ::close(to_);
        to_ = -1;
    }
}

int HelperProcess::Finish()
{
    if (status_ >= 0)
        return status_;
    CloseInput();
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    // Death by SIGKILL (9) gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

int RunAs(Ids as, const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!TakeIds(as))
            ::_exit(255);
        ::_exit(body() & 0xFF);
    }
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    // 255 marks ids not taken, so a body returning 255 also yields -1, as does death by a signal.
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) == 255)
        return -1;
    return WEXITSTATUS(raw);
}

std::string ProcStatus(pid_t pid, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    for (int i = 0; i < 200 && std::getline(in, line); ++i) {
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    }
    return std::string();
}

std::vector<int> OpenDescriptors(pid_t pid)
{
    std::vector<int> fds;
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return fds;
    for (int i = 0; i < 10'000; ++i) {
        const dirent* e = ::readdir(dir);
        if (!e)
            break;
        // Skips "." and "..".
        if (e->d_name[0] != '.')
            fds.push_back(std::atoi(e->d_name));
    }
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}

}  // namespace guardtest

namespace guardtest {

std::string SampleTest(int questions)
{
    std::string out;
    for (int k = 1; k <= questions; ++k) {
        out += "Вопрос " + std::to_string(k) + "\r\n";
        for (int a = 1; a <= 4; ++a)
            out += "Ответ " + std::to_string(a) + "\r\n";
        // Question 3 gets 4 and question 4 wraps to 1; SampleKey repeats this formula and must
        // change with it.
        out += std::to_string(k % 4 + 1) + " (ключ " + std::to_string(k) + ")\r\n";
    }
    return out;
}

int SampleKey(const std::string& text)
{
    const std::string prefix = "Вопрос ";
    if (text.rfind(prefix, 0) != 0)
        return 0;
    return std::atoi(text.c_str() + prefix.size()) % 4 + 1;
}

ScratchFolder::ScratchFolder()
{
    // mkdtemp fills in the X's in place, hence a writable array.
    char name[] = "/tmp/velumar-guard-XXXXXX";
    if (::mkdtemp(name) == nullptr)
        std::abort();
    path_ = name;
}

ScratchFolder::~ScratchFolder()
{
    [[maybe_unused]] const int status = std::system(("rm -rf '" + path_ + "'").c_str());
}

void WriteFile(const std::string& path, const std::string& bytes, unsigned mode)
{
    ::unlink(path.c_str());
    // O_EXCL refuses an existing name, links included; fchmod then sets the mode regardless of
    // umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    ::fchmod(fd, mode);
    ::close(fd);
}

}  // namespace guardtest
