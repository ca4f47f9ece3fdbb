#include "resultlog.h"
#include "resultlogwords.h"

#include "bytes.h"
#include "login.h"

#include "russian.h"
#include "textcodec.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumar {

namespace {

using Kind = AppendOutcome::Kind;
using namespace append;

QString AccountName(uid_t uid)
{
    const QString login = LoginOf(uid);
    return login.isEmpty() ? QStringLiteral("номер %1").arg(uid)
                           : QStringLiteral("«%1»").arg(login);
}

// In a folder others can write to, a file must not be a way into somebody
// else's: no second hard link, and in a sticky folder nothing of another
// ordinary account (neither root nor the folder's owner), the kernel's
// protected_regular rule. A file of such an account that has exactly the bits
// this program gives a file it creates there is what another pupil's append
// left when the log was missing; it is as much everyone's as a root-made log.
std::optional<AppendOutcome> RefusedInSharedFolder(const struct stat& file, const struct stat& dir,
                                                   const QString& fileName)
{
    if ((dir.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return std::nullopt;
    if (file.st_nlink != 1) {
        return Failure(Kind::Foreign, 0,
                       QStringLiteral("у журнала %1 есть вторая жёсткая ссылка, запись могла бы "
                                      "попасть в чужой файл; позовите учителя")
                           .arg(Quoted(fileName)));
    }
    const bool ordinaryOther =
        file.st_uid != ::geteuid() && file.st_uid != 0 && file.st_uid != dir.st_uid;
    if ((dir.st_mode & S_ISVTX) && ordinaryOther &&
        (file.st_mode & 07777) != (dir.st_mode & 0666)) {
        return Failure(Kind::Foreign, 0,
                       QStringLiteral("журнал %1 принадлежит другому пользователю (%2), писать "
                                      "в чужой файл небезопасно; позовите учителя")
                           .arg(Quoted(fileName), AccountName(file.st_uid)));
    }
    return std::nullopt;
}

using Fd = bytes::Descriptor;

template <typename Call>
auto Retrying(Call call)
{
    for (;;) {
        const auto r = call();
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

// Holds back the signals that end a program from the keyboard, the session
// or `kill`, so that a record being written goes in whole; they act when the
// mask is restored. SIGXFSZ is held too: past a file-size limit the write
// fails with EFBIG instead of killing the process, and the signal that the
// write raised is taken back.
class HeldSignals {
public:
    HeldSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ})
            sigaddset(&set, sig);
        held_ = ::pthread_sigmask(SIG_BLOCK, &set, &previous_) == 0;
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
    ~HeldSignals()
    {
        if (held_)
            ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    // After a write failed with EFBIG.
    void DropFileSizeSignal()
    {
        if (!held_ || sigismember(&previous_, SIGXFSZ))
            return;  // the caller holds SIGXFSZ itself and deals with it
        sigset_t size;
        sigemptyset(&size);
        sigaddset(&size, SIGXFSZ);
        const timespec now{};
        Retrying([&] { return ::sigtimedwait(&size, nullptr, &now); });
    }

private:
    sigset_t previous_;
    bool held_ = false;
};

// Whole-file write lock, waiting at most `waitMs` (0: one try). Returns 0,
// EAGAIN when the lock stayed taken, or the errno of a failing call.
int LockWholeFile(int fd, int waitMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    // Short pauses first: under contention the lock is usually free again
    // within a fraction of a millisecond.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (Retrying([&] { return ::fcntl(fd, F_SETLK, &lock); }) == 0)
            return 0;
        const int error = errno;
        if (error != EACCES && error != EAGAIN)
            return error;
        const auto now = Clock::now();
        if (now >= deadline)
            return EAGAIN;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

// Opens an existing file for appending without following a link, for
// reading too when allowed. Does not block on a FIFO.
int OpenExisting(int dir, const char* name, bool* readable)
{
    constexpr int flags = O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    *readable = true;
    int fd = Retrying([&] { return ::openat(dir, name, O_RDWR | flags); });
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        *readable = false;
        fd = Retrying([&] { return ::openat(dir, name, O_WRONLY | flags); });
    }
    return fd;
}

// Writes all of `record` at the end of `fd`; 0 or the errno of the failure,
// with the file cut back to `before` when part of the record went in.
int WriteRecord(int fd, const QByteArray& record, off_t before)
{
    HeldSignals held;
    if (bytes::WriteAll(fd, record.constData(), static_cast<size_t>(record.size())))
        return 0;
    const int error = errno;
    if (error == EFBIG)
        held.DropFileSizeSignal();
    // The whole-file lock is held: nothing but our own part is past `before`.
    if (::ftruncate(fd, before) == 0)
        ::fsync(fd);  // leave no partial record behind
    return error;
}

}  // namespace

QString ResultLine(const QString& surname, const QString& gradeText, int minutes, int seconds)
{
    return surname + QStringLiteral(" Оценка ") + gradeText + QStringLiteral(" Время ") +
           QString::number(minutes) + QStringLiteral(" минут ") + QString::number(seconds) +
           QStringLiteral(" секунд");
}

AppendOutcome AppendLineAt(int folder, const QString& fileName, const QByteArray& lineBytes,
                           const QByteArray& headerIfNew, int lockWaitMs)
{
    const QByteArray name = QFile::encodeName(fileName);
    if (!bytes::IsBareName(name.toStdString()))
        return OutcomeOfError(EINVAL, fileName);  // a bare name only: no path to follow
    struct stat dirStat {};
    if (::fstat(folder, &dirStat) != 0)
        return OutcomeOfError(errno, fileName);
    const mode_t newMode = dirStat.st_mode & 0666;

    Fd fd;
    bool readable = true;
    bool created = false;
    // Another writer may create or remove the file between the steps; a few
    // rounds settle it.
    for (int round = 0; round < 3 && fd.get() < 0; ++round) {
        struct stat entry {};
        if (::fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(entry.st_mode))
                return NotARegularFile(fileName, entry.st_mode);
            fd.Reset(OpenExisting(folder, name.constData(), &readable));
            if (fd.get() >= 0 || errno == ENOENT)
                continue;
            if (errno == ELOOP)  // became a link since
                return SymlinkRefused(fileName, ELOOP);
            return OutcomeOfError(errno, fileName);
        }
        if (errno != ENOENT)
            return OutcomeOfError(errno, fileName);
        fd.Reset(Retrying([&] {
            return ::openat(folder, name.constData(),
                            O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            newMode);
        }));
        if (fd.get() >= 0) {
            created = true;
            readable = false;  // empty: nothing to mend
            // The umask is no business of a shared log; a file system without
            // modes (a network share) keeps its own.
            ::fchmod(fd.get(), newMode);
        } else if (errno != EEXIST) {
            return OutcomeOfError(errno, fileName);  // ENOENT: the folder itself is gone
        }
    }
    if (fd.get() < 0)
        return OutcomeOfError(EEXIST, fileName);

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return OutcomeOfError(errno, fileName);
    if (!S_ISREG(st.st_mode))  // swapped in between the look and the open
        return NotARegularFile(fileName, st.st_mode);
    if (!created) {
        if (auto refused = RefusedInSharedFolder(st, dirStat, fileName))
            return *refused;
    }
    // Opened without blocking in case it was a FIFO; a regular file is
    // written the ordinary way.
    if (::fcntl(fd.get(), F_SETFL, O_APPEND) != 0)
        return OutcomeOfError(errno, fileName);

    if (const int error = LockWholeFile(fd.get(), lockWaitMs); error != 0) {
        if (error == EAGAIN)
            return LockedBy(fileName, LockHolder(fd.get()));
        return OutcomeOfError(error, fileName);
    }

    // Size under the lock: what another writer added before us counts.
    if (::fstat(fd.get(), &st) != 0)
        return OutcomeOfError(errno, fileName);
    const off_t before = st.st_size;
    QByteArray record;
    record.reserve(headerIfNew.size() + lineBytes.size() + 2);
    if (before == 0) {
        record.append(headerIfNew);
    } else if (readable) {
        char last = 0;
        const ssize_t got = Retrying([&] { return ::pread(fd.get(), &last, 1, before - 1); });
        if (got < 0)
            return OutcomeOfError(errno, fileName);
        if (got == 1 && last != '\n')
            record.append("\r\n");  // a hand-edited last line without its line end
    }
    record.append(lineBytes);

    if (const int error = WriteRecord(fd.get(), record, before); error != 0)
        return OutcomeOfError(error, fileName);
    if (::fsync(fd.get()) != 0) {
        const int error = errno;
        if (error != EINVAL && error != EROFS) {  // a file system without sync is fine
            if (::ftruncate(fd.get(), before) == 0)
                ::fsync(fd.get());
            return OutcomeOfError(error, fileName);
        }
    }
    if (fd.Close() != 0 && errno != EINTR)
        return OutcomeOfError(errno, fileName);
    return {};
}

namespace append {

// The log's bytes of `line`, ended, or why it cannot stand in the log.
std::optional<AppendOutcome> LogLineBytes(const QString& line, QByteArray* bytes)
{
    if (!FitsOnLogLine(line) || !EncodeWindows1251(line, bytes)) {
        return Failure(AppendOutcome::Kind::BadText, 0,
                       QStringLiteral("в строке есть знаки, которые нельзя записать в журнал %1")
                           .arg(Quoted(kLogFileName)));
    }
    bytes->append("\r\n");
    return std::nullopt;
}

}  // namespace append

AppendOutcome AppendResultAt(int folder, const QString& line, int lockWaitMs)
{
    QByteArray bytes;
    if (std::optional<AppendOutcome> refused = LogLineBytes(line, &bytes))
        return *refused;
    return AppendLineAt(folder, kLogFileName, bytes, QByteArray(), lockWaitMs);
}

}  // namespace velumar
