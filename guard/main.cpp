// velumar-guard: the exam service. Serves every pupil of the PC from one
// process running as its own account, holding the tests, the clocks, the
// results log and the journal of the class folder where no pupil reaches
// them. Speaks the protocol of protocol.h on a local stream socket.
//
//   velumar-guard [--folder DIR] [--lab LINK]               socket activation (systemd)
//   velumar-guard --socket PATH [--folder DIR] [--lab LINK] in the foreground
//   velumar-guard --check                                   starts and exits 0
//
// In the lab setup (its configuration present, or --lab given) the tests'
// begins and states also go to the lab's link at LINK.
#include "cleanprocess.h"
#include "guardedfolder.h"
#include "labseat.h"
#include "registry.h"
#include "service.h"

#include "clock.h"
#include "random.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef VELUMAR_GUARDED_DIR
#error "VELUMAR_GUARDED_DIR names the class folder"
#endif
// The file whose presence makes this PC one of the lab, and the link's
// socket; a build that names none is a lab PC only when told --lab.
#ifndef VELUMAR_LAB_CONFIG
#define VELUMAR_LAB_CONFIG ""
#define VELUMAR_LAB_LINK_SOCKET ""
#endif

using namespace velumar::guard;

namespace {

constexpr int kUsage = 64;

#ifdef VELUMAR_GUARD_CLOCK_SCALE
// For the tests' own build only, never installed: a test's 30 minutes pass
// in seconds, so that time away from the program can be seen to count.
class ScaledClock final : public velumar::Clock {
public:
    double SecondsSinceMidnight() const override { return system_.SecondsSinceMidnight(); }
    double MonotonicSeconds() const override
    {
        return system_.MonotonicSeconds() * VELUMAR_GUARD_CLOCK_SCALE;
    }

private:
    velumar::SystemClock system_;
};
using ServiceClock = ScaledClock;
#else
using ServiceClock = velumar::SystemClock;
#endif

#ifdef VELUMAR_GUARD_TICK_MS
constexpr int kServiceTickMs = VELUMAR_GUARD_TICK_MS;
#else
constexpr int kServiceTickMs = kTickMs;
#endif

// The socket systemd handed over: exactly one, a listening local stream
// socket on descriptor 3, meant for this very process.
int ActivationSocket()
{
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (pid == nullptr || std::to_string(::getpid()) != pid)
        Die("LISTEN_PID names another process", kUsage);
    if (std::strcmp(fds, "1") != 0)
        Die("socket activation hands over exactly one socket", kUsage);
    constexpr int fd = 3;
    struct stat st {};
    const auto option = [](int name) {
        int value = 0;
        socklen_t size = sizeof value;
        return ::getsockopt(fd, SOL_SOCKET, name, &value, &size) == 0 ? value : -1;
    };
    sockaddr_storage address{};
    socklen_t addressSize = sizeof address;
    const bool local =
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressSize) == 0 &&
        address.ss_family == AF_UNIX;
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) || option(SO_TYPE) != SOCK_STREAM ||
        option(SO_ACCEPTCONN) != 1 || !local)
        Die("descriptor 3 is not a listening local stream socket", kUsage);
    return fd;
}

// Binds `path` for every account (a stale socket there is replaced).
int BoundSocket(const char* path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path)
        Die("the socket path is too long", kUsage);
    std::strcpy(address.sun_path, path);
    struct stat st {};
    if (::lstat(path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            Die("something other than a socket lies at the socket path", 1);
        ::unlink(path);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        Die("cannot bind the socket", 1);
    // Every account may connect; who it is, the kernel says.
    // A backlog that fits a class connecting at once, as the socket unit's.
    if (::chmod(path, 0666) != 0 || ::listen(fd, 512) != 0)
        Die("cannot open the socket to every account", 1);
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--check") == 0)
        return 0;
    const char* socketPath = nullptr;
    const char* folderPath = VELUMAR_GUARDED_DIR;
    const bool activation = std::getenv("LISTEN_FDS") != nullptr;
    // --folder alone under socket activation; --socket PATH [--folder DIR]
    // in the foreground.
    int at = 1;
    if (!activation && argc >= 3 && std::strcmp(argv[1], "--socket") == 0) {
        socketPath = argv[2];
        at = 3;
    }
    if (argc >= at + 2 && std::strcmp(argv[at], "--folder") == 0) {
        folderPath = argv[at + 1];
        at += 2;
    }
    const char* labLink = nullptr;
    if (argc == at + 2 && std::strcmp(argv[at], "--lab") == 0) {
        labLink = argv[at + 1];
        at += 2;
    }
    if (at != argc || (!activation && socketPath == nullptr))
        Die("usage: velumar-guard [--socket PATH] [--folder DIR] [--lab LINK], or started by "
            "systemd",
            kUsage);
    // The lab's configuration is the link's to read; that it is there is
    // enough to know that this PC's tests are the lab's.
    struct stat labConfig {};
    if (labLink == nullptr && *VELUMAR_LAB_CONFIG != '\0' &&
        ::stat(VELUMAR_LAB_CONFIG, &labConfig) == 0)
        labLink = VELUMAR_LAB_LINK_SOCKET;
    // The service has an account of its own; as root it would hold far more
    // than the class folder.
    if (::geteuid() == 0 || ::getuid() == 0) {
        Die("refuses to run as root; start it as the service account "
            "(setpriv --reuid=velumar --regid=velumar --init-groups --)",
            kUsage);
    }
    const int activated = activation ? ActivationSocket() : -1;
    CleanProcess(activated >= 0 ? 1 : 0);

    const int listening = activated >= 0 ? activated : BoundSocket(socketPath);
    auto opened = GuardedFolder::Open(folderPath);
    if (const std::string* why = std::get_if<std::string>(&opened))
        Die(why->c_str(), 1);
    GuardedFolder& guarded = *std::get<std::unique_ptr<GuardedFolder>>(opened);
    std::unique_ptr<LabSeat> seat;
    std::unique_ptr<LabFolder> labFolder;
    if (labLink != nullptr) {
        seat = std::make_unique<LabSeat>(guarded.fd(), labLink);
        labFolder = std::make_unique<LabFolder>(guarded, *seat);
    }
    velumar::ClassFolder& folder =
        labFolder ? static_cast<velumar::ClassFolder&>(*labFolder) : guarded;

    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGHUP);
    if (::sigprocmask(SIG_BLOCK, &stopping, nullptr) != 0)
        Die("cannot hold the stopping signals", 71);
    const int stop = ::signalfd(-1, &stopping, SFD_CLOEXEC | SFD_NONBLOCK);
    if (stop < 0)
        Die("cannot watch the stopping signals", 71);

    ServiceClock clock;
    velumar::StdRandom random;
    Registry registry(folder, clock, random);
    registry.SetLab(seat.get());
    registry.Resume([](const QString& account) {
        bool number = false;
        const uint uid = account.toUInt(&number);
        velumar::Taker taker = TakerOf(static_cast<uid_t>(uid));
        if (!number)
            taker.account = taker.login = account;
        return taker;
    });
    {
        Service service(listening, registry, folder, kServiceTickMs);
        service.Run(stop);
    }
    // The request under way has been answered; every test is kept as it stands.
    registry.SaveAll();
    return 0;
}
