// A pupil's side of the guard service's socket, for the install tests:
//   guard-probe SOCKET [LINE...]
// Connects, prints "peer USER" for the account the kernel says serves the
// socket (SO_PEERCRED), then sends each LINE and prints the reply line to it.
// Exit status 0; 1 when the socket cannot be reached or a reply does not
// come within ten seconds.
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Fail(const char* what)
{
    std::fprintf(stderr, "guard-probe: %s: %s\n", what, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SOCKET [LINE...]\n", argv[0]);
        return 2;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof address.sun_path)
        return 2;
    std::strcpy(address.sun_path, argv[1]);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return Fail("connect");
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return Fail("SO_PEERCRED");
    const passwd* user = ::getpwuid(peer.uid);
    std::printf("peer %s\n", user ? user->pw_name : std::to_string(peer.uid).c_str());
    std::fflush(stdout);
    std::string pending;
    for (int i = 2; i < argc; ++i) {
        const std::string line = std::string(argv[i]) + '\n';
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return Fail("write");
        for (int reads = 0; pending.find('\n') == std::string::npos; ++reads) {
            pollfd p{fd, POLLIN, 0};
            char buf[4096];
            if (reads > 1000 || ::poll(&p, 1, 10'000) <= 0)
                return Fail("no reply");
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                return Fail("the service closed the connection");
            pending.append(buf, static_cast<std::size_t>(n));
        }
        const std::size_t end = pending.find('\n');
        std::printf("%s\n", pending.substr(0, end).c_str());
        std::fflush(stdout);
        pending.erase(0, end + 1);
    }
    ::close(fd);
    return 0;
}
