#include "privileges.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumar::guard {

namespace {

[[noreturn]] void Die(const char* what)
{
    // No stdio buffers, no locale: the least that can still say why.
    const int error = errno;
    char line[256] = "velumar-guard: ";
    std::size_t n = std::strlen(line);
    for (const char* p = what; *p && n + 2 < sizeof line; ++p)
        line[n++] = *p;
    line[n++] = '\n';
    if (::write(2, line, n) < 0) {
        // Nowhere left to say it.
    }
    std::_Exit(error == 0 ? 70 : 71);
}

void CloseFrom(int first)
{
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0)
        return;
    rlimit limit{};
    long top = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        top = static_cast<long>(limit.rlim_cur);
    for (long fd = first; fd < top && fd < 65536; ++fd)
        ::close(static_cast<int>(fd));
}

}  // namespace

void CleanProcess()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // Opened in order, so it lands on the missing number.
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            Die("cannot fill a closed standard descriptor");
    }
    CloseFrom(3);
    if (::clearenv() != 0)
        Die("cannot clear the environment");
    if (::setenv("PATH", "/usr/bin:/bin", 1) != 0 || ::setenv("LC_ALL", "C.UTF-8", 1) != 0)
        Die("cannot set the environment");
    ::umask(007);
    // A gone reader is an error to see, not a signal to die of.
    std::signal(SIGPIPE, SIG_IGN);
}

GroupAccess::GroupAccess() : real_(::getgid()), privileged_(::getegid()) {}

void GroupAccess::Raise() const
{
    if (!privileged())
        return;
    if (::setresgid(static_cast<gid_t>(-1), privileged_, static_cast<gid_t>(-1)) != 0 ||
        ::getegid() != privileged_)
        Die("cannot raise the class group");
}

void GroupAccess::Lower() const
{
    if (!privileged())
        return;
    // Going on with the group when it should be gone is worse than stopping.
    if (::setresgid(static_cast<gid_t>(-1), real_, static_cast<gid_t>(-1)) != 0 ||
        ::getegid() != real_)
        Die("cannot lower the class group");
}

bool MayChooseFolder()
{
    return ::getuid() == 0 || ::getauxval(AT_SECURE) == 0;
}

}  // namespace velumar::guard
