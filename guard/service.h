// The exam service's one loop: the listening socket, every pupil's
// connection and the timer that keeps every test's clock, in one thread, so
// that no request waits for another and no lock is ever waited on.
#pragma once

#include "conversation.h"
#include "registry.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace velumar::guard {

// Connections the service holds at once, all accounts together: far more
// than a class, far fewer than the descriptors it may open.
inline constexpr int kMaxConnections = 400;
// How long a connection may stay silent before its greeting.
inline constexpr int kGreetingWaitMs = 10'000;

// The account at the other end as the kernel names it: its number, and its
// login name where the system knows one.
Taker TakerOf(uid_t uid);

class Service {
public:
    // `listening` is a bound, listening stream socket; the service makes it
    // non-blocking and closes it when it goes.
    Service(int listening, Registry& registry, ClassFolder& folder, int tickMs = kTickMs,
            int maxConnections = kMaxConnections);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Serves until `stop` (a descriptor, e.g. a signalfd) becomes readable.
    void Run(int stop);
    // One wait and what came of it: at most until the next timer round, or
    // `waitMs` when that is sooner. False once `stop` is readable.
    bool Step(int stop, int waitMs = -1);

    int connections() const { return static_cast<int>(clients_.size()); }

private:
    struct Client {
        int fd = -1;
        std::unique_ptr<Conversation> conversation;
        std::string in;
        std::string out;
        long long openedMs = 0;
        bool greeted = false;
        bool closing = false;  // close once `out` has gone
        // The other end has gone: what it sent before still counts (an
        // answer sent is given), the replies go nowhere.
        bool gone = false;
    };

    void Accept();
    void Refuse(int fd, const std::string& message);
    void Read(Client& client);
    void Serve(Client& client);
    void Flush(Client& client);
    void Drop(std::size_t index);
    void Timer();

    int listening_;
    Registry& registry_;
    ClassFolder& folder_;
    int tickMs_;
    int maxConnections_;
    long long nextTickMs_;
    std::vector<std::unique_ptr<Client>> clients_;
};

// Milliseconds of the monotonic clock.
long long MonotonicMs();

}  // namespace velumar::guard
