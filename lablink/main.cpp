// velumar-lab-link: a lab PC's one way to the lab's database.
//
//   velumar-lab-link --config FILE --folder DIR --socket PATH
//
// FILE holds the PC's connection (written by `velumar-lab join`, readable by
// the service's account alone); DIR is the guarded class folder; PATH is
// where the exam service finds the link. Runs as the service's account.
#include "link.h"
#include "worker.h"

#include "bytes.h"

#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

[[noreturn]] void Die(const char* why, int status)
{
    std::fprintf(stderr, "velumar-lab-link: %s\n", why);
    std::exit(status);
}

// The connection's words, one or more lines; lines starting with # are notes.
QByteArray ReadConninfo(const char* path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        Die("cannot read the lab's configuration", 78);
    if (file.size() > 64 * 1024)
        Die("the lab's configuration is too large", 78);
    QByteArray conninfo;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray words = line.trimmed();
        if (words.isEmpty() || words.startsWith('#'))
            continue;
        conninfo += words + ' ';
    }
    if (conninfo.isEmpty())
        Die("the lab's configuration names no database", 78);
    return conninfo.trimmed();
}

int BoundSocket(const char* path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path)
        Die("the socket path is too long", 64);
    std::strcpy(address.sun_path, path);
    struct stat st {};
    if (::lstat(path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            Die("something other than a socket lies at the socket path", 1);
        ::unlink(path);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The service's account only: nobody else may claim tests in its name.
    const mode_t old = ::umask(0177);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 16) != 0)
        Die("cannot bind the socket", 1);
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* config = nullptr;
    const char* folderPath = nullptr;
    const char* socketPath = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--config") == 0)
            config = argv[i + 1];
        else if (std::strcmp(argv[i], "--folder") == 0)
            folderPath = argv[i + 1];
        else if (std::strcmp(argv[i], "--socket") == 0)
            socketPath = argv[i + 1];
        else
            Die("usage: velumar-lab-link --config FILE --folder DIR --socket PATH", 64);
    }
    if (argc % 2 != 1 || config == nullptr || folderPath == nullptr || socketPath == nullptr)
        Die("usage: velumar-lab-link --config FILE --folder DIR --socket PATH", 64);
    if (::geteuid() == 0)
        Die("refuses to run as root; start it as the exam service's account", 64);

    const QByteArray conninfo = ReadConninfo(config);
    const int folder = ::open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        Die("cannot open the class folder", 1);
    const int listening = BoundSocket(socketPath);

    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGHUP);
    std::signal(SIGPIPE, SIG_IGN);
    if (::sigprocmask(SIG_BLOCK, &stopping, nullptr) != 0)
        Die("cannot hold the stopping signals", 71);
    const int stop = ::signalfd(-1, &stopping, SFD_CLOEXEC | SFD_NONBLOCK);
    if (stop < 0)
        Die("cannot watch the stopping signals", 71);
    {
        velumar::lablink::Worker worker(conninfo, folder);
        velumar::lablink::Link link(worker, listening);
        link.Run(stop);
    }
    ::close(folder);
    return 0;
}
