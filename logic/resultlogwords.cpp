// What a failed append of the log or journal tells the pupil and teacher:
// the failing call's errno and the file's name in, a sentence out. The
// open mode's appends by path live here too.
#include "resultlogwords.h"
#include "resultlog.h"

#include "bytes.h"
#include "russian.h"
#include "textcodec.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumar::append {

using Kind = AppendOutcome::Kind;

// The shared frame of these messages: `what` is a clause in lower case without a final stop, since
// the opening words and the stop are added here.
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
    // Must come first: a link is reported as Kind::Symlink, not as NotAFile. AppendLineAt looks at
    // the name without following links, so a link's own mode does arrive here.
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
    // Two numbers cover every case: EISDIR for a folder, ENXIO for a FIFO, a socket or a device. A
    // caller that has the real errno puts it back afterwards, as OutcomeOfError does.
    return Failure(Kind::NotAFile, S_ISDIR(mode) ? EISDIR : ENXIO,
                   QStringLiteral("имя журнала %1 занято %2, а не обычным файлом")
                       .arg(Quoted(fileName), what));
}

// `holder`: who holds the lock, as LockHolder tells it.
AppendOutcome LockedBy(const QString& fileName, const QString& holder)
{
    // `holder` follows the word before it directly, so it is either empty or begins with its own
    // space: " (процесс 4321)" gives "заперт другой программой (процесс 4321) и пока недоступен".
    return Failure(Kind::Locked, EAGAIN,
                   QStringLiteral("журнал %1 заперт другой программой%2 и пока недоступен")
                       .arg(Quoted(fileName), holder));
}

// Name and number of the process holding a lock on `fd`, as far as known.
QString LockHolder(int fd)
{
    // Describes the same lock LockWholeFile asks for: a write lock from offset 0, where the zero
    // length means to the end of the file however far it grows. F_GETLK takes no lock; it
    // overwrites `probe` with one that stands in the way.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // F_UNLCK means the holder let go after our own try failed. A lock owned by an open file
    // description rather than a process has l_pid -1. In both cases there is nobody to name, and
    // the message goes out without a holder.
    if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK || probe.l_pid <= 0)
        return QString();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(probe.l_pid));
    QString name;
    // The process may have ended by now; then the name stays empty and its number alone is told.
    // The line feed that ends comm is removed by trimmed().
    if (comm.open(QIODevice::ReadOnly))
        name = QString::fromLocal8Bit(comm.readLine(64)).trimmed();
    if (name.isEmpty())
        return QStringLiteral(" (процесс %1)").arg(probe.l_pid);
    return QStringLiteral(" («%1», процесс %2)").arg(name).arg(probe.l_pid);
}

}  // namespace velumar::append

namespace velumar {

using namespace append;

AppendOutcome OutcomeOfError(int error, const QString& fileName)
{
    const QString f = Quoted(fileName);
    switch (error) {
        // A missing log is no error for AppendLineAt, which creates it. ENOENT is left over only
        // when the folder cannot be found or was deleted while open.
        case ENOENT:
            return Failure(
                Kind::FolderGone, error,
                QStringLiteral("папки журнала %1 больше нет: её удалили или переименовали").arg(f));
        // What opening the folder with O_DIRECTORY gives when the path names a file.
        case ENOTDIR:
            return Failure(Kind::FolderGone, error,
                           QStringLiteral("путь к журналу %1 ведёт не в папку, а в файл").arg(f));
        // AppendLineAt reports a link in the log's own place through SymlinkRefused. ELOOP from
        // opening the folder means too many links on the way to it, so the text names both
        // possibilities.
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
        // This arrives as an errno only because WriteRecord holds SIGXFSZ back; unheld, the signal
        // would by default end the program.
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
        // No mode is at hand here, only the errno, so a bare file type is passed to get the same
        // words as a look at the file would give.
        case EISDIR:
            return NotARegularFile(fileName, S_IFDIR);
        case ENXIO:  // a FIFO nobody reads
        case ENODEV: {
            AppendOutcome o = NotARegularFile(fileName, error == ENXIO ? S_IFIFO : S_IFCHR);
            // NotARegularFile fills in ENXIO for a device, so ENODEV would be lost without this
            // line.
            o.error = error;
            return o;
        }
        // Without a descriptor the holder cannot be asked for. AppendLineAt has one, and calls
        // LockedBy with LockHolder itself when its wait runs out.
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
        // AppendLineAt gives this after three rounds in which the file kept appearing or vanishing
        // between its look and its open.
        case EEXIST:
            return Failure(Kind::CannotOpen, error,
                           QStringLiteral("журнал %1 всё время кто-то создаёт и удаляет").arg(f));
        case EINTR:
            return Failure(Kind::WriteFailed, error,
                           QStringLiteral("запись в журнал %1 прервана").arg(f));
        default: {
            // Gives the symbolic name, such as "EIO", or null for a number the C library does not
            // know; "?" then stands in, and the number is still shown.
            const char* name = ::strerrorname_np(error);
            return Failure(Kind::WriteFailed, error,
                           QStringLiteral("непредвиденная ошибка системы при записи журнала %1 "
                                          "(%2, код %3)")
                               .arg(f, QString::fromLatin1(name ? name : "?"))
                               .arg(error));
        }
    }
}

AppendOutcome AppendLineTo(const QString& folder, const QString& fileName,
                           const QByteArray& lineBytes, const QByteArray& headerIfNew,
                           int lockWaitMs)
{
    // An empty path would fail to open, so it becomes ".", the working folder.
    const QByteArray dirPath = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    // Everything is relative to this one folder, found once.
    int raw;
    do {
        // O_PATH needs no read permission on the folder itself, and the descriptor is still enough
        // for the fstat, fstatat and openat calls in AppendLineAt. O_DIRECTORY turns a plain file
        // away at once.
        raw = ::open(dirPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    const bytes::Descriptor dir(raw);
    if (dir.get() < 0)
        return OutcomeOfError(errno, fileName);
    // From here the path is not looked up again: if the folder is renamed during the wait for the
    // lock, the record still goes into the same folder.
    return AppendLineAt(dir.get(), fileName, lineBytes, headerIfNew, lockWaitMs);
}

AppendOutcome AppendResult(const QString& line, const QString& folder, int lockWaitMs)
{
    QByteArray bytes;
    // Encoding comes before the folder is touched, so a line that cannot stand in the log is
    // refused as BadText with no file created.
    if (std::optional<AppendOutcome> refused = LogLineBytes(line, &bytes))
        return *refused;
    // The empty header means a new log begins directly with this result line.
    return AppendLineTo(folder, kLogFileName, bytes, QByteArray(), lockWaitMs);
}

}  // namespace velumar
