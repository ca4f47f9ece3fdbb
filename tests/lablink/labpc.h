// One PC of the test lab: its guarded class folder, its link's configuration,
// and the real exam service and link running in its network namespace under
// its own computer name, as the service's throwaway account.
#pragma once

#include "labnet.h"

#include <functional>
#include <memory>
#include <string>

namespace labnet {

// The service's throwaway account on every test PC.
inline constexpr uid_t kServiceUid = 64180;

class Pc {
public:
    // `conninfo` is what `velumar-lab join` would have stored.
    Pc(std::string name, std::string netns, const std::string& conninfo);
    ~Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    const std::string& name() const { return name_; }
    const std::string& socket() const { return guardSocket_; }
    std::string In(const std::string& file) const { return folder_ + "/" + file; }
    // Starts the link and the service, and waits until the service takes
    // connections. Without `lab` only the service, as on a PC that has not
    // joined (for comparison).
    bool Start(bool lab = true);
    // As a power cut: both killed at once.
    void Kill9();
    // SIGTERM to both: whether each that ran ended well.
    bool Stop();
    // Puts a test into the class folder, as a teacher would by hand.
    bool Put(const std::string& file, const std::string& bytes) const;
    // Whether the class folder holds `file`.
    bool Has(const std::string& file) const;
    // The link alone, for what a stopped or killed link does to the service.
    pid_t linkPid() const;
    // Records still in the outbox.
    int Outboxed() const;
    std::string Logs() const;

private:
    std::string name_, netns_, root_, folder_, guardSocket_, linkSocket_, config_;
    std::unique_ptr<Process> link_, guard_;
    bool ok_ = false;
};

// Waits until `done` holds, `waitMs` at most.
bool Eventually(const std::function<bool()>& done, int waitMs = 10'000);

}  // namespace labnet
