// The service's tests' own disk: every sync takes 20 ms more, as on a busy
// school PC's disk, so that a round that waits for other accounts' syncs
// shows. Linked with --wrap=fsync into a test build of the service only.
#include <unistd.h>

#include <ctime>

extern "C" int __real_fsync(int fd);

extern "C" int __wrap_fsync(int fd)
{
    timespec pause{0, 20'000'000};
    while (::nanosleep(&pause, &pause) != 0) {
    }
    return __real_fsync(fd);
}
