/*
 * Runs a pupil's test against the service over a Unix socket: each request is one line out, each
 * reply one line back. Connect sends the greeting and the list request without waiting, so every
 * later request passes through ReadGreeting first to keep replies paired with requests. Ask sends
 * and Receive sorts the reply into a value, a refusal the session survives, or a failure kept in
 * failure_. result_, hintsLeft_ and record_ mirror what the service last said, and once a test
 * ends FetchResult replaces them with the service's final figures.
 */
#include "remotesession.h"

#include "protocol.h"
#include "sessionwire.h"
#include "testnames.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velumar {

using guard::AnsweredReply;
using guard::BeginView;
using guard::ErrorCode;
using guard::ErrorReply;
using guard::FromUtf8;
using guard::FromWire;
using guard::HelloReply;
using guard::HintReply;
using guard::kMaxReplyLine;
using guard::kProtocolVersion;
using guard::OpenedReply;
using guard::Parsed;
using guard::QuestionReply;
using guard::ReadReply;
using guard::RecordReply;
using guard::Refusal;
using guard::Reply;
using guard::Request;
using guard::ResultReply;
using guard::StatusReply;
using guard::TestsReply;
using guard::Utf8;
using guard::Verb;
using guard::WriteRequest;

namespace {

// The service never waits for a lock before it answers; a reply that takes
// this long means it is stuck or gone.
constexpr int kReplyWaitMs = 10'000;
// How long the window tries to get through to the service, which takes
// every waiting connection each round.
constexpr int kConnectWaitMs = 5'000;
// With a wait of 5000 ms and a step of 20 ms the loop in Connect makes at most 251 tries, counting
// the one at zero.
constexpr int kConnectRetryMs = 20;

// Break puts the reason in place of %1.
const QString kLost = QStringLiteral(
    "Связь со службой, которая проводит тест, прервалась (%1). Тест не может "
    "продолжаться; позовите учителя.");
const QString kUnreachable = QStringLiteral(
    "Служба, которая проводит тест, недоступна (%1). Без неё тест не начать: позовите "
    "учителя. Учитель может проверить службу командой «systemctl status "
    "velumar-guard.socket».");

}  // namespace

std::unique_ptr<RemoteSession> RemoteSession::Connect(const QString& socketPath, uid_t serviceUid,
                                                      QString* error)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, hence >= and not >. The zeroed address
    // supplies that byte after the memcpy.
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) {
        *error = kUnreachable.arg(QStringLiteral("неверный путь к ней"));
        return nullptr;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = kUnreachable.arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    // Never a blocking connect: a backlog kept full by somebody's flood
    // would hold the window for as long as the flood lasts.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int connected = -1;
    // Only EAGAIN, a full backlog, and EINTR are tried again; a missing socket or a denied one
    // ends the loop at once with its errno.
    for (int waited = 0; waited <= kConnectWaitMs; waited += kConnectRetryMs) {
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (connected == 0 || (errno != EAGAIN && errno != EINTR))
            break;
        ::poll(nullptr, 0, kConnectRetryMs);
    }
    if (connected != 0) {
        *error = errno == EAGAIN ? kUnreachable.arg(QStringLiteral("она не принимает подключений"))
                                 : kUnreachable.arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, flags);
    // Whoever can bind that path is not trusted for it: the socket must be
    // the service's own, or one that root made for it (systemd listens on
    // it for the service, and the kernel names whoever listened).
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
        (peer.uid != serviceUid && peer.uid != 0)) {
        *error = kUnreachable.arg(QStringLiteral("на её месте отвечает другая программа"));
        ::close(fd);
        return nullptr;
    }
    // From here the session owns fd and its destructor closes it; the exits above have to close it
    // by hand.
    std::unique_ptr<RemoteSession> session(new RemoteSession(fd));
    // Greeting and list go out at once; their replies are read when wanted.
    if (!session->Send({Verb::Hello, kProtocolVersion, {}}) ||
        !session->Send({Verb::List, 0, {}})) {
        *error = session->failure();
        return nullptr;
    }
    // Set only once both requests are out: each flag stands for one reply still to come, the
    // greeting's before the list's.
    session->greetingUnread_ = session->listUnread_ = true;
    return session;
}

// Connect, then a wait for the greeting's reply, so that a service which accepts but does not
// answer, or refuses the protocol version, is reported here and not at the first request.
std::unique_ptr<RemoteSession> RemoteSession::Start(const QString& socketPath, uid_t serviceUid,
                                                    QString* error)
{
    std::unique_ptr<RemoteSession> session = Connect(socketPath, serviceUid, error);
    if (session && !session->ReadGreeting()) {
        *error = session->failure();
        return nullptr;
    }
    return session;
}

// Takes the early replies off the socket in the order they were asked for. With Open right after
// Connect, the greeting is read, the list is read and thrown away, and only then does Open's own
// reply come next. Each flag is cleared before its read, so a reply is never waited for twice.
bool RemoteSession::ReadGreeting()
{
    if (greetingUnread_) {
        greetingUnread_ = false;
        if (!Receive<HelloReply>())
            return false;
    }
    if (listUnread_ && !listWanted_) {
        listUnread_ = false;
        if (!Receive<TestsReply>())
            return false;
    }
    return !broken();
}

// Gives the caller a session that has already failed, with `why` kept word for word instead of
// being set into kLost. Its socket is -1, which the destructor leaves alone.
std::unique_ptr<RemoteSession> RemoteSession::Unreachable(const QString& why)
{
    std::unique_ptr<RemoteSession> session(new RemoteSession(-1));
    session->failure_ = why;
    return session;
}

RemoteSession::~RemoteSession()
{
    if (socket_ < 0)
        return;
    // The goodbye is best effort: MSG_DONTWAIT keeps a full socket from holding up the close, and
    // MSG_NOSIGNAL keeps a vanished service from killing the program with SIGPIPE.
    if (!broken()) {
        const std::string bye = WriteRequest({Verb::Quit, 0, {}}) + '\n';
        [[maybe_unused]] const ssize_t n =
            ::send(socket_, bye.data(), bye.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(socket_);
}

// The first reason stays, since later failures usually follow from it.
void RemoteSession::Break(const QString& why)
{
    if (failure_.isEmpty())
        failure_ = kLost.arg(why);
}

// One recv may bring several replies or part of one, so pending_ carries the rest over between
// calls. If "a\nb\n" arrives, this call returns "a" and the next returns "b" without touching the
// socket.
std::optional<std::string> RemoteSession::ReadLine()
{
    char chunk[16384];
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        // Checked only while no line end has been found, so it bounds an unfinished line; pending_
        // can exceed the limit by at most one chunk.
        if (pending_.size() > kMaxReplyLine) {
            Break(QStringLiteral("слишком длинный ответ"));
            return std::nullopt;
        }
        // The wait starts anew for every piece: it limits silence, not the time a whole line
        // takes.
        pollfd p{socket_, POLLIN, 0};
        const int ready = ::poll(&p, 1, kReplyWaitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            Break(QStringLiteral("нет ответа"));
            return std::nullopt;
        }
        const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Break(QStringLiteral("служба закрыла соединение"));
            return std::nullopt;
        }
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool RemoteSession::Send(const Request& request)
{
    if (broken())
        return false;
    const std::string line = WriteRequest(request) + '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        // The socket is blocking again since Connect, and send may take only part of the line, so
        // the loop goes on from `done`.
        const ssize_t n = ::send(socket_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Break(QStringLiteral("служба закрыла соединение"));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Without `refusal`, an error reply breaks the session; a caller that passes it gets the service's
// message there and can go on asking.
template <class T>
std::optional<T> RemoteSession::Ask(const Request& request, QString* refusal)
{
    if (!ReadGreeting() || !Send(request))
        return std::nullopt;
    return Receive<T>(refusal);
}

template <class T>
std::optional<T> RemoteSession::Receive(QString* refusal)
{
    const std::optional<std::string> answer = ReadLine();
    if (!answer)
        return std::nullopt;
    Parsed<Reply> parsed = ReadReply(*answer);
    if (const Refusal* r = std::get_if<Refusal>(&parsed)) {
        Break(QString::fromStdString(r->why));
        return std::nullopt;
    }
    Reply& reply = std::get<Reply>(parsed);
    if (T* wanted = std::get_if<T>(&reply))
        return std::move(*wanted);
    const ErrorReply* e = std::get_if<ErrorReply>(&reply);
    // A bound of the account's is said to the pupil as the service words it.
    if (e && e->code == ErrorCode::Limit) {
        // Kept without the wording of kLost, because the connection is not lost. It ends the
        // session's use even when the caller passed `refusal`.
        if (failure_.isEmpty())
            failure_ = FromUtf8(e->message);
        return std::nullopt;
    }
    if (e && refusal) {
        *refusal = FromUtf8(e->message);
        return std::nullopt;
    }
    Break(e ? FromUtf8(e->message) : QStringLiteral("ответ не к месту"));
    return std::nullopt;
}

QStringList RemoteSession::ListTests()
{
    QStringList names;
    // The list asked for at connect, if it is still unread: no new round trip.
    listWanted_ = true;
    // listWanted_ makes ReadGreeting stop before the list, which is then received here. If the
    // list was already read or dropped, Ask requests a new one.
    const bool early = ReadGreeting() && listUnread_;
    listWanted_ = false;
    listUnread_ = false;
    const std::optional<TestsReply> r =
        early ? Receive<TestsReply>() : Ask<TestsReply>({Verb::List, 0, {}});
    if (r) {
        for (const std::string& name : r->names)
            names.append(FromUtf8(name));
    }
    SortTestNames(names);  // as the open mode's list has them
    return names;
}

// An empty string means the test is open; otherwise it is the message for the pupil.
QString RemoteSession::Open(const QString& name)
{
    QString refusal;
    const std::optional<OpenedReply> r = Ask<OpenedReply>({Verb::Open, 0, Utf8(name)}, &refusal);
    if (!r)
        return broken() ? failure_ : refusal;
    // Started afresh so that nothing of an earlier test's score or ending carries over.
    result_ = Result();
    result_.testName = name;
    result_.total = r->total;
    result_.hintsLeft = hintsLeft_ = r->hints;
    return QString();
}

std::variant<QuestionView, QString> RemoteSession::Begin(const QString& surname)
{
    QString refusal;
    const std::optional<QuestionReply> r =
        Ask<QuestionReply>({Verb::Begin, 0, Utf8(surname)}, &refusal);
    if (!r)
        return broken() ? failure_ : refusal;
    result_.surname = surname;
    const BeginView begun = FromWire(*r);
    // A notice comes with a score and hints to take over; without one, the values set by Open
    // stand.
    if (!begun.notice.isEmpty()) {
        notice_ = begun.notice;
        result_.right = begun.right;
        result_.hintsLeft = hintsLeft_ = begun.hintsLeft;
    }
    return begun.question;
}

// Nothing is sent for an ended test or an index outside 0 to 3. In those cases, and when the
// request fails, the standing known so far is returned unchanged.
AnswerOutcome RemoteSession::Answer(int index)
{
    AnswerOutcome out;
    out.rightCount = result_.right;
    out.ending = result_.ending;
    if (result_.ending != Ending::Running || index < 0 || index > 3)
        return out;
    const std::optional<AnsweredReply> r = Ask<AnsweredReply>({Verb::Answer, index, {}});
    if (!r)
        return out;
    out = FromWire(*r);
    result_.right = out.rightCount;
    if (out.ending != Ending::Running) {
        // Set before the fetch, so the test counts as ended here even if FetchResult fails; if it
        // succeeds, its ending is the one reported.
        result_.ending = out.ending;
        FetchResult();
        out.ending = result_.ending;
    }
    return out;
}

TickOutcome RemoteSession::Tick()
{
    TickOutcome out;
    out.ending = result_.ending;
    if (result_.ending != Ending::Running)
        return out;
    const std::optional<StatusReply> r = Ask<StatusReply>({Verb::Tick, 0, {}});
    if (!r)
        return out;
    const TickOutcome told = FromWire(*r);
    // An empty warning does not clear an earlier one.
    if (!r->warning.empty())
        saveWarning_ = FromUtf8(r->warning);
    if (told.ending == Ending::Running) {
        result_.right = told.status.right;
        return told;
    }
    result_.ending = told.ending;
    FetchResult();
    out.ending = result_.ending;
    return out;
}

// An empty string means no hint. A refusal leaves the session usable, though its text is not
// passed on.
QString RemoteSession::TakeHint()
{
    QString refusal;
    const std::optional<HintReply> r = Ask<HintReply>({Verb::Hint, 0, {}}, &refusal);
    if (!r)
        return QString();
    hintsLeft_ = r->left;
    result_.hintsLeft = hintsLeft_;
    // Counted here, since only the number left is taken from the reply; FetchResult later replaces
    // it with the service's count.
    ++result_.hintsUsed;
    return FromUtf8(r->line);
}

void RemoteSession::FetchResult()
{
    const std::optional<ResultReply> r = Ask<ResultReply>({Verb::Result, 0, {}});
    if (!r)
        return;
    result_ = FromWire(*r);
    hintsLeft_ = result_.hintsLeft;
    record_ = FromWire(r->log);
}

// A written record is not asked for again. A failure is returned without being stored in record_,
// so the next call asks once more.
RecordState RemoteSession::WriteRecord()
{
    if (record_.kind == RecordState::Kind::Written)
        return record_;
    if (const std::optional<RecordReply> r = Ask<RecordReply>({Verb::Record, 0, {}})) {
        record_ = FromWire(r->log);
        return record_;
    }
    // Ask was given no `refusal`, so getting here means failure_ holds the reason.
    RecordState lost;
    lost.kind = RecordState::Kind::Failed;
    lost.failure.kind = AppendOutcome::Kind::WriteFailed;
    lost.failure.message = failure_;
    return lost;
}

}  // namespace velumar
