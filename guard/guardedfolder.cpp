#include "guardedfolder.h"

#include "bytes.h"
#include "journalrecord.h"
#include "protocol.h"
#include "resultlog.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumar::guard {

std::variant<std::unique_ptr<GuardedFolder>, std::string> GuardedFolder::Open(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot open the class folder ") + path + ": " + std::strerror(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::string("the class folder ") + path + " is not a folder";
    }
    if ((st.st_mode & S_IWOTH) != 0) {
        ::close(fd);
        return std::string("the class folder ") + path + " may be written by anybody";
    }
    return std::unique_ptr<GuardedFolder>(new GuardedFolder(fd));
}

GuardedFolder::GuardedFolder(int fd) : fd_(fd), states_(AttemptStore::FromDirectoryFd(fd)) {}

GuardedFolder::~GuardedFolder()
{
    ::close(fd_);
}

std::vector<std::string> GuardedFolder::TestFileNames() const
{
    std::vector<std::string> names;
    // A descriptor of its own: the directory stream moves its offset.
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return names;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return names;
    }
    // A folder of a class holds tens of tests; a bound keeps a flooded one
    // from costing more than a moment.
    constexpr std::size_t kMaxEntries = 100'000;
    std::size_t seen = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (++seen > kMaxEntries)
            break;
        const std::string name = entry->d_name;
        // A name the protocol cannot carry (not UTF-8) is not offered either.
        if (!velumar::bytes::IsTestName(name) || !velumar::bytes::IsUtf8(name))
            continue;
        struct stat st {};
        if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

int GuardedFolder::OpenForReading(const std::string& name) const
{
    if (!velumar::bytes::IsBareName(name)) {
        errno = EINVAL;
        return -1;
    }
    const int fd =
        ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QStringList GuardedFolder::ListTests()
{
    QStringList names;
    // In byte order: the pupil's program sorts them as its list does, so
    // the service needs no collation of its own.
    for (const std::string& name : TestFileNames())
        names.append(QString::fromStdString(name));
    return names;
}

LoadError GuardedFolder::OpenTest(const QString& name, Test* test)
{
    const std::string bytes = name.toStdString();
    LoadError error;
    error.kind = LoadError::Kind::CannotOpen;
    // Only what the list could hold: no path, no hidden file, no log.
    const int fd = velumar::bytes::IsTestName(bytes) ? OpenForReading(bytes) : -1;
    if (fd < 0) {
        error.message =
            errno == ELOOP
                ? QStringLiteral("Тест «%1» подменён ссылкой: такой файл не открывается.").arg(name)
                : QStringLiteral("Тест «%1» не открывается.").arg(name);
        return error;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error.message = QStringLiteral("Тест «%1» не читается.").arg(name);
        return error;
    }
    return ReadTest(file, name, test);
}

AppendOutcome GuardedFolder::AppendLog(const QString& line)
{
    // The folder by its open descriptor: the log is the one beside the tests
    // the service opened, whatever the path leads to now.
    return AppendResultAt(fd_, line, 0);
}

AppendOutcome GuardedFolder::AppendJournal(const QByteArray& recordLine)
{
    return AppendLineAt(fd_, journal::kJournalFileName, recordLine, journal::JournalHeader(), 0);
}

}  // namespace velumar::guard
