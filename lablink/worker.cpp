#include "worker.h"

#include "bytes.h"
#include "journalrecord.h"
#include "labdatabase.h"
#include "labwire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumar::lablink {

namespace {

using Kind = lab::LabError::Kind;

constexpr long long kRetryMs = 1000;
constexpr long long kHeartbeatMs = 5000;
// The outbox is looked at this often unrung; published tests this often
// unnotified, should a notification have been missed while cut off.
constexpr long long kShipMs = 2000;
constexpr long long kSyncMs = 10'000;
constexpr qsizetype kMaxTestBytes = 4 * 1024 * 1024;

void Say(const QByteArray& what)
{
    std::fprintf(stderr, "velumar-lab-link: %s\n", what.constData());
}

int OpenDir(int at, const char* name)
{
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::optional<QByteArray> ReadFileAt(int folder, const QByteArray& name, qsizetype limit)
{
    velumar::bytes::Descriptor fd(
        ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit)
        return std::nullopt;
    QByteArray bytes(static_cast<qsizetype>(st.st_size), '\0');
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += n;
    }
    return bytes;
}

// A name the exam service lists as a test: bare, no dot, UTF-8.
bool IsTestName(const QByteArray& name)
{
    return !name.isEmpty() && name.size() <= 255 && !name.contains('/') && !name.contains('.') &&
           !name.contains('\0') && velumar::bytes::IsUtf8(name.toStdString());
}

}  // namespace

long long NowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

Worker::Worker(QByteArray conninfo, int folderFd)
    : conninfo_(std::move(conninfo)), folder_(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0))
{
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Loop(); });
}

Worker::~Worker()
{
    stopping_ = true;
    Wake();
    thread_.join();
    for (int fd : wake_) {
        if (fd >= 0)
            ::close(fd);
    }
    ::close(folder_);
}

void Worker::Wake()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
}

std::optional<QByteArray> Worker::Run(Call call, int waitMs)
{
    auto job = std::make_shared<Job>();
    job->call = std::move(call);
    std::future<QByteArray> reply = job->reply.get_future();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(job);
    }
    Wake();
    if (reply.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready)
        return std::nullopt;
    return reply.get();
}

long long Worker::busyMs() const
{
    const long long since = busySince_.load();
    return since == 0 ? 0 : NowMs() - since;
}

bool Worker::WaitOnline(int waitMs)
{
    const long long until = NowMs() + waitMs;
    while (!online_ && NowMs() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return online_;
}

void Worker::Ring()
{
    rung_ = true;
    outboxEmpty_ = false;
    Wake();
}

bool Worker::Flush(int waitMs)
{
    Ring();
    std::unique_lock<std::mutex> lock(mutex_);
    return emptied_.wait_for(lock, std::chrono::milliseconds(waitMs),
                             [this] { return outboxEmpty_.load(); });
}

void Worker::Check(bool unreachable)
{
    if (!unreachable || !db_)
        return;
    Say("the lab's database is lost");
    db_.reset();
    online_ = false;
    nextTryMs_ = NowMs() + kRetryMs;
}

void Worker::Connect()
{
    if (db_ || NowMs() < nextTryMs_)
        return;
    nextTryMs_ = NowMs() + kRetryMs;
    // Later words win: what makes a cut cable seen in a few seconds comes
    // after the lab's own connection.
    const QString conninfo = QString::fromUtf8(conninfo_) +
                             QStringLiteral(
                                 " connect_timeout=3 keepalives=1 keepalives_idle=2 "
                                 "keepalives_interval=1 keepalives_count=2 "
                                 "tcp_user_timeout=3000 application_name=velumar-lab-link");
    auto opened = lab::LabDatabase::Open(conninfo);
    if (!opened.ok()) {
        static QString said;
        if (opened.error.message != said)
            Say("cannot reach the lab's database: " + opened.error.message.toUtf8());
        said = opened.error.message;
        return;
    }
    db_ = std::move(opened.value);
    if (const lab::LabError e = db_->Listen(QStringLiteral("velumar_tests"))) {
        Check(true);
        return;
    }
    Say("the lab's database is reachable");
    online_ = true;
    rung_ = true;
    testsWanted_ = true;
    nextHeartbeatMs_ = 0;
}

void Worker::Loop()
{
    while (!stopping_) {
        Connect();
        std::vector<pollfd> polled{{wake_[0], POLLIN, 0}};
        if (db_)
            polled.push_back({db_->Socket(), POLLIN, 0});
        busySince_ = 0;
        ::poll(polled.data(), polled.size(), 250);
        busySince_ = NowMs();
        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
        std::deque<std::shared_ptr<Job>> jobs;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            jobs.swap(jobs_);
        }
        for (const std::shared_ptr<Job>& job : jobs) {
            if (!db_) {
                job->reply.set_value("offline");
                continue;
            }
            const Reply reply = job->call(*db_);
            job->reply.set_value(reply.line);
            Check(reply.lost);
        }
        if (!db_)
            continue;
        const auto notified = db_->TakeNotifications();
        if (!notified.ok()) {
            Check(notified.error.kind == Kind::Unreachable);
            continue;
        }
        if (!notified.value.isEmpty())
            testsWanted_ = true;
        const long long now = NowMs();
        if (now >= nextHeartbeatMs_) {
            nextHeartbeatMs_ = now + kHeartbeatMs;
            const auto beat = db_->Heartbeat();
            if (!beat.ok()) {
                Check(beat.error.kind == Kind::Unreachable);
                continue;
            }
        }
        if (db_ && (testsWanted_ || now >= nextSyncMs_))
            SyncTests();
        if (db_ && (rung_ || now >= nextShipMs_)) {
            const bool empty = ShipOutbox();
            if (empty) {
                const std::lock_guard<std::mutex> lock(mutex_);
                outboxEmpty_ = true;
            }
            emptied_.notify_all();
        }
    }
    // Whoever still waits hears that nothing more will be done.
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Job>& job : jobs_)
        job->reply.set_value("offline");
    jobs_.clear();
}

bool Worker::ShipOutbox()
{
    rung_ = false;
    nextShipMs_ = NowMs() + kShipMs;
    const int lab = OpenDir(folder_, ".velumar-lab");
    const int outbox = lab >= 0 ? OpenDir(lab, "outbox") : -1;
    if (lab >= 0)
        ::close(lab);
    if (outbox < 0)
        return true;
    DIR* dir = ::fdopendir(outbox);
    if (dir == nullptr) {
        ::close(outbox);
        return false;
    }
    std::vector<QByteArray> names;
    for (int seen = 0; seen < 100'000; ++seen) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        const QByteArray name = entry->d_name;
        if (name.endsWith(".rec") && !name.startsWith('.'))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    bool empty = true;
    for (const QByteArray& name : names) {
        if (!db_) {
            empty = false;
            break;
        }
        const std::optional<QByteArray> bytes =
            ReadFileAt(::dirfd(dir), name, labwire::kMaxLinkLine);
        QHash<QByteArray, QByteArray> fields;
        if (bytes) {
            for (const QByteArray& l : bytes->split('\n')) {
                const qsizetype eq = l.indexOf('=');
                if (eq > 0)
                    fields.insert(l.left(eq), l.mid(eq + 1));
            }
        }
        const auto line = labwire::Unfield(fields.value("line", "?"));
        if (!bytes || !line || line->isEmpty()) {
            Say("an outbox file is not one of ours, left in place: " + name);
            continue;
        }
        const QString key = QString::fromLatin1(name.left(name.size() - 4));
        const qint64 attempt = fields.value("attempt").toLongLong();
        const qint64 epoch = fields.value("epoch").toLongLong();
        const lab::RecordKind kind =
            fields.value("kind") == "log" ? lab::RecordKind::Log : lab::RecordKind::Journal;
        const auto added = db_->AddRecord(key, kind, *line, attempt, epoch);
        if (!added.ok()) {
            const Kind why = added.error.kind;
            if (why == Kind::Unreachable || why == Kind::Other || why == Kind::Schema) {
                Check(why == Kind::Unreachable);
                empty = false;
                break;
            }
            // Refused for good: the test went on elsewhere (never merged),
            // or the lab has this attempt's record under another key.
            Say("the lab refused a record (" + added.error.message.toUtf8() + "): " + name);
        }
        // In the database now, or refused for good: never sent again.
        ::unlinkat(::dirfd(dir), name.constData(), 0);
    }
    ::fsync(::dirfd(dir));
    ::closedir(dir);
    return empty;
}

void Worker::SyncTests()
{
    testsWanted_ = false;
    nextSyncMs_ = NowMs() + kSyncMs;
    const auto published = db_->PublishedTests();
    if (!published.ok()) {
        Check(published.error.kind == Kind::Unreachable);
        return;
    }
    for (const lab::PublishedTest& t : published.value) {
        const QByteArray name = t.name.toUtf8();
        if (!IsTestName(name) || cached_.value(t.name) == t.fingerprint)
            continue;
        // The folder may hold this very test already.
        if (const auto here = ReadFileAt(folder_, name, kMaxTestBytes);
            here && journal::Fingerprint(*here) == t.fingerprint) {
            cached_.insert(t.name, t.fingerprint);
            continue;
        }
        const auto bytes = db_->TestBytes(t.fingerprint);
        if (!bytes.ok()) {
            Check(bytes.error.kind == Kind::Unreachable);
            if (!db_)
                return;
            continue;
        }
        if (bytes.value.size() > kMaxTestBytes ||
            journal::Fingerprint(bytes.value) != t.fingerprint)
            continue;
        // Beside it under a hidden name, then over it: a pupil's list never
        // shows half a test.
        const QByteArray temporary = ".lab-" + t.fingerprint.toLatin1();
        velumar::bytes::Descriptor fd(
            ::openat(folder_, temporary.constData(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640));
        if (fd.get() < 0 ||
            !velumar::bytes::WriteAll(fd.get(), bytes.value.constData(), bytes.value.size()) ||
            ::fsync(fd.get()) != 0 || fd.Close() != 0 ||
            ::renameat(folder_, temporary.constData(), folder_, name.constData()) != 0) {
            ::unlinkat(folder_, temporary.constData(), 0);
            Say("cannot keep the published test " + name);
            continue;
        }
        ::fsync(folder_);
        cached_.insert(t.name, t.fingerprint);
        Say("keeps the published test " + name);
    }
}

}  // namespace velumar::lablink
