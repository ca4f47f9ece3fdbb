#include "resultlog.h"

#include "textcodec.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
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
    o.message = QStringLiteral("Результат не записан в журнал «%1»: %2.").arg(kLogFileName, what);
    return o;
}

AppendOutcome FromErrno(int error, Kind fallback)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return Failure(Kind::ReadOnly, error,
                       QStringLiteral("нет прав на запись в папку или в файл журнала"));
    case EISDIR:
        return Failure(Kind::NotAFile, error,
                       QStringLiteral("это имя занято папкой, а не файлом"));
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Failure(Kind::NoSpace, error, QStringLiteral("на диске нет места"));
    case EAGAIN:
    case ENOLCK:
        return Failure(Kind::Locked, error,
                       QStringLiteral("журнал занят другой программой или другим компьютером"));
    default:
        return Failure(fallback, error,
                       QStringLiteral("ошибка записи (код %1)").arg(error));
    }
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    int get() const { return fd_; }
    // Closes now so that a failing close is seen and reported.
    int Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd);
    }

private:
    int fd_;
};

// Whole-file write lock, waiting at most `waitMs`.
int LockWholeFile(int fd, int waitMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    for (;;) {
        if (::fcntl(fd, F_SETLK, &lock) == 0)
            return 0;
        const int error = errno;
        if (error != EACCES && error != EAGAIN && error != EINTR)
            return error;
        if (Clock::now() >= deadline)
            return EAGAIN;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

QString ResultLine(const QString& surname, const QString& gradeText, int minutes, int seconds)
{
    return surname + QStringLiteral(" Оценка ") + gradeText + QStringLiteral(" Время ") +
           QString::number(minutes) + QStringLiteral(" минут ") + QString::number(seconds) +
           QStringLiteral(" секунд");
}

AppendOutcome AppendResult(const QString& line, const QString& folder, int lockWaitMs)
{
    // A file-size limit would otherwise kill the process mid-write; as an
    // error it is reported like a full disk.
    static const bool ignoreSizeSignal = (std::signal(SIGXFSZ, SIG_IGN), true);
    Q_UNUSED(ignoreSizeSignal);

    QByteArray bytes;
    if (!FitsOnLogLine(line) || !EncodeWindows1251(line, &bytes)) {
        return Failure(Kind::BadText, 0,
                       QStringLiteral("в строке есть знаки, которые нельзя записать в журнал"));
    }
    const QString dir = folder.isEmpty() ? QDir::currentPath() : folder;
    const QByteArray path = QFile::encodeName(QDir(dir).filePath(kLogFileName));

    int raw;
    do {
        raw = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0)
        return FromErrno(errno, Kind::CannotOpen);
    Fd fd(raw);

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return FromErrno(errno, Kind::CannotOpen);
    if (S_ISDIR(st.st_mode))
        return FromErrno(EISDIR, Kind::NotAFile);
    if (!S_ISREG(st.st_mode)) {
        return Failure(Kind::NotAFile, 0,
                       QStringLiteral("это имя занято не обычным файлом (каналом или устройством)"));
    }

    if (const int error = LockWholeFile(fd.get(), lockWaitMs); error != 0) {
        if (error == EAGAIN)
            return Failure(Kind::Locked, error,
                           QStringLiteral("журнал занят другой программой или другим компьютером"));
        return FromErrno(error, Kind::WriteFailed);
    }

    // Size under the lock: what another writer added before us counts.
    if (::fstat(fd.get(), &st) != 0)
        return FromErrno(errno, Kind::WriteFailed);
    const off_t before = st.st_size;
    QByteArray record;
    record.reserve(bytes.size() + 4);
    if (before > 0) {
        char last = 0;
        ssize_t got;
        do {
            got = ::pread(fd.get(), &last, 1, before - 1);
        } while (got < 0 && errno == EINTR);
        if (got != 1)
            return FromErrno(got < 0 ? errno : EIO, Kind::WriteFailed);
        if (last != '\n')
            record.append("\r\n");  // a hand-edited last line without its line end
    }
    record.append(bytes);
    record.append("\r\n");

    qsizetype done = 0;
    while (done < record.size()) {
        const ssize_t n = ::write(fd.get(), record.constData() + done,
                                  static_cast<size_t>(record.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            if (done > 0 && ::ftruncate(fd.get(), before) == 0)
                ::fsync(fd.get());  // leave no partial line behind
            return FromErrno(error, Kind::WriteFailed);
        }
        done += n;
    }
    if (::fsync(fd.get()) != 0) {
        const int error = errno;
        if (error != EINVAL && error != EROFS) {  // a file system without sync is fine
            if (::ftruncate(fd.get(), before) == 0)
                ::fsync(fd.get());
            return FromErrno(error, Kind::WriteFailed);
        }
    }
    if (fd.Close() != 0 && errno != EINTR)
        return FromErrno(errno, Kind::WriteFailed);
    return {};
}

}  // namespace velumar
