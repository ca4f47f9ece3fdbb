#include "link.h"

#include "labdatabase.h"
#include "labwire.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velumar::lablink {

namespace {

using Kind = lab::LabError::Kind;

// How long a request of the service's may keep it waiting here. The service
// waits a little longer, so that a reply is never cut off half-way.
constexpr int kClaimWaitMs = 2500;
constexpr int kStoreWaitMs = 800;
constexpr int kMaxClients = 8;
// A call of the database's that has not come back within this is taken for
// a network gone silent, until it does come back.
constexpr long long kSilentMs = 300;
// A begin may wait for a slow database, but not behind a call that has hung.
constexpr long long kClaimSilentMs = 1000;

Worker::Reply Lost()
{
    return {"offline", true};
}

void Say(const QByteArray& what)
{
    std::fprintf(stderr, "velumar-lab-link: %s\n", what.constData());
}

}  // namespace

Link::Link(Worker& worker, int listening) : worker_(worker), listening_(listening)
{
    ::fcntl(listening_, F_SETFL, ::fcntl(listening_, F_GETFL) | O_NONBLOCK);
}

Link::~Link()
{
    for (const auto& c : clients_)
        ::close(c->fd);
    ::close(listening_);
}

QByteArray Link::Handle(const QByteArray& line)
{
    const auto words = labwire::Words(line);
    if (!words)
        return "error";
    const QList<QByteArray>& w = *words;
    if (w[0] == "ping" && w.size() == 1)
        return worker_.online() ? "online" : "offline";
    if (w[0] == "ring" && w.size() == 1) {
        worker_.Ring();
        return "ok";
    }
    if (w[0] == "flush" && w.size() == 1)
        return worker_.Flush(kStoreWaitMs) ? "ok" : "offline";
    if (w[0] == "claim" && w.size() == 5) {
        const auto login = labwire::Unfield(w[1]);
        const auto test = labwire::Unfield(w[2]);
        const auto fingerprint = labwire::Unfield(w[3]);
        if (!login || !test || !fingerprint || login->isEmpty() || test->isEmpty())
            return "error";
        // A begin just after the link came up waits for its first
        // connection rather than being refused; later, the service's round
        // (every pupil's reply) would wait with it, so it is refused at once
        // while the database is lost or a call of its has hung.
        const bool lost = worker_.online()
                              ? worker_.busyMs() > kClaimSilentMs
                              : worker_.everOnline() || !worker_.WaitOnline(kClaimWaitMs / 2);
        if (lost) {
            worker_.NoteRefusedBegin();
            return labwire::ClaimedLine({});
        }
        const QString account = QString::fromUtf8(*login);
        const QString name = QString::fromUtf8(*test);
        const QString print = QString::fromLatin1(*fingerprint);
        Worker* worker = &worker_;
        const auto reply = worker_.Run(
            [=](lab::LabDatabase& db) -> Worker::Reply {
                labwire::Claimed c;
                // The file lingers only for a pupil in the middle of it.
                if (worker->WithdrawnFor(account, name)) {
                    c.kind = labwire::Claimed::Kind::Refused;
                    c.message = QStringLiteral("Учитель снял этот тест: начать его уже нельзя.");
                    return {labwire::ClaimedLine(c)};
                }
                const auto claimed = db.ClaimTest(account, name, print);
                if (claimed.ok()) {
                    worker->NoteClaim(name);
                    c.kind = labwire::Claimed::Kind::Go;
                    c.hold = {claimed.value.attempt, claimed.value.epoch, claimed.value.number};
                    c.state = claimed.value.state;
                    return {labwire::ClaimedLine(c)};
                }
                switch (claimed.error.kind) {
                    case Kind::Unreachable:
                        return Lost();
                    case Kind::Busy:
                        // A silent holder may be a cut cable as well as a PC
                        // switched off: the test stays there until the
                        // teacher frees it.
                        if (claimed.error.silent)
                            Say("a test held by " + claimed.error.computer.toUtf8() +
                                ", not heard from, was asked for here: it stays there until "
                                "the teacher frees it");
                        c.kind = labwire::Claimed::Kind::Busy;
                        c.computer = claimed.error.computer;
                        return {labwire::ClaimedLine(c)};
                    case Kind::Throttled:
                        c.kind = labwire::Claimed::Kind::Refused;
                        c.message = QStringLiteral(
                            "С этого компьютера за последнюю минуту начато слишком много "
                            "тестов. Попробуйте ещё раз через минуту.");
                        return {labwire::ClaimedLine(c)};
                    default:
                        c.kind = labwire::Claimed::Kind::Refused;
                        c.message = QStringLiteral(
                            "База класса не дала начать этот тест. Позовите учителя.");
                        return {labwire::ClaimedLine(c)};
                }
            },
            kClaimWaitMs);
        const QByteArray answer = reply ? *reply : labwire::ClaimedLine({});
        if (const auto said = labwire::ParseClaimed(answer);
            !said || said->kind == labwire::Claimed::Kind::Offline)
            worker_.NoteRefusedBegin();
        return answer;
    }
    if (w[0] == "state")
        return HandleStates({line}).front();
    return "error";
}

namespace {

// A state line's fields; nothing when it is not one.
std::optional<lab::LabDatabase::StateToSave> StateOf(const QByteArray& line)
{
    const auto words = labwire::Words(line);
    if (!words || words->size() != 5 || (*words)[0] != "state")
        return std::nullopt;
    const QList<QByteArray>& w = *words;
    bool a = false, e = false, s = false;
    lab::LabDatabase::StateToSave out{
        w[1].toLongLong(&a), w[2].toLongLong(&e), w[3].toLongLong(&s), {}};
    const auto state = labwire::Unfield(w[4]);
    if (!a || !e || !s || !state || state->isEmpty())
        return std::nullopt;
    out.state = *state;
    return out;
}

// One state's answer; nothing when the connection is gone.
std::optional<QByteArray> StoredOf(const lab::LabResult<bool>& saved)
{
    if (saved.ok())
        return labwire::StoredLine(labwire::Stored::Ok);
    switch (saved.error.kind) {
        case Kind::Unreachable:
            return std::nullopt;
        case Kind::Stale:
        case Kind::NotFound:
            return labwire::StoredLine(labwire::Stored::Fenced);
        default:
            // The lab holds a state of this number already, or the test
            // has ended there: nothing more to send.
            return labwire::StoredLine(labwire::Stored::Ok);
    }
}

}  // namespace

std::vector<QByteArray> Link::HandleStates(const std::vector<QByteArray>& lines)
{
    std::vector<QByteArray> replies(lines.size(), labwire::StoredLine(labwire::Stored::Offline));
    std::vector<lab::LabDatabase::StateToSave> states;
    std::vector<std::size_t> at;  // of `lines`, by state
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::optional<lab::LabDatabase::StateToSave> state = StateOf(lines[i])) {
            states.push_back(*state);
            at.push_back(i);
        } else {
            replies[i] = "error";
        }
    }
    // Nothing waits on a database that is gone, or that has kept the link
    // waiting for longer than an answer may: the states are committed on the
    // PC and go once the database answers again.
    if (states.empty() || !worker_.online() || worker_.busyMs() > kSilentMs) {
        for (const lab::LabDatabase::StateToSave& s : states)
            worker_.NoteOfflineState(s.attempt);
        return replies;
    }
    const auto reply = worker_.Run(
        [states](lab::LabDatabase& db) -> Worker::Reply {
            // All in one round trip; one refused (a test gone elsewhere)
            // and each is asked on its own for its answer.
            const auto saved =
                states.size() > 1 ? db.SaveStates(states) : lab::LabResult<std::vector<bool>>{};
            if (states.size() > 1 && saved.ok())
                return {QByteArrayList(static_cast<qsizetype>(states.size()),
                                       labwire::StoredLine(labwire::Stored::Ok))
                            .join('\n')};
            if (states.size() > 1 && saved.error.kind == Kind::Unreachable)
                return Lost();
            QByteArrayList each;
            for (const lab::LabDatabase::StateToSave& s : states) {
                const std::optional<QByteArray> one =
                    StoredOf(db.SaveState(s.attempt, s.epoch, s.seq, s.state));
                if (!one)
                    return Lost();
                each.push_back(*one);
            }
            return {each.join('\n')};
        },
        kStoreWaitMs);
    const QByteArrayList got = reply ? reply->split('\n') : QByteArrayList();
    if (got.size() == static_cast<qsizetype>(states.size())) {
        for (std::size_t k = 0; k < at.size(); ++k)
            replies[at[k]] = got[static_cast<qsizetype>(k)];
    }
    for (std::size_t k = 0; k < at.size(); ++k) {
        if (replies[at[k]] == labwire::StoredLine(labwire::Stored::Offline))
            worker_.NoteOfflineState(states[k].attempt);
    }
    return replies;
}

void Link::Accept()
{
    for (int i = 0; i < 8; ++i) {
        const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Only the service's account reaches the socket; the service holds
        // one connection and makes a new one after a slow reply, so the
        // oldest goes first.
        if (static_cast<int>(clients_.size()) >= kMaxClients) {
            ::close(clients_.front()->fd);
            clients_.erase(clients_.begin());
        }
        auto c = std::make_unique<Client>();
        c->fd = fd;
        clients_.push_back(std::move(c));
    }
}

void Link::Flush(Client& client)
{
    while (!client.out.isEmpty()) {
        const ssize_t n = ::send(client.fd, client.out.constData(), client.out.size(),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            client.closing = true;
            return;
        }
        client.out.remove(0, n);
    }
}

void Link::Read(Client& client)
{
    // All the service sent at once is taken at once: its states go to the
    // database together.
    char chunk[16384];
    for (int reads = 0; reads < 64; ++reads) {
        const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        if (n <= 0) {
            client.closing = true;
            return;
        }
        client.in.append(chunk, n);
    }
    std::vector<QByteArray> states;
    const auto answerStates = [&] {
        for (const QByteArray& reply : HandleStates(states))
            client.out += reply + '\n';
        states.clear();
    };
    for (int lines = 0; lines < 256; ++lines) {
        const qsizetype end = client.in.indexOf('\n');
        if (end < 0) {
            if (client.in.size() > labwire::kMaxLinkLine)
                client.closing = true;
            break;
        }
        const QByteArray line = client.in.left(end);
        client.in.remove(0, end + 1);
        if (line.startsWith("state ")) {
            states.push_back(line);
            continue;
        }
        answerStates();
        client.out += Handle(line) + '\n';
    }
    if (!states.empty())
        answerStates();
    Flush(client);
}

void Link::Run(int stop)
{
    for (;;) {
        std::vector<pollfd> polled{{stop, POLLIN, 0}, {listening_, POLLIN, 0}};
        for (const auto& c : clients_)
            polled.push_back({c->fd, static_cast<short>(c->out.isEmpty() ? POLLIN : POLLOUT), 0});
        const int ready = ::poll(polled.data(), polled.size(), -1);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0 && (polled[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            return;
        for (std::size_t i = 0; i + 2 < polled.size(); ++i) {
            Client& c = *clients_[i];
            const short got = polled[i + 2].revents;
            if ((got & POLLOUT) != 0)
                Flush(c);
            else if ((got & (POLLIN | POLLHUP | POLLERR)) != 0)
                Read(c);
        }
        for (std::size_t i = clients_.size(); i-- > 0;) {
            if (clients_[i]->closing) {
                ::close(clients_[i]->fd);
                clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (ready > 0 && (polled[1].revents & POLLIN) != 0)
            Accept();
    }
}

}  // namespace velumar::lablink
