// A small lab for the tests: the database's network namespace with a
// bridge, and PCs in namespaces of their own, each joined to the bridge by
// a veth pair whose PC end can be cut and restored as a cable would be.
// Each PC runs the real exam service and the real link as the service's
// throwaway account, under a computer name of its own (a UTS namespace).
// Needs root.
#pragma once

#include "labserver.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace labnet {

// Runs `argv` and waits; its exit status, or -1.
int Run(const std::vector<std::string>& argv);
// Runs `command` in a shell and waits: what it printed, and its exit status or -1.
std::pair<std::string, int> Output(const std::string& command);

// The cached Debian root to boot a lab PC from, with what the package at
// `deb` needs (tests/install/boot_root.sh under `testsDir`): its path, or
// why there is none; `skip` where this machine cannot make one (no package
// built, no debootstrap), not where making it failed.
struct BootRoot {
    std::string path, problem;
    bool skip = false;
};
BootRoot PackageRoot(const std::string& testsDir, const std::string& deb);

class Network {
public:
    // The namespaces' names begin with `prefix`, each test's its own.
    explicit Network(int pcs, const std::string& prefix = "labpc");
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    bool ok() const { return ok_; }
    const std::string& problem() const { return problem_; }
    // "/run/netns/NAME" of the database's namespace, and its address.
    std::string databaseNetns() const { return "/run/netns/" + db_; }
    static std::string DatabaseAddress() { return "10.77.0.1"; }
    // The tests' own server there, listening where the PCs reach it.
    labtest::LabServerOptions DatabaseServer() const
    {
        labtest::LabServerOptions options;
        options.listen = {DatabaseAddress()};
        options.netns = databaseNetns();
        return options;
    }
    std::string pcNetns(int i) const { return "/run/netns/" + pcs_.at(i); }
    int pcs() const { return static_cast<int>(pcs_.size()); }

    // The PC's cable out and in again.
    bool Cut(int i);
    bool Restore(int i);

private:
    bool Ip(const std::vector<std::string>& args);

    std::string db_;
    std::vector<std::string> pcs_;
    bool ok_ = false;
    std::string problem_;
};

// A process started inside a network namespace, under its own host name,
// as `uid`/`gid`, its output kept in `log`.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::string& netns,
            const std::string& hostname, uid_t uid, gid_t gid, const std::string& log);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    pid_t pid() const { return pid_; }
    bool running();
    // SIGKILL: as a PC whose power went.
    void Kill9();
    // SIGTERM and the wait: the exit status.
    int Stop();

private:
    pid_t pid_ = -1;
};

}  // namespace labnet
