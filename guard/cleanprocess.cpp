#include "cleanprocess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumar::guard {

namespace {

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

void Die(const char* what, int status)
{
    // No stdio buffers, no locale: the least that can still say why.
    char line[512] = "velumar-guard: ";
    std::size_t n = std::strlen(line);
    for (const char* p = what; *p && n + 2 < sizeof line; ++p)
        line[n++] = *p;
    line[n++] = '\n';
    if (::write(2, line, n) < 0) {
        // Nowhere left to say it.
    }
    std::_Exit(status);
}

void CleanProcess(int inherited)
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // Opened in order, so it lands on the missing number.
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            Die("cannot fill a closed standard descriptor", 71);
    }
    CloseFrom(3 + inherited);
    // The boot the unit names (its sandbox hides the kernel's) stays: the
    // tests' clocks count in it.
    char boot[40] = "";
    if (const char* given = std::getenv("VELUMAR_BOOT_ID");
        given && std::strlen(given) < sizeof boot)
        std::strcpy(boot, given);
    if (::clearenv() != 0)
        Die("cannot clear the environment", 71);
    if (::setenv("PATH", "/usr/bin:/bin", 1) != 0 || ::setenv("LC_ALL", "C.UTF-8", 1) != 0 ||
        (*boot && ::setenv("VELUMAR_BOOT_ID", boot, 1) != 0))
        Die("cannot set the environment", 71);
    ::umask(007);
    // A gone reader is an error to see, not a signal to die of.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace velumar::guard
