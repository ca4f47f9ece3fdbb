/*
 * Carries each connection through rounds of one poll loop. Step waits for the stop descriptor, a
 * new connection, a client or the timer; then it flushes, reads and serves the clients, accepts
 * new ones, runs the timer and drops those that are finished. A client's `out` is the brake: while
 * a reply is left in it, nothing more is read or handled for that client. The helpers only mark a
 * client `gone` or `closing`, and Step removes it at the end of the round, so references and
 * indexes hold until then. The registry's limits count connections, so each Connected needs its
 * one Disconnected.
 */
#include "service.h"

#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velumar::guard {

namespace {

// Lines one connection gets handled in a round before the others have
// their turn.
constexpr int kLinesPerRound = 16;
// Read makes one recv per call, so this is the most a client can add to its buffer in a round.
constexpr std::size_t kReadChunk = 16384;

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
    // The number stands in for the login when the lookup fails, finds no entry or finds an empty
    // name. getpwuid_r returns 0 for an unknown user too, hence the separate test of `found`.
    taker.login = taker.account;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        taker.login = QString::fromUtf8(found->pw_name);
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
    // Accept calls accept4 until it fails; on a blocking socket an empty backlog would stop the
    // whole loop there.
    const int flags = ::fcntl(listening_, F_GETFL);
    ::fcntl(listening_, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(listening_, F_SETFD, FD_CLOEXEC);
}

Service::~Service()
{
    // Connections still open give their places back to the limits, as Drop does for the others;
    // the registry is only borrowed here.
    for (const std::unique_ptr<Client>& client : clients_) {
        registry_.limits().Disconnected(client->conversation->taker().account);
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

bool Service::Step(int stop, int waitMs)
{
    // The order matters below: slot 0 is `stop`, slot 1 the listening socket, and client i sits at
    // i + 2. A descriptor of -1 keeps its slot, but poll ignores it.
    std::vector<pollfd> polled;
    polled.reserve(clients_.size() + 2);
    polled.push_back({stop, POLLIN, 0});
    // No new connection while the service is full: it waits in the backlog.
    polled.push_back({connections() < maxConnections_ ? listening_ : -1, POLLIN, 0});
    for (const std::unique_ptr<Client>& client : clients_) {
        // A connection with a reply still to go is not read from: one
        // request at a time, however fast a client sends them.
        const short events = client->out.empty() ? POLLIN : POLLOUT;
        // A client that has gone is not polled: its hang-up would be reported at once in every
        // round.
        polled.push_back({client->gone ? -1 : client->fd, events, 0});
    }
    const long long now = MonotonicMs();
    // Never below zero, since poll takes a negative timeout as waiting without end.
    long long wait = std::max(0LL, nextTickMs_ - now);
    if (waitMs >= 0)
        wait = std::min<long long>(wait, waitMs);
    // Requests sent ahead and read already: no waiting for more bytes.
    for (const std::unique_ptr<Client>& client : clients_) {
        // These bytes have left the socket, so poll would not report them, and the lines would lie
        // there until something else woke the loop.
        if (!client->closing && client->out.empty() && client->in.find('\n') != std::string::npos)
            wait = 0;
    }
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(wait));
    if (ready < 0 && errno != EINTR)
        return false;
    if (ready > 0 && (polled[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        return false;
    // Clients by index, as they were polled; new ones wait for the next round.
    const std::size_t polledClients = polled.size() - 2;
    for (std::size_t i = 0; i < polledClients; ++i) {
        Client& client = *clients_[i];
        // After EINTR `ready` is -1 and no events are read, but Serve still runs for lines left
        // from an earlier round.
        const short got = ready > 0 ? polled[i + 2].revents : 0;
        if ((got & POLLOUT) != 0)
            Flush(client);
        // A hang-up or error goes through Read as well, so that bytes sent before it are taken
        // first and recv reports the end.
        if ((got & (POLLIN | POLLHUP | POLLERR)) != 0 && client.out.empty())
            Read(client);
        Serve(client);
    }
    if (ready > 0 && (polled[1].revents & POLLIN) != 0)
        Accept();
    if (MonotonicMs() >= nextTickMs_)
        Timer();
    // Backwards, because Drop shifts the later clients down by one and those have been looked at
    // already.
    for (std::size_t i = clients_.size(); i-- > 0;) {
        if (clients_[i]->closing && clients_[i]->out.empty())
            Drop(i);
    }
    return true;
}

void Service::Timer()
{
    registry_.Tick();
    // Read after the tick, so its own duration counts. With a 250 ms tick due at 1000 and `now` at
    // 1900, the next round is at 1901, not at 1250.
    const long long now = MonotonicMs();
    // Rounds missed (a slow disk) are not made up: the clocks read the time.
    nextTickMs_ = std::max(nextTickMs_ + tickMs_, now + 1);
    for (const std::unique_ptr<Client>& client : clients_) {
        // Any complete line sets `greeted`, but bytes without a '\n' do not stop this countdown.
        if (!client->greeted && now - client->openedMs > kGreetingWaitMs) {
            client->closing = true;
            client->out.clear();
        }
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
    // A bounded batch: a storm of connections does not starve the others.
    for (int i = 0; i < 32 && connections() < maxConnections_; ++i) {
        const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // An empty backlog ends the batch here too; connections still waiting are reported by the
        // next poll.
        if (fd < 0)
            return;
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
            ::close(fd);
            continue;
        }
        Taker taker = TakerOf(peer.uid);
        // Asked before Connected, so a refused connection is never counted and needs no
        // Disconnected.
        const QString bound = registry_.limits().RefuseConnection(taker.account);
        if (!bound.isEmpty()) {
            Refuse(fd, bound.toStdString());
            continue;
        }
        registry_.limits().Connected(taker.account);
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->openedMs = MonotonicMs();
        // `taker` is moved from here, so the limits have to be asked and told before this line.
        client->conversation = std::make_unique<Conversation>(registry_, folder_, std::move(taker));
        clients_.push_back(std::move(client));
    }
}

void Service::Read(Client& client)
{
    char chunk[kReadChunk];
    const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        // The pupil's program has gone; its test runs on in the registry.
        client.gone = true;
        // Serve handles a line only while `out` is empty; an old reply left here would block the
        // requests that arrived before the hang-up.
        client.out.clear();
        return;
    }
    client.in.append(chunk, static_cast<std::size_t>(n));
}

void Service::Serve(Client& client)
{
    // `out` is still filled when Flush could not send everything, and the next line then waits for
    // a later round.
    for (int lines = 0; lines < kLinesPerRound && !client.closing && client.out.empty(); ++lines) {
        const std::size_t end = client.in.find('\n');
        if (end == std::string::npos) {
            if (client.in.size() > kMaxRequestLine) {
                client.out =
                    WriteReply(ErrorReply{
                        ErrorCode::Protocol,
                        "a line longer than " + std::to_string(kMaxRequestLine) + " bytes"}) +
                    '\n';
                client.closing = true;
                Flush(client);
            }
            break;
        }
        Conversation& conversation = *client.conversation;
        const Reply reply = conversation.Handle(std::string_view(client.in).substr(0, end));
        client.in.erase(0, end + 1);
        client.greeted = true;
        client.out = WriteReply(reply) + '\n';
        Flush(client);
        // The reply is on its way; only now the record of a test it ended.
        conversation.AfterReply();
        if (conversation.done())
            client.closing = true;
    }
    // Waits for the complete lines to be used up. With 20 buffered, 16 are handled now and 4 in
    // the next round; a tail without '\n' is discarded.
    if (client.gone && client.in.find('\n') == std::string::npos)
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

void Service::Drop(std::size_t index)
{
    Client& client = *clients_[index];
    // The account is read from the conversation, so this comes before the erase that destroys it.
    registry_.limits().Disconnected(client.conversation->taker().account);
    ::close(client.fd);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace velumar::guard
