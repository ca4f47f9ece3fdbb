// The service's tests' own disk: every sync takes 20 ms more, as on a busy
// school PC's disk, so that a round that waits for other accounts' syncs
// shows; and, when VELUMAR_SLOW_RECORD_MS is set, the lock taken before a
// line goes into the log or journal takes that long, so that a reply that
// waited for the record shows. Linked with --wrap into a test build of the
// service only.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <ctime>

extern "C" int __real_fsync(int fd);
extern "C" int __real_fcntl(int fd, int cmd, ...);

namespace {

void Pause(long ms)
{
    timespec pause{ms / 1000, ms % 1000 * 1'000'000};
    while (::nanosleep(&pause, &pause) != 0) {
    }
}

}  // namespace

extern "C" int __wrap_fsync(int fd)
{
    Pause(20);
    return __real_fsync(fd);
}

// Read before main: the service clears its environment as it starts.
const long recordMs = [] {
    const char* ms = std::getenv("VELUMAR_SLOW_RECORD_MS");
    return ms ? std::atol(ms) : 0L;
}();

extern "C" int __wrap_fcntl(int fd, int cmd, ...)
{
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);  // every command the service uses takes one or none
    va_end(args);
    if (recordMs > 0 && cmd == F_SETLK && static_cast<struct flock*>(arg)->l_type == F_WRLCK)
        Pause(recordMs);
    return __real_fcntl(fd, cmd, arg);
}
