#include "remotesession.h"

#include "bridge.h"
#include "protocol.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velumar {

using guard::AnsweredReply;
using guard::ErrorReply;
using guard::FromFields;
using guard::FromLogFields;
using guard::FromUtf8;
using guard::FromWire;
using guard::HelloReply;
using guard::HintReply;
using guard::kMaxReplyLine;
using guard::kProtocolVersion;
using guard::LoggedReply;
using guard::OpenedReply;
using guard::Parsed;
using guard::QuestionReply;
using guard::ReadReply;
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

// The longest a reply may take: the helper may wait for the log's lock
// (5 s) before it answers the next request.
constexpr int kReplyWaitMs = 20'000;

const QString kLost = QStringLiteral(
    "Связь с программой, которая проводит тест, прервалась (%1). Тест не может "
    "продолжаться; позовите учителя.");

}  // namespace

std::unique_ptr<RemoteSession> RemoteSession::Start(const QString& program, const QStringList& args,
                                                    QString* error)
{
    std::unique_ptr<RemoteSession> session = Launch(program, args, error);
    if (session && !session->ReadGreeting()) {
        *error = session->failure();
        return nullptr;
    }
    return session;
}

std::unique_ptr<RemoteSession> RemoteSession::Launch(const QString& program,
                                                     const QStringList& args, QString* error)
{
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        *error = kLost.arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> argBytes{path};
    for (const QString& a : args)
        argBytes.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char* noEnvironment[] = {nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], 1);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv.data(), noEnvironment);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    if (spawned != 0) {
        ::close(sockets[0]);
        *error = kLost.arg(QString::fromLocal8Bit(std::strerror(spawned)));
        return nullptr;
    }
    std::unique_ptr<RemoteSession> session(new RemoteSession(pid, sockets[0]));
    // Greeting and list go out at once; their replies are read when wanted.
    if (!session->Send({Verb::Hello, kProtocolVersion, {}}) ||
        !session->Send({Verb::List, 0, {}})) {
        *error = session->failure();
        return nullptr;
    }
    session->greetingUnread_ = session->listUnread_ = true;
    return session;
}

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

RemoteSession::~RemoteSession()
{
    if (!broken()) {
        const std::string bye = WriteRequest({Verb::Quit, 0, {}}) + '\n';
        [[maybe_unused]] const ssize_t n =
            ::send(socket_, bye.data(), bye.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(socket_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void RemoteSession::Break(const QString& why)
{
    if (failure_.isEmpty())
        failure_ = kLost.arg(why);
    // A helper that talks out of turn is not trusted to stop by itself.
    ::kill(pid_, SIGTERM);
}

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
        if (pending_.size() > kMaxReplyLine) {
            Break(QStringLiteral("слишком длинный ответ"));
            return std::nullopt;
        }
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
            Break(QStringLiteral("программа завершилась"));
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
        const ssize_t n = ::send(socket_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Break(QStringLiteral("программа завершилась"));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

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
    if (const ErrorReply* e = std::get_if<ErrorReply>(&reply); e && refusal) {
        *refusal = FromUtf8(e->message);
        return std::nullopt;
    }
    const ErrorReply* e = std::get_if<ErrorReply>(&reply);
    Break(e ? FromUtf8(e->message) : QStringLiteral("ответ не к месту"));
    return std::nullopt;
}

QStringList RemoteSession::ListTests()
{
    QStringList names;
    // The list asked for at launch, if it is still unread: no new round trip.
    listWanted_ = true;
    const bool early = ReadGreeting() && listUnread_;
    listWanted_ = false;
    listUnread_ = false;
    const std::optional<TestsReply> r =
        early ? Receive<TestsReply>() : Ask<TestsReply>({Verb::List, 0, {}});
    if (r) {
        for (const std::string& name : r->names)
            names.append(FromUtf8(name));
    }
    return names;  // the helper sorts them as the open mode does
}

QString RemoteSession::Open(const QString& name)
{
    QString refusal;
    const std::optional<OpenedReply> r = Ask<OpenedReply>({Verb::Open, 0, Utf8(name)}, &refusal);
    if (!r)
        return broken() ? failure_ : refusal;
    result_ = Result();
    result_.testName = name;
    result_.total = r->total;
    result_.hintsLeft = hintsLeft_ = r->hints;
    return QString();
}

void RemoteSession::SetSurname(const QString& surname)
{
    result_.surname = surname;
}

QuestionView RemoteSession::Begin()
{
    QString refusal;
    const std::optional<QuestionReply> r =
        Ask<QuestionReply>({Verb::Begin, 0, Utf8(result_.surname)}, &refusal);
    if (!r) {
        if (!broken())
            Break(refusal);  // the same surname rule on both sides: a refusal is a fault
        return QuestionView();
    }
    if (r->notice) {
        notice_ = FromUtf8(r->notice->message);
        result_.right = r->notice->right;
        result_.hintsLeft = hintsLeft_ = r->notice->hintsLeft;
    }
    return FromFields(r->question);
}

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
    out.right = r->right;
    out.rightCount = result_.right = r->rightCount;
    if (r->ending == guard::Ending::Running) {
        out.next = FromFields(r->next);
    } else {
        result_.ending = FromWire(r->ending);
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
    if (r->ending == guard::Ending::Running) {
        out.status = {FromUtf8(r->clock), r->position, r->right};
        result_.right = r->right;
    } else {
        result_.ending = FromWire(r->ending);
        FetchResult();
        out.ending = result_.ending;
    }
    return out;
}

QString RemoteSession::TakeHint()
{
    QString refusal;
    const std::optional<HintReply> r = Ask<HintReply>({Verb::Hint, 0, {}}, &refusal);
    if (!r)
        return QString();
    hintsLeft_ = r->left;
    result_.hintsLeft = hintsLeft_;
    ++result_.hintsUsed;
    return FromUtf8(r->line);
}

void RemoteSession::FetchResult()
{
    const std::optional<ResultReply> r = Ask<ResultReply>({Verb::Result, 0, {}});
    if (!r)
        return;
    result_.ending = FromWire(r->ending);
    result_.total = r->total;
    result_.asked = r->asked;
    result_.right = r->right;
    result_.grade = r->grade;
    result_.gradeText = FromUtf8(r->gradeText);
    result_.minutes = r->minutes;
    result_.seconds = r->seconds;
    result_.durationSeconds = r->minutes * 60 + r->seconds;
    result_.hintsLeft = hintsLeft_ = r->hintsLeft;
    result_.hintsUsed = r->hintsUsed;
    result_.testName = FromUtf8(r->testName);
    result_.surname = FromUtf8(r->surname);
    firstLog_ = FromLogFields(r->log);
}

AppendOutcome RemoteSession::WriteLog()
{
    if (!logReported_ && !broken()) {
        logReported_ = true;
        return firstLog_;
    }
    if (const std::optional<LoggedReply> r = Ask<LoggedReply>({Verb::Relog, 0, {}}))
        return FromLogFields(r->log);
    AppendOutcome lost;
    lost.kind = AppendOutcome::Kind::WriteFailed;
    lost.message = failure_;
    return lost;
}

}  // namespace velumar
