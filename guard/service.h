// The exam service's one loop: the listening socket, every pupil's
// connection and the timer that keeps every test's clock, in one thread, so
// that no lock is ever waited on. A round reads what came, answers at most
// one request of each account, commits every state the round changed in one
// go and only then sends the replies: nobody's answer waits for another
// account's queue, and no reply goes out before its state is on disk.
#pragma once

#include "conversation.h"
#include "groupcommit.h"
#include "registry.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace velumar::guard {

// Connections the service holds at once, all accounts together: far more
// than a class, far fewer than the descriptors it may open.
inline constexpr int kMaxConnections = 400;
// How long a connection may stay silent before its greeting, and how long a
// closing one may take to read its last reply.
inline constexpr int kGreetingWaitMs = 10'000;
// What one connection may have sent ahead of the reply it waits for: a few
// requests. Past that it is not read from until they are answered.
inline constexpr std::size_t kMaxInput = 2 * (kMaxRequestLine + 1);
inline constexpr int kMaxLinesAhead = 4;
// A person's pace and then some (a window ticks four times a second, a
// second window of the same account as many): requests an account may send
// a second, and in a burst, before its requests wait behind everybody else's.
inline constexpr double kAccountRate = 12;
inline constexpr double kAccountBurst = 24;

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
    const GroupCommit& commits() const { return commit_; }

private:
    struct Client {
        int fd = -1;
        uid_t uid = 0;
        std::string account;
        std::unique_ptr<Conversation> conversation;  // from its first request on
        std::string in;
        std::size_t inAt = 0;  // where the unanswered requests begin in `in`
        std::string out;
        long long openedMs = 0;
        long long closedMs = 0;
        long long waitingSince = 0;  // the round order of its first waiting request; 0: none
        bool greeted = false;
        bool counted = false;  // holds one of its account's connections
        bool closing = false;  // close once `out` has gone
        // The other end has gone: what it sent before still counts (an
        // answer sent is given), the replies go nowhere.
        bool gone = false;
        bool answered = false;  // this round
    };
    struct Account {
        double tokens = kAccountBurst;
        long long atMs = 0;
    };

    void Accept();
    void Refuse(int fd, const std::string& message);
    void Read(Client& client);
    void Gone(Client& client);
    void ServeRound();
    void Answer(Client& client);
    void Flush(Client& client);
    void Close(Client& client);
    void Release(Client& client);
    void Timer();
    bool HasLine(const Client& client) const;
    int LinesAhead(const Client& client) const;
    bool Waiting(const Client& client) const;
    void NoteWaiting(Client& client);
    // A change the commit could not make durable: its attempt learns of it,
    // the admin's journal gets a line.
    void Unkept(const UnkeptChange& change);

    int listening_;
    Registry& registry_;
    ClassFolder& folder_;
    int tickMs_;
    int maxConnections_;
    long long nextTickMs_;
    long long order_ = 0;
    GroupCommit commit_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::unordered_map<std::string, Account> accounts_;
};

// Milliseconds of the monotonic clock.
long long MonotonicMs();

}  // namespace velumar::guard
