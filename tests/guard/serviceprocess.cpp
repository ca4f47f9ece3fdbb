/*
 * Gives the guard tests a throwaway class folder, the service program running on it as a child
 * process, and clients that speak its line protocol over a Unix socket. A ServiceSite prepares the
 * folder and starts a ServiceProcess, which counts as ready once its socket takes a connection; a
 * LineClient then sends requests and splits the replies into lines. The sample tests follow one
 * rule for their keys, so a right or wrong answer can be worked out from the question's text
 * alone. Other helpers fork children under a chosen account, and the flooding functions ask a
 * going callback whether to carry on, as the body of a Background is expected to. Processes kept
 * in objects are ended and reaped by their destructors.
 */
#include "serviceprocess.h"

#include "protocol.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace guardtest {

namespace {

// The order matters: groups first, then the group id, the user id last, because a process that has
// given up root may no longer change its groups. Real, effective and saved ids are all set, so
// there is no way back. An extraGroup of 0 means none, and the list is then emptied.
bool TakeIds(const Ids& as)
{
    const gid_t extra[] = {as.extraGroup};
    return ::setgroups(as.extraGroup != 0 ? 1 : 0, extra) == 0 &&
           ::setresgid(as.gid, as.gid, as.gid) == 0 && ::setresuid(as.uid, as.uid, as.uid) == 0;
}

// Returns a connected descriptor that the caller closes, or -1 for any failure.
int ConnectTo(const std::string& socket)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the closing zero byte, which the zeroed structure supplies; a
    // longer one is refused rather than cut to some other path.
    if (socket.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, socket.data(), socket.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Folds both ways of ending into one number: an exit code stays as it is, a signal becomes 128
// plus its number, so SIGKILL (9) gives 137. The result is never negative, which lets a negative
// status_ stand for a service not yet seen to end.
int StatusOf(int raw)
{
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace

// Returns when the service takes connections, has died, or has not come up after 200 tries about
// 20 ms apart, roughly four seconds. Only the first leaves ready_ true.
ServiceProcess::ServiceProcess(const std::string& program, const std::string& socket,
                               const std::string& folder, std::optional<Ids> as)
{
    // The argument and environment arrays are built before the fork. They point into these
    // strings, which therefore must not change or go away before the child has used them.
    std::vector<std::string> args{program, "--socket", socket, "--folder", folder};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The build tree may lie in a folder closed to the service's account (a
    // clone in a mktemp -d folder): the program is opened here and run by
    // its descriptor, and the sanitizers' suppressions, which lie there too,
    // are not asked for (the service loads none of the libraries they name).
    const int exe = ::open(program.c_str(), O_PATH | O_CLOEXEC);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        // Only a start under another account drops the variable; otherwise the environment is
        // passed on whole.
        if (!as || std::strncmp(*e, "LSAN_OPTIONS=", 13) != 0)
            environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        // A process group of its own: a Ctrl+C of the test run is not its.
        ::setpgid(0, 0);
        // The ids are taken before the death signal is set, since Linux clears that setting when a
        // process changes its effective ids. Exit code 120 tells of ids that could not be taken,
        // 121 of a program that could not be run.
        if (as && !TakeIds(*as))
            ::_exit(120);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test run that dies takes it along
        ::fexecve(exe, argv.data(), envp.data());
        ::_exit(121);
    }
    if (exe >= 0)
        ::close(exe);
    // Up once the socket takes a connection; a service that died says so.
    for (int i = 0; i < 200 && !ready_; ++i) {
        int raw = 0;
        // Checked before each connection attempt, so a service that refuses to start ends the wait
        // at once and its exit code is kept for the test.
        if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
            status_ = StatusOf(raw);
            return;
        }
        const int fd = ConnectTo(socket);
        if (fd >= 0) {
            ::close(fd);
            // The trial connection is closed again straight away; the service gets this one before
            // the first that the test itself makes.
            ready_ = true;
        } else {
            ::usleep(20'000);
        }
    }
}

ServiceProcess::~ServiceProcess()
{
    // Without a child there is nothing to stop, and the check on pid_ matters: a kill with -1
    // would go to every process this one may signal.
    if (status_ < 0 && pid_ > 0)
        Stop();
}

// Looks every 10 ms without blocking, so a service that hangs cannot hang the test. A negative
// result means it is still running after waitMs. Once the status is known it is returned from
// memory, as a child can be reaped only once.
int ServiceProcess::Wait(int waitMs)
{
    for (int i = 0; i <= waitMs / 10 && status_ < 0; ++i) {
        int raw = 0;
        const pid_t got = ::waitpid(pid_, &raw, WNOHANG);
        if (got == pid_)
            status_ = StatusOf(raw);
        else
            ::usleep(10'000);
    }
    return status_;
}

int ServiceProcess::Stop()
{
    // After the child has been reaped its number may belong to another process, so no signal is
    // sent then.
    if (status_ >= 0)
        return status_;
    ::kill(pid_, SIGTERM);
    // A service that ignores SIGTERM for about ten seconds is killed, and the status is then 137
    // instead of its own exit code. A test that expects 0 thus notices the hang.
    if (Wait(10'000) < 0) {
        ::kill(pid_, SIGKILL);
        Wait(10'000);
    }
    return status_;
}

LineClient::LineClient(const std::string& socket) : fd_(ConnectTo(socket)) {}

// Connects as another account without changing this process's own ids. A forked child takes the
// ids, connects and hands the descriptor back over a socket pair. The kernel notes the peer's
// account at the moment of connecting, so the service sees `as` although the parent does the
// talking.
LineClient::LineClient(const std::string& socket, Ids as)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pair[0]);
        const int fd = TakeIds(as) ? ConnectTo(socket) : -1;
        // A descriptor travels on a stream socket only together with at least one byte of data.
        // The byte also carries the verdict: 1 with a descriptor attached, 0 when the ids or the
        // connection failed.
        char byte = fd >= 0 ? 1 : 0;
        iovec io{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        if (fd >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
        }
        ::_exit(::sendmsg(pair[1], &message, 0) == 1 ? 0 : 1);
    }
    ::close(pair[1]);
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_CMSG_CLOEXEC keeps the received descriptor out of programs started later, which would
    // otherwise hold the connection open after Close.
    if (::recvmsg(pair[0], &message, MSG_CMSG_CLOEXEC) == 1 && byte == 1) {
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (header && header->cmsg_type == SCM_RIGHTS)
            std::memcpy(&fd_, CMSG_DATA(header), sizeof fd_);
    }
    ::close(pair[0]);
    int raw = 0;
    // The child is reaped here whatever it sent; a signal that interrupts the wait only makes it
    // start over.
    while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }
}

LineClient::~LineClient()
{
    Close();
}

void LineClient::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Marks the client as closed, so a second Close, or the destructor after it, does not close a
    // number that has since been given to something else.
    fd_ = -1;
}

// Sends the bytes as they are, with no line end added, so a test can send half a line or several
// at once.
void LineClient::SendRaw(const std::string& bytes)
{
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // One send may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns writing
        // to a gone service into an error instead of a SIGPIPE that would end the test run.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;  // the service has gone; the next read says so
        done += static_cast<std::size_t>(n);
    }
}

// Returns one line without its line end. An empty string can be an empty line or the end of
// reading; closed() tells them apart, and it becomes true on a timeout as well as on a closed
// connection. waitMs bounds each wait for data, not the whole line.
std::string LineClient::ReadReplyLine(int waitMs)
{
    char buf[65536];
    for (int reads = 0; reads < 10'000; ++reads) {
        // What is already held is searched before waiting for more: one recv may bring "a\nb\n",
        // and the second line must come out at the next call even if the service sends nothing
        // further.
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || ::poll(&p, 1, waitMs) <= 0)
            break;
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
    closed_ = true;
    return std::string();
}

// Takes the next line to arrive as the reply, so it pairs up only if the replies to earlier
// SendRaw calls have been read.
std::string LineClient::Ask(const std::string& line)
{
    SendRaw(line + '\n');
    return ReadReplyLine();
}

// Starts a separate program that is to hold the file, and waits up to ten seconds for it to write
// "locked" on its standard output. Anything else, an early end included, leaves held_ false.
HeldFile::HeldFile(const std::string& holder, const std::string& path)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::execl(holder.c_str(), holder.c_str(), path.c_str(), static_cast<char*>(nullptr));
        ::_exit(121);
    }
    ::close(out[1]);
    char line[8] = {};
    pollfd p{out[0], POLLIN, 0};
    // Reads exactly the seven bytes of "locked" and its line end; the eighth byte of the zeroed
    // array closes the string.
    held_ = ::poll(&p, 1, 10'000) == 1 && ::read(out[0], line, 7) == 7 &&
            std::string(line) == "locked\n";
    ::close(out[0]);
}

HeldFile::~HeldFile()
{
    Release();
}

void HeldFile::Release()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int raw = 0;
    // The kernel closes a dead process's files before it can be reaped, so after this wait the
    // holder has nothing open any more.
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

// Runs body in a forked child, so whatever it changes in memory is lost and only the low eight
// bits of its result come back: 256 would read as 0. 255 is reserved for ids that could not be
// taken and, like death by a signal, gives -1.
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
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) == 255)
        return -1;
    return WEXITSTATUS(raw);
}

// The parent keeps the writing end of a pipe and never writes to it: closing it is the signal to
// stop. The body has to ask going() often, since nothing here interrupts it, and boundMs limits it
// only through that question.
Background::Background(Ids as, std::function<void(const std::function<bool()>& going)> body,
                       int boundMs)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        // Nothing of the test's kept open, the other children's pipes least
        // of all: each must see its own close.
        for (int fd = 3; fd < 1024; ++fd) {
            // The child's own copy of the writing end is closed here too; with it open, the pipe
            // would never report that the parent has closed its end.
            if (fd != pipe[0])
                ::close(fd);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (!TakeIds(as))
            ::_exit(120);
        timespec start{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        const auto going = [&] {
            pollfd p{pipe[0], POLLIN, 0};
            // A closed pipe makes poll return at once with a hang-up, which also happens when the
            // test process has died.
            if (::poll(&p, 1, 0) != 0)
                return false;  // told to stop, or the test has gone
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            // The nanosecond part may be negative and still add up: from 1.9 s to 3.1 s it is 2000
            // - 800 = 1200 ms.
            return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000 <
                   boundMs;
        };
        body(going);
        ::_exit(0);
    }
    ::close(pipe[0]);
    told_ = pipe[1];
}

Background::~Background()
{
    Stop();
}

// Tells the child to end and waits until it has. A second call finds told_ and pid_ at -1 and does
// nothing.
void Background::Stop()
{
    if (told_ >= 0)
        ::close(told_);
    told_ = -1;
    Wait();
}

// Waits without telling the child to stop, for a body that ends by itself or by its time bound.
void Background::Wait()
{
    if (pid_ <= 0)
        return;
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

void AnswerAsFastAsItCan(const std::string& socket, const std::function<bool()>& going,
                         const std::string& test)
{
    // A test after another, for as long as the service lets it begin one.
    for (int tests = 0; tests < 20 && going(); ++tests) {
        LineClient c(socket);
        c.Ask("hello 2");
        c.Ask("open " + test);
        if (c.Ask("begin Быстров").rfind("question ", 0) != 0)
            break;
        // Sixteen answers go out ahead, and each reply read below is followed by one more, so the
        // service has requests waiting without a pause for the round trip.
        for (int i = 0; i < 16; ++i)
            c.SendRaw("answer 0\n");
        for (int i = 0; i < 1'000'000 && going() && !c.closed(); ++i) {
            const std::string reply = c.ReadReplyLine();
            // A reply to an answer that no longer says running means the test has ended, and a new
            // connection begins the next one.
            if (reply.rfind("answered ", 0) == 0 && reply.find(" running ") == std::string::npos)
                break;  // over: the next one
            c.SendRaw("answer 0\n");
        }
    }
    // Then whatever it may still send.
    LineClient c(socket);
    // On this connection no test is opened; the answers go on one at a time until the time is up
    // or the connection ends.
    c.Ask("hello 2");
    for (int i = 0; i < 10'000'000 && going() && !c.closed(); ++i)
        c.Ask("answer 0");
}

void FloodLines(const std::string& socket, const std::function<bool()>& going)
{
    LineClient c(socket);
    c.Ask("hello 2");
    ::fcntl(c.fd(), F_SETFL, O_NONBLOCK);
    std::string burst;
    for (int k = 0; k < 256; ++k)
        burst += "list\n";
    char sink[65536];
    for (int round = 0; round < 10'000'000 && going(); ++round) {
        // Both directions are watched, because replies left unread would fill the buffers and
        // stall the flood. The 100 ms limit makes sure going() is asked again even when nothing
        // moves.
        pollfd p{c.fd(), POLLIN | POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        if ((p.revents & (POLLHUP | POLLERR)) != 0)
            return;
        if ((p.revents & POLLIN) != 0 && ::recv(c.fd(), sink, sizeof sink, 0) == 0)
            return;
        if ((p.revents & POLLOUT) != 0)
            ::send(c.fd(), burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

// Opens and drops connections without sending anything. The sockets do not block, so a full
// backlog fails at once instead of holding up the loop, and failures are ignored.
void FloodConnects(const std::string& socket, const std::function<bool()>& going)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    for (int k = 0; k < 100'000'000 && going(); ++k) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(fd);
    }
}

// The line reads like "VmHWM: 5120 kB"; atol skips the blanks and stops after the number, giving
// 5120. Without such a line the result is 0.
long PeakMemoryKiB(pid_t pid)
{
    return std::atol(ProcStatus(pid, "VmHWM:").c_str());
}

long CpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    std::getline(in, all);
    // Past the command's name, which may hold blanks: state is field 3.
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // Fields 14 and 15 are the time spent in user and in kernel mode, in clock ticks. At 100 ticks
    // a second, 20 and 5 of them make 250 ms.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::atol(field.c_str());
    }
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

std::string SampleTest(int questions)
{
    std::string out;
    for (int k = 1; k <= questions; ++k) {
        out += "Вопрос " + std::to_string(k) + "\r\n";
        for (int a = 1; a <= 4; ++a)
            out += "Ответ " + std::to_string(a) + "\r\n";
        // Each question takes six lines: its text, four answers and the key. The key is k % 4 + 1,
        // so questions 1, 2, 3 and 4 have the keys 2, 3, 4 and 1.
        out += std::to_string(k % 4 + 1) + " (ключ " + std::to_string(k) + ")\r\n";
    }
    return out;
}

// Works the key out from the question's number, by the rule SampleTest writes it with; the two
// must change together. "Вопрос 7" gives 7 % 4 + 1 = 4, and 0 means the text is not a sample
// question.
int SampleKey(const std::string& text)
{
    const std::string prefix = "Вопрос ";
    if (text.rfind(prefix, 0) != 0)
        return 0;
    return std::atoi(text.c_str() + prefix.size()) % 4 + 1;
}

// Takes the question from a reply to begin or to an answer and builds the next request, counting
// answers from 0: key 4 gives "answer 3" when right and "answer 0" when wrong. Any reply without a
// sample question gives an empty string.
std::string AnswerTo(const std::string& reply, bool right)
{
    namespace g = velumar::guard;
    const auto parsed = g::ReadReply(reply);
    const auto* r = std::get_if<g::Reply>(&parsed);
    if (!r)
        return std::string();
    std::string text;
    if (const auto* q = std::get_if<g::QuestionReply>(r))
        text = q->question.text;
    else if (const auto* a = std::get_if<g::AnsweredReply>(r))
        text = a->next.text;
    const int key = SampleKey(text);
    if (key == 0)
        return std::string();
    return "answer " + std::to_string(right ? key - 1 : key % 4);
}

ScratchFolder::ScratchFolder()
{
    char name[] = "/tmp/velumar-guard-XXXXXX";
    if (::mkdtemp(name) == nullptr)
        std::abort();
    path_ = name;
    // Every account the tests take must reach what lies inside.
    ::chmod(name, 0755);
}

ScratchFolder::~ScratchFolder()
{
    [[maybe_unused]] const int status = std::system(("rm -rf '" + path_ + "'").c_str());
}

// As root the service gets an account of its own; otherwise it shares the test's, and the chown
// calls change nothing. The paths are built from scratch, and members are set in the order they
// are declared, so scratch has to come before them.
ServiceSite::ServiceSite()
    : asRoot(::geteuid() == 0),
      service(asRoot ? kServiceAccount : Ids{::getuid(), ::getgid()}),
      folder(scratch.path() + "/class"),
      socket(scratch.path() + "/run/socket")
{
    const std::string run = scratch.path() + "/run";
    // The folder's final mode is set by chmod, which the umask does not touch as it does mkdir's.
    // 02770 shuts out other accounts and gives new files the folder's group.
    if (::mkdir(folder.c_str(), 0700) != 0 || ::mkdir(run.c_str(), 0755) != 0 ||
        ::chown(folder.c_str(), service.uid, service.gid) != 0 ||
        ::chown(run.c_str(), service.uid, service.gid) != 0 || ::chmod(folder.c_str(), 02770) != 0)
        std::abort();
}

void ServiceSite::Put(const std::string& name, const std::string& bytes, unsigned mode) const
{
    WriteFile(In(name), bytes, mode);
    if (::chown(In(name).c_str(), service.uid, service.gid) != 0)
        std::abort();
}

// Another start uses the same folder and socket path, so a test can stop the service and see what
// the next one finds.
std::unique_ptr<ServiceProcess> ServiceSite::Start(const std::string& program) const
{
    return std::make_unique<ServiceProcess>(program, socket, folder,
                                            asRoot ? std::optional<Ids>(service) : std::nullopt);
}

void WriteFile(const std::string& path, const std::string& bytes, unsigned mode)
{
    ::unlink(path.c_str());
    // The old file is removed and a new one made, so neither its mode nor its owner carries over.
    // The wanted mode is set only after the bytes are written, so even a read-only file can be
    // filled.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    ::fchmod(fd, mode);
    ::close(fd);
}

// A missing file gives an empty string, just as an empty one does.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns the rest of the first line that starts with key, leading blanks included. Give the key
// with its colon, or a longer name with the same beginning may match first.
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

}  // namespace guardtest
