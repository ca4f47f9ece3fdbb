// Holds a read lock on a file, as another program reading the log would,
// until it is killed. Prints "locked" once it holds it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLKW, &lock) != 0)
        return 1;
    std::puts("locked");
    std::fflush(stdout);
    ::alarm(300);  // never outlives a stuck test
    for (;;)
        ::pause();
}
