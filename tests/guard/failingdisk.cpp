#include "failingdisk.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace guardtest {

namespace {

constexpr off_t kImageBytes = 32 << 20;

// Runs the first of `programs` that exists with `args`; its exit status.
int Run(const std::vector<const char*>& programs, std::vector<const char*> args)
{
    const char* program = nullptr;
    for (const char* p : programs) {
        if (::access(p, X_OK) == 0) {
            program = p;
            break;
        }
    }
    if (program == nullptr)
        return 127;
    args.insert(args.begin(), program);
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execv(program, const_cast<char* const*>(args.data()));
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return 126;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// In the child: the namespace, the tmpfs, the image and its mount. A step
// number for the parent's message when one fails, 0 when all went.
int Mount(const std::string& scratch)
{
    if (::unshare(CLONE_NEWNS) != 0)
        return 1;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 2;
    const std::string back = scratch + "/back";
    const std::string image = back + "/image";
    const std::string disk = scratch + "/disk";
    if (::mount("tmpfs", back.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0700") != 0)
        return 3;
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, kImageBytes) != 0)
        return 4;
    ::close(fd);
    // A block a page of the tmpfs: no new block shares the room of an old one.
    if (Run({"/usr/sbin/mkfs.ext2", "/sbin/mkfs.ext2"},
            {"-q", "-F", "-m", "0", "-b", "4096", image.c_str()}) != 0)
        return 5;
    if (Run({"/usr/bin/mount", "/bin/mount"},
            {"-t", "ext2", "-o", "loop,errors=continue,nosuid,nodev", image.c_str(),
             disk.c_str()}) != 0)
        return 6;
    if (::chmod(disk.c_str(), 0755) != 0)
        return 7;
    return 0;
}

}  // namespace

FailingDisk::FailingDisk()
{
    if (::geteuid() != 0) {
        problem_ = "needs root: a loop device and a mount namespace";
        return;
    }
    char made[] = "/tmp/velumar-disk-XXXXXX";
    if (::mkdtemp(made) == nullptr) {
        problem_ = std::string("no scratch folder: ") + std::strerror(errno);
        return;
    }
    scratch_ = made;
    ::mkdir((scratch_ + "/back").c_str(), 0700);
    ::mkdir((scratch_ + "/disk").c_str(), 0755);
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
        problem_ = "no pipe";
        return;
    }
    child_ = ::fork();
    if (child_ == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        const char step = static_cast<char>('0' + Mount(scratch_));
        if (::write(ready[1], &step, 1) != 1 || step != '0')
            ::_exit(1);
        char c;
        while (::read(hold[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char step = 'x';
    pollfd p{ready[0], POLLIN, 0};
    if (child_ < 0 || ::poll(&p, 1, 30'000) != 1 || ::read(ready[0], &step, 1) != 1 || step != '0')
        problem_ = std::string("the disk was not set up (step ") + step +
                   "): is there a loop device, mkfs.ext2 (e2fsprogs) and mount?";
    ::close(ready[0]);
}

FailingDisk::~FailingDisk()
{
    if (hold_ >= 0)
        ::close(hold_);
    if (child_ > 0) {
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
    // Outside the child's namespace the mount points are empty folders.
    if (!scratch_.empty()) {
        ::rmdir((scratch_ + "/back").c_str());
        ::rmdir((scratch_ + "/disk").c_str());
        ::rmdir(scratch_.c_str());
    }
}

std::string FailingDisk::Inside(const std::string& where) const
{
    return "/proc/" + std::to_string(child_) + "/root" + scratch_ + "/" + where;
}

std::string FailingDisk::path() const
{
    return Inside("disk");
}

bool FailingDisk::Fail()
{
    if (!problem_.empty())
        return false;
    const int disk = ::open(path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (disk < 0)
        return false;
    // What was written so far on the disk, and the free blocks holes again:
    // a block used and freed before would still have its room.
    fstrim_range all{0, ULLONG_MAX, 0};
    const bool trimmed = ::syncfs(disk) == 0 && ::ioctl(disk, FITRIM, &all) == 0;
    ::close(disk);
    if (!trimmed)
        return false;
    const int fill = ::open(Inside("back/fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fill < 0)
        return false;
    const std::vector<char> chunk(64 << 10, 'f');
    bool full = false;
    // 4 MiB in 64 KiB chunks, and room to spare; the last one goes in short.
    for (int i = 0; i < 200 && !full; ++i) {
        if (::write(fill, chunk.data(), chunk.size()) < 0)
            full = errno == ENOSPC;
    }
    ::close(fill);
    return full;
}

void FailingDisk::Mend()
{
    ::unlink(Inside("back/fill").c_str());
}

}  // namespace guardtest
