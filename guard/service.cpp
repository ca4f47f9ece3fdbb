#include "service.h"

#include "login.h"

#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velumar::guard {

namespace {

// More than a listen backlog holds: every connection waiting is taken in
// one round, and the ones over a bound are refused at once.
constexpr int kAcceptsPerRound = 4096;

const char* const kServiceFull =
    "Служба, которая проводит тест, сейчас обслуживает слишком много окон. Попробуйте снова "
    "через минуту; если не выйдет, позовите учителя.";

}  // namespace

long long MonotonicMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast comes before the multiplication so that the product is computed in long long. 12 s
    // and 345,678,901 ns give 12,345.
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

Taker TakerOf(uid_t uid)
{
    Taker taker;
    taker.account = QString::number(uid);
    taker.login = LoginOf(uid);
    if (taker.login.isEmpty())
        taker.login = taker.account;
    taker.computer = QSysInfo::machineHostName();
    return taker;
}

Service::Service(int listening, Registry& registry, ClassFolder& folder, int tickMs,
                 int maxConnections)
    : listening_(listening),
      registry_(registry),
      folder_(folder),
      tickMs_(tickMs),
      maxConnections_(maxConnections),
      nextTickMs_(MonotonicMs() + tickMs)
{
    const int flags = ::fcntl(listening_, F_GETFL);
    ::fcntl(listening_, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(listening_, F_SETFD, FD_CLOEXEC);
    folder_.states().SetCommits(&commit_);
    commit_.OnUnkept([this](const UnkeptChange& change) { Unkept(change); });
}

Service::~Service()
{
    commit_.Commit();
    commit_.OnUnkept(nullptr);
    folder_.states().SetCommits(nullptr);
    for (const std::unique_ptr<Client>& client : clients_) {
        Release(*client);
        ::close(client->fd);
    }
    ::close(listening_);
}

void Service::Run(int stop)
{
    // Step also returns false when poll fails with anything but EINTR, so coming back does not
    // prove that `stop` was readable.
    while (Step(stop)) {
    }
}

bool Service::HasLine(const Client& client) const
{
    return client.in.find('\n', client.inAt) != std::string::npos;
}

int Service::LinesAhead(const Client& client) const
{
    // Counted no further than the bound: a round looks at a few bytes of each.
    int lines = 0;
    for (std::size_t at = client.in.find('\n', client.inAt);
         at != std::string::npos && lines < kMaxLinesAhead; at = client.in.find('\n', at + 1))
        ++lines;
    return lines;
}

bool Service::Waiting(const Client& client) const
{
    return !client.closing && client.out.empty() && HasLine(client);
}

void Service::NoteWaiting(Client& client)
{
    if (client.waitingSince == 0 && Waiting(client))
        client.waitingSince = ++order_;
    else if (!Waiting(client))
        client.waitingSince = 0;
}

bool Service::Step(int stop, int waitMs)
{
    std::vector<pollfd> polled;
    polled.reserve(clients_.size() + 2);
    polled.push_back({stop, POLLIN, 0});
    // Always: whatever waits in the backlog is taken, or refused, at once.
    polled.push_back({listening_, POLLIN, 0});
    bool waiting = false;
    for (const std::unique_ptr<Client>& client : clients_) {
        const Client& c = *client;
        // A connection whose replies are not read is not read from either;
        // nor one that has sent enough ahead. A hang-up is seen regardless.
        short events = 0;
        if (!c.out.empty())
            events = POLLOUT;
        else if (!c.closing && c.in.size() - c.inAt < kMaxInput && LinesAhead(c) < kMaxLinesAhead)
            events = POLLIN;
        polled.push_back({c.fd, events, 0});
        waiting = waiting || Waiting(c);
    }
    const long long now = MonotonicMs();
    long long wait = std::max(0LL, nextTickMs_ - now);
    if (waitMs >= 0)
        wait = std::min<long long>(wait, waitMs);
    // Requests read already: no waiting for more bytes.
    if (waiting)
        wait = 0;
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(wait));
    if (ready < 0 && errno != EINTR)
        return false;
    if (ready > 0 && (polled[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        return false;
    // What this round's requests change goes to the lab together, below.
    registry_.OpenRound();
    // Clients by index, as they were polled; new ones wait for the next round.
    const std::size_t polledClients = polled.size() - 2;
    for (std::size_t i = 0; i < polledClients; ++i) {
        Client& client = *clients_[i];
        const short got = ready > 0 ? polled[i + 2].revents : 0;
        if ((got & POLLOUT) != 0)
            Flush(client);
        if ((got & POLLIN) != 0)
            Read(client);
        const bool hungUp = (got & (POLLHUP | POLLERR)) != 0 || client.gone;
        if (hungUp && !client.closing) {
            Gone(client);
        } else if (hungUp) {
            client.gone = true;
            client.out.clear();
        }
        NoteWaiting(client);
    }
    if (ready > 0 && (polled[1].revents & POLLIN) != 0)
        Accept();
    ServeRound();
    // Every state this round changed on disk, then in the lab, then the replies.
    commit_.Commit();
    registry_.ShipRound();
    for (const std::unique_ptr<Client>& client : clients_) {
        if (client->answered && client->conversation && !client->gone) {
            if (const std::optional<Reply> moved = client->conversation->MovedMeanwhile())
                client->out = WriteReply(*moved) + '\n';
        }
    }
    for (const std::unique_ptr<Client>& client : clients_) {
        if (!client->out.empty())
            Flush(*client);
    }
    // The replies are on their way; only now the records of tests they ended.
    for (const std::unique_ptr<Client>& client : clients_) {
        if (std::exchange(client->answered, false))
            client->conversation->AfterReply();
        NoteWaiting(*client);
    }
    // The timer after the replies too: it writes the records of tests that
    // have ended, that request's among them.
    if (MonotonicMs() >= nextTickMs_)
        Timer();
    commit_.Commit();
    std::erase_if(clients_, [this](const std::unique_ptr<Client>& client) {
        if (!client->closing || (!client->gone && !client->out.empty()))
            return false;
        Release(*client);
        ::close(client->fd);
        return true;
    });
    return true;
}

void Service::ServeRound()
{
    // Of each account, the request that has waited longest.
    std::unordered_map<std::string, Client*> first;
    for (const std::unique_ptr<Client>& client : clients_) {
        if (!Waiting(*client))
            continue;
        Client*& f = first[client->account];
        if (!f || client->waitingSince < f->waitingSince)
            f = client.get();
    }
    if (first.empty())
        return;
    const long long now = MonotonicMs();
    std::vector<Client*> served;
    Client* hurried = nullptr;  // the longest waiting of the accounts over their pace
    for (const auto& [account, client] : first) {
        Account& a = accounts_[account];
        a.tokens = std::min(kAccountBurst,
                            a.tokens + static_cast<double>(now - a.atMs) / 1000.0 * kAccountRate);
        a.atMs = now;
        if (a.tokens >= 1)
            served.push_back(client);
        else if (!hurried || client->waitingSince < hurried->waitingSince)
            hurried = client;
    }
    // Faster than a person: behind everybody else's, one account a round.
    if (served.empty())
        served.push_back(hurried);
    std::sort(served.begin(), served.end(),
              [](const Client* a, const Client* b) { return a->waitingSince < b->waitingSince; });
    for (Client* client : served) {
        accounts_[client->account].tokens -= 1;
        Answer(*client);
    }
}

void Service::Answer(Client& client)
{
    const std::size_t end = client.in.find('\n', client.inAt);
    // Named at its first request: a connection that only comes and goes
    // costs no look-up of the account's name.
    if (!client.conversation)
        client.conversation =
            std::make_unique<Conversation>(registry_, folder_, TakerOf(client.uid));
    Conversation& conversation = *client.conversation;
    const Reply reply =
        conversation.Handle(std::string_view(client.in).substr(client.inAt, end - client.inAt));
    client.inAt = end + 1;
    client.greeted = true;
    client.answered = true;
    client.waitingSince = 0;
    if (!client.gone)
        client.out = WriteReply(reply) + '\n';
    if (conversation.done())
        Close(client);
}

void Service::Timer()
{
    registry_.Tick();
    const long long now = MonotonicMs();
    // Rounds missed (a slow disk) are not made up: the clocks read the time.
    nextTickMs_ = std::max(nextTickMs_ + tickMs_, now + 1);
    for (const std::unique_ptr<Client>& client : clients_) {
        Client& c = *client;
        if ((!c.greeted && now - c.openedMs > kGreetingWaitMs) ||
            (c.closing && now - c.closedMs > kGreetingWaitMs)) {
            Close(c);
            c.out.clear();
        }
    }
    // An account that holds nothing and is back to its full pace is forgotten.
    std::erase_if(accounts_, [&](const auto& entry) {
        const Account& a = entry.second;
        if (a.tokens + static_cast<double>(now - a.atMs) / 1000.0 * kAccountRate < kAccountBurst)
            return false;
        return std::none_of(
            clients_.begin(), clients_.end(),
            [&](const std::unique_ptr<Client>& c) { return c->account == entry.first; });
    });
}

void Service::Unkept(const UnkeptChange& change)
{
    using Kind = UnkeptChange::Kind;
    const char* what = change.kind == Kind::NotReplaced ? "was not saved"
                       : change.kind == Kind::NotSynced ? "was saved, but its folder not synced"
                                                        : "was not removed";
    const char* why =
        change.error != 0 ? std::strerror(change.error) : "another change of the same round failed";
    const std::vector<std::shared_ptr<Attempt>> whose = registry_.Unkept(change);
    if (whose.empty()) {
        std::fprintf(stderr, "velumar-guard: disk: %s/%s %s: %s\n",
                     qUtf8Printable(kUnfinishedFolderName), qUtf8Printable(change.fileName), what,
                     why);
    }
    for (const std::shared_ptr<Attempt>& attempt : whose) {
        const bool running = attempt->ending() == velumar::Ending::Running;
        const bool record =
            change.fileName != SavedTestFileName(attempt->owner(), attempt->result().testName);
        const char* then = "";
        if (running && change.kind != Kind::NotRemoved)
            then = "; the pupil is warned that the test is not being saved";
        else if (!running && record && change.kind == Kind::NotReplaced)
            then = "; the record goes to the log and journal from memory";
        else if (!running)
            then = "; what is left of it goes once the record is written";
        std::fprintf(stderr, "velumar-guard: disk: the %s of \"%s\" by %s (account %s) %s: %s%s\n",
                     record ? "record" : "saved test", qUtf8Printable(attempt->result().testName),
                     qUtf8Printable(attempt->taker().login),
                     qUtf8Printable(attempt->taker().account), what, why, then);
    }
}

void Service::Refuse(int fd, const std::string& message)
{
    const std::string line = WriteReply(ErrorReply{ErrorCode::Limit, message}) + '\n';
    // One attempt only: no Client exists to keep an unsent rest. MSG_NOSIGNAL prevents a SIGPIPE
    // if the other end has already closed.
    [[maybe_unused]] const ssize_t n =
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

void Service::Accept()
{
    for (int i = 0; i < kAcceptsPerRound; ++i) {
        const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 && (errno == EINTR || errno == ECONNABORTED))
            continue;
        if (fd < 0)
            return;
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
            ::close(fd);
            continue;
        }
        // Refused by the number alone: a flood costs no look-up of its name.
        const QString account = QString::number(peer.uid);
        if (connections() >= maxConnections_) {
            Refuse(fd, kServiceFull);
            continue;
        }
        if (const QString bound = registry_.limits().RefuseConnection(account); !bound.isEmpty()) {
            Refuse(fd, bound.toStdString());
            continue;
        }
        registry_.limits().Connected(account);
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->account = account.toStdString();
        client->counted = true;
        client->uid = peer.uid;
        client->openedMs = MonotonicMs();
        clients_.push_back(std::move(client));
    }
}

void Service::Read(Client& client)
{
    // Answered requests go before new bytes come: the buffer stays a few
    // requests long and nothing is moved more than once.
    if (client.inAt > 0) {
        client.in.erase(0, client.inAt);
        client.inAt = 0;
    }
    const std::size_t room = kMaxInput - std::min(kMaxInput, client.in.size());
    if (room == 0)
        return;
    char chunk[kMaxInput];
    const ssize_t n = ::recv(client.fd, chunk, room, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        // The pupil's program has gone; its test runs on in the registry.
        client.gone = true;
        return;
    }
    client.in.append(chunk, static_cast<std::size_t>(n));
    if (!HasLine(client) && client.in.size() > kMaxRequestLine && !client.closing) {
        client.out = WriteReply(ErrorReply{
                         ErrorCode::Protocol,
                         "a line longer than " + std::to_string(kMaxRequestLine) + " bytes"}) +
                     '\n';
        Close(client);
    }
}

void Service::Gone(Client& client)
{
    // What it sent before it went is answered now, up to a few requests; its
    // place is free for the account's next connection within this round.
    for (int i = 0; i < kMaxLinesAhead && !client.gone && !client.closing; ++i) {
        if (LinesAhead(client) >= kMaxLinesAhead)
            break;
        Read(client);
    }
    client.gone = true;
    client.out.clear();
    Release(client);
    for (int i = 0; i < kMaxLinesAhead && !client.closing && HasLine(client); ++i)
        Answer(client);
    client.closing = true;
}

void Service::Flush(Client& client)
{
    while (!client.out.empty()) {
        const ssize_t n =
            ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        // The socket is full: the rest stays in `out`, which makes Step poll this client for
        // POLLOUT.
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            // Emptied because Step drops a closing client only once `out` is empty.
            client.out.clear();
            client.gone = true;
            return;
        }
        client.out.erase(0, static_cast<std::size_t>(n));
    }
}

void Service::Close(Client& client)
{
    if (!client.closing)
        client.closedMs = MonotonicMs();
    client.closing = true;
    // Nothing more is asked on it: its place is the account's again.
    Release(client);
}

void Service::Release(Client& client)
{
    if (std::exchange(client.counted, false))
        registry_.limits().Disconnected(QString::fromStdString(client.account));
}

}  // namespace velumar::guard
