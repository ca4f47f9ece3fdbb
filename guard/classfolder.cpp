/*
 * Keeps one directory descriptor open and resolves file names against it, so renaming the folder
 * later does not redirect the lookups. Open judges the folder once, ListTests gathers the names
 * that can be offered, and OpenForReading turns one name into a descriptor the caller must close.
 * The group is raised by scoped WithGroup objects, not for the whole life of the folder.
 */
#include "classfolder.h"

#include "protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumar::guard {

bool IsBareName(const std::string& name)
{
    // An embedded NUL is refused because c_str() would end there: "a\0b" would reach the kernel as
    // "a".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::variant<ClassFolder, std::string> ClassFolder::Open(const char* path, const GroupAccess& group)
{
    int fd;
    {
        WithGroup with(group);
        fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0)
        return std::string("cannot open the class folder ") + path + ": " + std::strerror(errno);
    struct stat st {};
    // Asked of the open descriptor, not the path, so swapping the path after the open cannot
    // change what is judged.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::string("the class folder ") + path + " is not a folder";
    }
    if ((st.st_mode & S_IWOTH) != 0) {
        ::close(fd);
        return std::string("the class folder ") + path + " may be written by anybody";
    }
    return ClassFolder(fd, group);
}

ClassFolder::ClassFolder(ClassFolder&& other) noexcept : fd_(other.fd_), group_(other.group_)
{
    // The moved-from destructor then closes nothing; Open relies on this when its temporary moves
    // into the variant.
    other.fd_ = -1;
}

ClassFolder::~ClassFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string ClassFolder::PathOfDescriptor() const
{
    return "/proc/self/fd/" + std::to_string(fd_);
}

std::vector<std::string> ClassFolder::ListTests() const
{
    std::vector<std::string> names;
    WithGroup with(group_);
    // A descriptor of its own: the directory stream moves its offset.
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return names;
    DIR* dir = ::fdopendir(listing);
    // fdopendir takes the descriptor over only on success, and closedir then releases it; on
    // failure it must be closed here.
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
        if (name.find('.') != std::string::npos || !IsBareName(name) || !IsUtf8(name))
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

int ClassFolder::OpenForReading(const std::string& name) const
{
    if (!IsBareName(name)) {
        errno = EINVAL;
        return -1;
    }
    int fd;
    {
        WithGroup with(group_);
        // O_NONBLOCK makes opening a pipe without a writer return at once, so the type check below
        // can reject it; regular files get the flag cleared afterwards.
        fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno itself.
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

}  // namespace velumar::guard
