#include "resultlog.h"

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

AppendOutcome Failure(Kind kind, int error, const QString& what)
{
    AppendOutcome o;
    o.kind = kind;
    o.error = error;
    o.message = QStringLiteral("Результат не записан: %1.").arg(what);
    return o;
}

AppendOutcome SymlinkRefused(const QString& fileName, int error)
{
    return Failure(Kind::Symlink, error,
                   QStringLiteral("журнал %1 подменён ссылкой на другой файл, писать через неё "
                                  "небезопасно; позовите учителя")
                       .arg(Quoted(fileName)));
}

// What a name that is not a regular file is taken by; the errno is the one
// opening it for writing would give.
AppendOutcome NotARegularFile(const QString& fileName, mode_t mode)
{
    if (S_ISLNK(mode))
        return SymlinkRefused(fileName, ELOOP);
    QString what;
    if (S_ISDIR(mode))
        what = QStringLiteral("папкой");
    else if (S_ISFIFO(mode))
        what = QStringLiteral("каналом (FIFO)");
    else if (S_ISSOCK(mode))
        what = QStringLiteral("гнездом связи программ (сокетом)");
    else
        what = QStringLiteral("устройством");
    return Failure(Kind::NotAFile, S_ISDIR(mode) ? EISDIR : ENXIO,
                   QStringLiteral("имя журнала %1 занято %2, а не обычным файлом")
                       .arg(Quoted(fileName), what));
}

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

// `holder`: who holds the lock, as LockHolder tells it.
AppendOutcome LockedBy(const QString& fileName, const QString& holder)
{
    return Failure(Kind::Locked, EAGAIN,
                   QStringLiteral("журнал %1 заперт другой программой%2 и пока недоступен")
                       .arg(Quoted(fileName), holder));
}

// Name and number of the process holding a lock on `fd`, as far as known.
QString LockHolder(int fd)
{
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK || probe.l_pid <= 0)
        return QString();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(probe.l_pid));
    QString name;
    if (comm.open(QIODevice::ReadOnly))
        name = QString::fromLocal8Bit(comm.readLine(64)).trimmed();
    if (name.isEmpty())
        return QStringLiteral(" (процесс %1)").arg(probe.l_pid);
    return QStringLiteral(" («%1», процесс %2)").arg(name).arg(probe.l_pid);
}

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

AppendOutcome OutcomeOfError(int error, const QString& fileName)
{
    const QString f = Quoted(fileName);
    switch (error) {
        case ENOENT:
            return Failure(
                Kind::FolderGone, error,
                QStringLiteral("папки журнала %1 больше нет: её удалили или переименовали").arg(f));
        case ENOTDIR:
            return Failure(Kind::FolderGone, error,
                           QStringLiteral("путь к журналу %1 ведёт не в папку, а в файл").arg(f));
        case ELOOP:
            return Failure(Kind::Symlink, error,
                           QStringLiteral("журнал %1 подменён ссылкой или ссылки на пути к нему "
                                          "замкнуты в круг")
                               .arg(f));
        case EACCES:
        case EPERM:
            return Failure(Kind::ReadOnly, error,
                           QStringLiteral("нет прав на запись в журнал %1 или в его папку").arg(f));
        case EROFS:
            return Failure(Kind::ReadOnly, error,
                           QStringLiteral("диск или сетевая папка журнала %1 открыты только для "
                                          "чтения")
                               .arg(f));
        case ENOSPC:
            return Failure(Kind::NoSpace, error,
                           QStringLiteral("на диске не осталось места для журнала %1").arg(f));
        case EDQUOT:
            return Failure(
                Kind::NoSpace, error,
                QStringLiteral("исчерпана квота (место на диске для этой учётной записи), "
                               "журнал %1 не может вырасти")
                    .arg(f));
        case EFBIG:
        case EOVERFLOW:
            return Failure(Kind::NoSpace, error,
                           QStringLiteral("журнал %1 достиг предельного размера файла").arg(f));
        case EIO:
            return Failure(
                Kind::DiskFault, error,
                QStringLiteral("сбой диска при записи журнала %1 (неисправен диск, флешка "
                               "или сеть)")
                    .arg(f));
        case ESTALE:
            return Failure(Kind::DiskFault, error,
                           QStringLiteral("сетевая папка журнала %1 отключилась или подключена "
                                          "заново; запустите программу снова")
                               .arg(f));
        case ETIMEDOUT:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETDOWN:
        case ENETUNREACH:
        case ECONNABORTED:
        case ECONNRESET:
        case ECONNREFUSED:
        case ENOTCONN:
            return Failure(Kind::DiskFault, error,
                           QStringLiteral("сетевая папка журнала %1 не отвечает").arg(f));
        case EISDIR:
            return NotARegularFile(fileName, S_IFDIR);
        case ENXIO:  // a FIFO nobody reads
        case ENODEV: {
            AppendOutcome o = NotARegularFile(fileName, error == ENXIO ? S_IFIFO : S_IFCHR);
            o.error = error;
            return o;
        }
        case EAGAIN:
            return LockedBy(fileName, QString());
        case ENOLCK:
            return Failure(Kind::CannotOpen, error,
                           QStringLiteral("журнал %1 нельзя запереть на время записи: папка "
                                          "(видимо, сетевая) этого не умеет")
                               .arg(f));
        case ETXTBSY:
        case EBUSY:
            return Failure(
                Kind::CannotOpen, error,
                QStringLiteral("журнал %1 занят системой или запущен как программа").arg(f));
        case ENAMETOOLONG:
            return Failure(Kind::CannotOpen, error,
                           QStringLiteral("путь к журналу %1 слишком длинный").arg(f));
        case EMFILE:
        case ENFILE:
            return Failure(Kind::CannotOpen, error,
                           QStringLiteral("не хватает открытых файлов для журнала %1; закройте "
                                          "лишние программы")
                               .arg(f));
        case ENOMEM:
            return Failure(Kind::WriteFailed, error,
                           QStringLiteral("не хватило памяти, чтобы записать журнал %1").arg(f));
        case EEXIST:
            return Failure(Kind::CannotOpen, error,
                           QStringLiteral("журнал %1 всё время кто-то создаёт и удаляет").arg(f));
        case EINTR:
            return Failure(Kind::WriteFailed, error,
                           QStringLiteral("запись в журнал %1 прервана").arg(f));
        default: {
            const char* name = ::strerrorname_np(error);
            return Failure(Kind::WriteFailed, error,
                           QStringLiteral("непредвиденная ошибка системы при записи журнала %1 "
                                          "(%2, код %3)")
                               .arg(f, QString::fromLatin1(name ? name : "?"))
                               .arg(error));
        }
    }
}

QString ResultLine(const QString& surname, const QString& gradeText, int minutes, int seconds)
{
    return surname + QStringLiteral(" Оценка ") + gradeText + QStringLiteral(" Время ") +
           QString::number(minutes) + QStringLiteral(" минут ") + QString::number(seconds) +
           QStringLiteral(" секунд");
}

AppendOutcome AppendLineTo(const QString& folder, const QString& fileName,
                           const QByteArray& lineBytes, const QByteArray& headerIfNew,
                           int lockWaitMs)
{
    const QByteArray dirPath = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    // Everything is relative to this one folder, found once.
    const Fd dir(
        Retrying([&] { return ::open(dirPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (dir.get() < 0)
        return OutcomeOfError(errno, fileName);
    return AppendLineAt(dir.get(), fileName, lineBytes, headerIfNew, lockWaitMs);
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

namespace {

// The log's bytes of `line`, ended, or why it cannot stand in the log.
std::optional<AppendOutcome> LogLineBytes(const QString& line, QByteArray* bytes)
{
    if (!FitsOnLogLine(line) || !EncodeWindows1251(line, bytes)) {
        return Failure(Kind::BadText, 0,
                       QStringLiteral("в строке есть знаки, которые нельзя записать в журнал %1")
                           .arg(Quoted(kLogFileName)));
    }
    bytes->append("\r\n");
    return std::nullopt;
}

}  // namespace

AppendOutcome AppendResult(const QString& line, const QString& folder, int lockWaitMs)
{
    QByteArray bytes;
    if (std::optional<AppendOutcome> refused = LogLineBytes(line, &bytes))
        return *refused;
    return AppendLineTo(folder, kLogFileName, bytes, QByteArray(), lockWaitMs);
}

AppendOutcome AppendResultAt(int folder, const QString& line, int lockWaitMs)
{
    QByteArray bytes;
    if (std::optional<AppendOutcome> refused = LogLineBytes(line, &bytes))
        return *refused;
    return AppendLineAt(folder, kLogFileName, bytes, QByteArray(), lockWaitMs);
}

}  // namespace velumar
