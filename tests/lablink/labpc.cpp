/*
 * Lays out one PC in a temporary directory and runs its programs there as Process objects. The
 * constructor makes the folders and the configuration and gathers failures in ok_, which Start
 * checks before it launches anything. Start brings up the link first, if one is wanted, hands its
 * socket path to the service and polls until the service takes a connection. The file helpers work
 * on the directory from the test's side, whether or not the programs run.
 */
#include "labpc.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef VELUMAR_GUARD_PROGRAM
#error "VELUMAR_GUARD_PROGRAM names the exam service"
#endif
#ifndef VELUMAR_LAB_LINK_PROGRAM
#error "VELUMAR_LAB_LINK_PROGRAM names the lab's link"
#endif

namespace labnet {

bool Eventually(const std::function<bool()>& done, int waitMs)
{
    // One try every 20 ms: 10,000 ms gives 500 tries, and a last one after the final sleep. Time
    // spent inside done is not counted.
    for (int i = 0; i < waitMs / 20; ++i) {
        if (done())
            return true;
        ::usleep(20'000);
    }
    return done();
}

Pc::Pc(std::string name, std::string netns, const std::string& conninfo)
    : name_(std::move(name)), netns_(std::move(netns))
{
    char root[] = "/tmp/velumar-labpc-XXXXXX";
    // mkdtemp fills in the X's in place and makes the directory for its owner alone; mode 0711
    // then lets the service's account pass through without listing it. On failure root_ stays
    // empty, and the destructor removes nothing.
    root_ = ::mkdtemp(root) ? root : "";
    ::chmod(root_.c_str(), 0711);
    // The umask can trim the mode given to mkdir, so chmod sets it again below. The setgid bit
    // gives new files the folder's group.
    folder_ = root_ + "/class";
    const std::string run = root_ + "/run";
    // The package's way: the class folder the service's and its group's.
    ok_ = ::mkdir(folder_.c_str(), 02770) == 0 &&
          ::chown(folder_.c_str(), kServiceUid, kServiceUid) == 0 &&
          ::chmod(folder_.c_str(), 02770) == 0 && ::mkdir(run.c_str(), 0711) == 0 &&
          ::chown(run.c_str(), kServiceUid, kServiceUid) == 0;
    guardSocket_ = run + "/guard.socket";
    linkSocket_ = run + "/link.socket";
    config_ = root_ + "/connection";
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the owner and mode change.
    std::ofstream(config_) << "# written as velumar-lab join would\n" << conninfo << "\n";
    ok_ = ok_ && ::chown(config_.c_str(), kServiceUid, kServiceUid) == 0 &&
          ::chmod(config_.c_str(), 0600) == 0;
}

Pc::~Pc()
{
    // Both programs must be gone first, or they could still write into the directory while it is
    // being removed.
    Kill9();
    if (!root_.empty())
        Run({"rm", "-rf", root_});
}

bool Pc::Start(bool lab)
{
    if (!ok_)
        return false;
    std::vector<std::string> guard{VELUMAR_GUARD_PROGRAM, "--socket", guardSocket_, "--folder",
                                   folder_};
    if (lab) {
        // Assigning makes the new process before the old one is destroyed, so call Kill9 or Stop
        // before starting a PC again.
        link_ = std::make_unique<Process>(
            std::vector<std::string>{VELUMAR_LAB_LINK_PROGRAM, "--config", config_, "--folder",
                                     folder_, "--socket", linkSocket_},
            netns_, name_, kServiceUid, kServiceUid, root_ + "/link.log");
        guard.insert(guard.end(), {"--lab", linkSocket_});
    }
    guard_ = std::make_unique<Process>(guard, netns_, name_, kServiceUid, kServiceUid,
                                       root_ + "/guard.log");
    // Up once the service's socket takes a connection.
    return Eventually([&] {
        if (!guard_->running())
            return false;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies one byte less than the array holds; the zeroed address then keeps its terminating
        // null.
        guardSocket_.copy(address.sun_path, sizeof address.sun_path - 1);
        const bool up =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return up;
    });
}

void Pc::Kill9()
{
    if (guard_)
        guard_->Kill9();
    if (link_)
        link_->Kill9();
}

bool Pc::Stop()
{
    // Each as its unit would stop it; a sanitized build checks for leaks here.
    bool clean = true;
    // The service goes before the link that it talks to. Stop stands first in the condition, so
    // the link is stopped even when the service ended badly.
    for (Process* p : {guard_.get(), link_.get()}) {
        if (p != nullptr && p->running())
            clean = p->Stop() == 0 && clean;
    }
    return clean;
}

pid_t Pc::linkPid() const
{
    return link_ ? link_->pid() : -1;
}

bool Pc::Put(const std::string& file, const std::string& bytes) const
{
    const std::string path = In(file);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    // The test writes as root, so the file is handed to the service's account. This also fails if
    // the file could not be created.
    return ::chown(path.c_str(), kServiceUid, kServiceUid) == 0;
}

bool Pc::Has(const std::string& file) const
{
    struct stat st {};
    return ::stat(In(file).c_str(), &st) == 0;
}

int Pc::Outboxed() const
{
    // A missing outbox counts as empty.
    DIR* dir = ::opendir(In(".velumar-lab/outbox").c_str());
    if (dir == nullptr)
        return 0;
    int count = 0;
    for (int i = 0; i < 100'000; ++i) {
        const dirent* e = ::readdir(dir);
        if (e == nullptr)
            break;
        const std::string n = e->d_name;
        // Counts "a.rec", but not ".rec", ".a.rec" or "a.rec.tmp".
        count += n.size() > 4 && n.compare(n.size() - 4, 4, ".rec") == 0 && n[0] != '.';
    }
    ::closedir(dir);
    return count;
}

std::string Pc::Logs() const
{
    std::ostringstream out;
    for (const char* log : {"/link.log", "/guard.log"}) {
        std::ifstream in(root_ + log);
        out << "--- " << name_ << log << "\n" << in.rdbuf();
    }
    return out.str();
}

}  // namespace labnet
