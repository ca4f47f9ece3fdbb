/*
 * Runs the results-log code in forked children, so that a test can change identity, hang or crash
 * without harm to the process running the tests. RunInChild() carries a child's report back
 * through a pipe under a deadline; AppendInChild() puts a handicap and one append into such a
 * child and decodes the outcome. LockHolder keeps another child alive that owns a file lock until
 * its pipe is closed. Become() and DropRootIfAny() give up root for good, so they belong in a
 * child.
 */
#include "logwriter.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace faults {

namespace {

constexpr uid_t kNobody = 65534;

// write() may take only part of the data, for instance when a pipe is full, so the rest is offered
// again from where it stopped. A signal only causes a retry; a result of zero counts as failure,
// which keeps the loop from spinning.
bool WriteFully(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

int WaitChild(int pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

QByteArray Cp1251(const QString& text)
{
    QByteArray out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // The Russian letters from А to я lie in one run in both tables, so a shift is enough: П
        // is 0x041F and becomes 0xC0 + 0x0F = 0xCF. Ё and ё stand outside that run and need their
        // own cases.
        if (u < 0x80)
            out.append(static_cast<char>(u));
        else if (u >= 0x0410 && u <= 0x044F)
            out.append(static_cast<char>(0xC0 + (u - 0x0410)));
        else if (u == 0x0401)
            out.append('\xA8');  // Ё
        else if (u == 0x0451)
            out.append('\xB8');  // ё
        else
            out.append('?');  // not expected in these tests; shows as a mismatch
    }
    return out;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    // Truncates in place, so a file that already exists keeps its owner and mode. A failed open is
    // not reported.
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

std::optional<QByteArray> RunInChild(const std::function<QByteArray()>& body, int timeoutMs,
                                     QString* why)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *why = QStringLiteral("pipe: %1").arg(std::strerror(errno));
        return std::nullopt;
    }
    // The child gets a copy of the parent's memory, so `body` can use what it captured by
    // reference, but nothing it changes comes back. Only the bytes in the pipe do.
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        *why = QStringLiteral("fork: %1").arg(std::strerror(errno));
        return std::nullopt;
    }
    // The alarm falls after the parent's own deadline: a timeout of 10200 ms gives 10 + 2 = 12
    // seconds. A parent that is still there therefore does the killing and can report the timeout.
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(static_cast<unsigned>(timeoutMs / 1000 + 2));  // in case the parent is gone
        WriteFully(fds[1], body());
        ::_exit(0);  // no atexit handlers, no test framework teardown in the child
    }
    ::close(fds[1]);
    // The parent has just closed its copy of the write end. With that copy open, read() would
    // never see the end of the data after the child exits.
    QByteArray report;
    const qint64 deadline = QDeadlineTimer(timeoutMs).deadline();
    bool timedOut = false;
    for (;;) {
        // Worked out anew on each round from a fixed deadline, so signals and a report that
        // trickles in cannot stretch the total time.
        const qint64 left = deadline - QDeadlineTimer::current().deadline();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        report.append(buf, n);
    }
    ::close(fds[0]);
    // Killing comes before waiting, or WaitChild() would block on a child that hangs. Waiting in
    // turn comes after the pipe is drained, since a child with a long report blocks in write()
    // until someone reads it.
    if (timedOut)
        ::kill(pid, SIGKILL);
    const int status = WaitChild(pid);
    if (timedOut) {
        *why = QStringLiteral("child still running after %1 ms").arg(timeoutMs);
        return std::nullopt;
    }
    // A report counts only if the child also exited with 0, so bytes sent before a crash are not
    // taken for a result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = QStringLiteral("child ended abnormally, status %1").arg(status);
        return std::nullopt;
    }
    return report;
}

ChildOutcome AppendInChild(const QString& line, const QString& folder, int lockWaitMs,
                           const std::function<QString()>& handicap)
{
    ChildOutcome r;
    // The report is text with a leading letter. S and a reason means the handicap failed; R is
    // followed by the kind, the error number and the message, separated by spaces.
    const std::optional<QByteArray> got = RunInChild(
        [&] {
            const QString setup = handicap ? handicap() : QString();
            if (!setup.isEmpty())
                return "S" + setup.toUtf8();
            const velumar::AppendOutcome o = velumar::AppendResult(line, folder, lockWaitMs);
            return "R" + QByteArray::number(static_cast<int>(o.kind)) + ' ' +
                   QByteArray::number(o.error) + ' ' + o.message.toUtf8();
        },
        lockWaitMs + 10000, &r.setupError);
    if (!got)
        return r;
    const QByteArray& report = *got;
    if (report.startsWith('S')) {
        r.setupError = QString::fromUtf8(report.mid(1));
        return r;
    }
    const QList<QByteArray> parts = report.mid(1).split(' ');
    if (!report.startsWith('R') || parts.size() < 2) {
        r.setupError = QStringLiteral("garbled report from the child");
        return r;
    }
    r.ran = true;
    r.outcome.kind = static_cast<velumar::AppendOutcome::Kind>(parts[0].toInt());
    r.outcome.error = parts[1].toInt();
    // The message may contain spaces itself, so it is cut from the report after the second space
    // and not taken from `parts`. In "R3 13 no access" the spaces are at 2 and 5, and the message
    // starts at 6.
    const qsizetype at = report.indexOf(' ', report.indexOf(' ') + 1);
    r.outcome.message = QString::fromUtf8(report.mid(at + 1));
    return r;
}

QString Become(Account who, mode_t mask)
{
    ::umask(mask);
    if (::geteuid() != 0)
        return QStringLiteral("not root: cannot become uid %1").arg(who.uid);
    // The order matters: groups first, then the group id, the user id last, because once the user
    // id is no longer root the others may not be changed. Real, effective and saved ids are all
    // set, so there is no way back to root.
    const gid_t groups[] = {kClassGroup};
    if (::setgroups(1, groups) != 0 || ::setresgid(who.gid, who.gid, who.gid) != 0 ||
        ::setresuid(who.uid, who.uid, who.uid) != 0)
        return QStringLiteral("cannot become uid %1: %2").arg(who.uid).arg(std::strerror(errno));
    return QString();
}

QString DropRootIfAny()
{
    if (::geteuid() != 0)
        return QString();
    // Root's extra groups are dropped too, or they could still open files that the mode bits
    // should close.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        return QStringLiteral("cannot become uid %1: %2").arg(kNobody).arg(std::strerror(errno));
    return QString();
}

LockHolder::LockHolder(const QString& path)
{
    int ready[2], release[2];
    if (::pipe(ready) != 0)
        return;
    if (::pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    const QByteArray native = QFile::encodeName(path);
    // The lock needs a process of its own: fcntl locks belong to a process, and one held by the
    // test itself would not stand in the way of its own appends.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::alarm(120);  // never outlives a stuck test
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT, 0666);
        // Zero-initialised, so start and length are 0, and a length of 0 reaches to the end of the
        // file however far it grows.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool ok = fd >= 0 && ::fcntl(fd, F_SETLKW, &lock) == 0;
        WriteFully(ready[1], ok ? "1" : "0");
        char c;
        // Nothing is ever sent on this pipe. The read returns when the parent closes its end,
        // which also happens if the parent dies.
        while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);  // the lock goes with the process
    }
    ::close(ready[1]);
    ::close(release[0]);
    releaseFd_ = release[1];
    // Waits for the child's word, so once the constructor returns the lock is either held or has
    // failed. If the child dies first, the read ends with no data and `answer` stays 0, which
    // counts as not holding.
    char answer = 0;
    while (pid_ > 0 && ::read(ready[0], &answer, 1) < 0 && errno == EINTR) {
    }
    holding_ = answer == '1';
    ::close(ready[0]);
}

void LockHolder::Release()
{
    // Closing comes before waiting, because the close is what lets the child exit. After the wait
    // the lock is certainly gone. Both fields are reset, so the destructor may call this again
    // after an explicit Release().
    if (releaseFd_ >= 0) {
        ::close(releaseFd_);
        releaseFd_ = -1;
    }
    if (pid_ > 0) {
        WaitChild(pid_);
        pid_ = -1;
    }
    holding_ = false;
}

LockHolder::~LockHolder()
{
    Release();
}

}  // namespace faults
