// The service's side of the socket to the lab's link: one line out, one
// line back, within a wait. What goes out is already the link's line (the
// pupil's surname in it as base64); what comes back is the link's.
#include "labseat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velumar::guard {

namespace {

// After a link that did not answer: how long the PC goes on without asking.
constexpr long long kQuietMs = 3000;

long long NowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

LinkClient::LinkClient(std::string socketPath) : path_(std::move(socketPath)) {}

LinkClient::~LinkClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool LinkClient::Reachable() const
{
    return NowMs() >= quietUntilMs_;
}

void LinkClient::Fail()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    quietUntilMs_ = NowMs() + kQuietMs;
}

bool LinkClient::Connect()
{
    if (fd_ >= 0)
        return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0)
        return false;
    // A local socket connects at once or not at all: no wait here.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

std::optional<QByteArray> LinkClient::Ask(const QByteArray& line, int waitMs, bool awaitLink)
{
    std::vector<std::optional<QByteArray>> replies = AskAll({line}, waitMs, awaitLink);
    return replies.front();
}

std::vector<std::optional<QByteArray>> LinkClient::AskAll(const QList<QByteArray>& lines,
                                                          int waitMs, bool awaitLink)
{
    std::vector<std::optional<QByteArray>> replies(static_cast<std::size_t>(lines.size()));
    if (lines.isEmpty() || !Reachable())
        return replies;
    const long long until = NowMs() + waitMs;
    // No link there (not started yet, or restarting): a begin waits for it
    // a little; anything else is said at once and tried again later.
    for (int tries = 0; !Connect(); ++tries) {
        if (!awaitLink || tries >= 100 || NowMs() + 20 >= until)
            return replies;
        ::usleep(20'000);
    }
    // All at once: the link takes them together and the database's round
    // trip is waited for once, not once a line.
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + '\n';
    qsizetype sent = 0;
    std::size_t got = 0;
    bool retried = false;
    QByteArray in;
    // A connection the link closed (it restarted since the last request):
    // once more on a new one. Every request may be made twice.
    const auto reconnect = [&] {
        if (retried || got > 0)
            return false;
        retried = true;
        ::close(fd_);
        fd_ = -1;
        sent = 0;
        return Connect();
    };
    while (NowMs() <= until) {
        // Replies are read while lines still go, so neither side's buffer
        // fills with the other waiting.
        const bool sending = sent < out.size();
        pollfd p{fd_, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        const int left = static_cast<int>(std::max(0LL, until - NowMs()));
        const int ready = ::poll(&p, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (sending && (p.revents & POLLOUT) != 0) {
            const ssize_t n =
                ::send(fd_, out.constData() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0 && reconnect())
                continue;
            if (n <= 0)
                break;
            sent += n;
            continue;
        }
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0 && in.isEmpty() && reconnect())
            continue;
        if (n <= 0)
            break;
        in.append(chunk, n);
        for (qsizetype end = in.indexOf('\n'); end >= 0 && got < replies.size();
             end = in.indexOf('\n')) {
            replies[got++] = in.left(end);
            in.remove(0, end + 1);
        }
        if (got == replies.size() && in.isEmpty())
            return replies;
        if (got == replies.size() || in.size() > labwire::kMaxLinkLine)
            break;  // one reply a request, nothing after it
    }
    // Too slow or broken: the replies that may still come belong to nobody.
    Fail();
    return replies;
}

bool LinkClient::Ring(int waitMs)
{
    // The link ships the outbox on its own as well; this only makes it now.
    const auto reply = Ask(waitMs > 0 ? "flush" : "ring", std::max(waitMs, 200));
    return reply && *reply == "ok";
}

}  // namespace velumar::guard
