#include "logwriter.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace faults {

namespace {

constexpr uid_t kNobody = 65534;

bool WriteFully(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done,
                                  static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray ReadToEnd(int fd)
{
    QByteArray all;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return all;
        all.append(buf, n);
    }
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
        if (u < 0x80)
            out.append(static_cast<char>(u));
        else if (u >= 0x0410 && u <= 0x044F)
            out.append(static_cast<char>(0xC0 + (u - 0x0410)));
        else if (u == 0x0401)
            out.append('\xA8');  // Ё
        else if (u == 0x0451)
            out.append('\xB8');  // ё
        else
            out.append('?');     // not expected in these tests; shows as a mismatch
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
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

ChildOutcome AppendInChild(const QString& line, const QString& folder, int lockWaitMs,
                           const std::function<QString()>& handicap)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {false, QStringLiteral("pipe: %1").arg(std::strerror(errno)), {}};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {false, QStringLiteral("fork: %1").arg(std::strerror(errno)), {}};
    }
    if (pid == 0) {
        ::close(fds[0]);
        QByteArray report;
        const QString setup = handicap ? handicap() : QString();
        if (!setup.isEmpty()) {
            report = "S" + setup.toUtf8();
        } else {
            const velumar::AppendOutcome o = velumar::AppendResult(line, folder, lockWaitMs);
            report = "R" + QByteArray::number(static_cast<int>(o.kind)) + ' ' +
                     QByteArray::number(o.error) + ' ' + o.message.toUtf8();
        }
        WriteFully(fds[1], report);
        ::_exit(0);  // no atexit handlers, no test framework teardown in the child
    }
    ::close(fds[1]);
    const QByteArray report = ReadToEnd(fds[0]);
    ::close(fds[0]);
    const int status = WaitChild(pid);

    ChildOutcome r;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        r.setupError = QStringLiteral("child ended abnormally, status %1").arg(status);
        return r;
    }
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
    const qsizetype at = report.indexOf(' ', report.indexOf(' ') + 1);
    r.outcome.message = QString::fromUtf8(report.mid(at + 1));
    return r;
}

QString DropRootIfAny()
{
    if (::geteuid() != 0)
        return QString();
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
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
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT, 0666);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool ok = fd >= 0 && ::fcntl(fd, F_SETLKW, &lock) == 0;
        WriteFully(ready[1], ok ? "1" : "0");
        char c;
        while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);  // the lock goes with the process
    }
    ::close(ready[1]);
    ::close(release[0]);
    releaseFd_ = release[1];
    char answer = 0;
    while (pid_ > 0 && ::read(ready[0], &answer, 1) < 0 && errno == EINTR) {
    }
    holding_ = answer == '1';
    ::close(ready[0]);
}

void LockHolder::Release()
{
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

LockHolder::~LockHolder() { Release(); }

}  // namespace faults
