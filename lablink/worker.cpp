/*
 * Runs one background thread that owns the database connection and does everything that touches
 * it. The link's thread hands it calls through a queue, wakes it through a pipe and waits on a
 * future for a bounded time. Each round reconnects if due, sleeps in poll, answers the queued
 * calls, and then takes notifications, sends the heartbeat, syncs tests, ships the outbox and
 * reports outages. Any of these steps may find the connection gone and drop it, which opens an
 * outage that the next successful connection closes. The mutex covers the queue and the outage
 * counts, which both threads touch; the records of kept and withdrawn tests belong to the
 * background thread alone.
 */
#include "worker.h"

#include "bytes.h"
#include "journalrecord.h"
#include "labdatabase.h"
#include "labwire.h"
#include "savedtest.h"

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

// Counted from the start of an attempt to connect, or from the moment a loss is noticed.
constexpr long long kRetryMs = 1000;
constexpr long long kHeartbeatMs = 5000;
// The outbox is looked at this often unrung; published tests this often
// unnotified, should a notification have been missed while cut off.
constexpr long long kShipMs = 2000;
constexpr long long kSyncMs = 10'000;
// A published test above 4 MiB is never written to the folder. The same limit bounds the local
// files read for comparison and the list of kept tests.
constexpr qsizetype kMaxTestBytes = 4 * 1024 * 1024;
// A withdrawn test held by a pupil's test is looked at again this often.
constexpr long long kWithdrawMs = 1000;
// Between a claim and the first state on disk: the test counts as live.
constexpr long long kClaimLiveMs = 60'000;
// A state past its deadline by this is an abandoned test, not a live one.
constexpr qint64 kDeadlineSlackSeconds = 120;
// Both files lie in .velumar-lab inside the class folder. This one lets a restarted link still
// know which tests came from the lab, and so which it may remove.
constexpr const char* kKeptFile = "lab-tests";
constexpr const char* kOutagesFile = "outages";
// Spaces out the saves made while an outage's counts grow; its beginning and end are written at
// once.
constexpr long long kOutageSaveMs = 2000;
// A network going silent is noticed within this.
constexpr long long kOutageLeadMs = 30'000;

void Say(const QByteArray& what)
{
    std::fprintf(stderr, "velumar-lab-link: %s\n", what.constData());
}

int OpenDir(int at, const char* name)
{
    // O_NOFOLLOW makes a symbolic link in the folder's place fail to open, so the walk stays below
    // the descriptor given.
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The whole file or nothing: a file that is missing, irregular, over the limit or cut short while
// being read gives nullopt, while an empty one gives empty bytes.
std::optional<QByteArray> ReadFileAt(int folder, const QByteArray& name, qsizetype limit)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, which fstat then turns away as not a
    // regular file.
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
    // Names from the database become file names here, so the ban on '/' keeps them inside the
    // folder and the ban on dots keeps them apart from hidden files such as the ".lab-"
    // temporaries.
    return !name.isEmpty() && name.size() <= 255 && !name.contains('/') && !name.contains('.') &&
           !name.contains('\0') && velumar::bytes::IsUtf8(name.toStdString());
}

}  // namespace

// Monotonic, so that setting the PC's clock neither stretches nor shortens a wait. It serves for
// intervals only; times that are stored or reported come from QDateTime. For example, 12 s and
// 345,678,901 ns give 12345.
long long NowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Works on its own duplicate of the folder's descriptor, so the caller may close the one it
// passed. Both files are loaded before the thread starts, which is why loading takes no lock.
Worker::Worker(QByteArray conninfo, int folderFd)
    : conninfo_(std::move(conninfo)), folder_(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0))
{
    // Without a pipe the link still works: poll skips a negative descriptor, and the loop goes
    // round on its 250 ms timeout.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
    LoadKept();
    LoadOutages();
    thread_ = std::thread([this] { Loop(); });
}

Worker::~Worker()
{
    // Set before the wake, so the woken loop sees it. The join has to come before the descriptors
    // are closed, since the thread uses them until it ends; a call already running is waited for.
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
    // The result may be ignored: a write fails on a full pipe, and a full pipe wakes the loop
    // anyway.
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
}

// nullopt means no answer in time, not that nothing was done: the call stays queued and still runs
// later. It must therefore own whatever it uses, as the link's lambdas do by capturing copies.
// Called from inside another call it would wait for its own thread until the time ran out.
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
    // Measures the time since poll last returned, so it covers the whole round and not one call.
    // With a round begun at 10,000 and now 10,450 it gives 450, above the link's kSilentMs of 300,
    // and states are answered offline without queueing.
    const long long since = busySince_.load();
    return since == 0 ? 0 : NowMs() - since;
}

bool Worker::WaitOnline(int waitMs)
{
    const long long until = NowMs() + waitMs;
    // Looks every 10 ms at the flag that Connect sets as almost its last step, so the caller finds
    // a connection that is already listening.
    while (!online_ && NowMs() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return online_;
}

void Worker::Ring()
{
    rung_ = true;
    // Cleared so that Flush waits for a pass over the outbox and does not accept the result of an
    // earlier one.
    outboxEmpty_ = false;
    Wake();
}

// True once a pass has left nothing to send, false when the time runs out. While offline no pass
// is made, so the full time is waited; the records stay on disk and go later.
bool Worker::Flush(int waitMs)
{
    Ring();
    std::unique_lock<std::mutex> lock(mutex_);
    return emptied_.wait_for(lock, std::chrono::milliseconds(waitMs),
                             [this] { return outboxEmpty_.load(); });
}

void Worker::NoteClaim(const QString& testName)
{
    // Takes no lock because the link calls this from inside a queued call, on the worker's own
    // thread. It bridges the gap until LiveTests can find a saved state for the test.
    claimedMs_.insert(testName, NowMs());
}

void Worker::NoteRefusedBegin()
{
    // Called from the link's thread, possibly before the loss has been noticed. Whether the count
    // belongs to an outage is settled later, in OutageBegins.
    const std::lock_guard<std::mutex> lock(mutex_);
    ++refusedBegins_;
    notedMs_ = NowMs();
    if (firstNoted_.isNull())
        firstNoted_ = QDateTime::currentDateTimeUtc();
    outagesDirty_ = true;
}

void Worker::NoteOfflineState(qint64 attempt)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A set, so an attempt that stores twenty states offline counts as one test. The cap bounds
    // memory: beyond it new attempts go uncounted, though the time is still noted.
    if (offlineAttempts_.size() < 100'000)
        offlineAttempts_.insert(attempt);
    notedMs_ = NowMs();
    if (firstNoted_.isNull())
        firstNoted_ = QDateTime::currentDateTimeUtc();
    outagesDirty_ = true;
}

void Worker::OutageBegins()
{
    // Failed reconnections come here every second or so; only the first sets the beginning. An
    // outage loaded from disk keeps its old beginning in the same way.
    if (!outageBegan_.isNull())
        return;
    outageBegan_ = QDateTime::currentDateTimeUtc();
    // What was said "offline" in the seconds before the loss was noticed
    // belongs to it; a slow call long before does not.
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // If the last note is 40 s old, 40,000 exceeds 30,000 and the counts are dropped. If a
        // begin was refused at 12:00:05 and the loss noticed at 12:00:20, the outage begins at
        // 12:00:05.
        if (NowMs() - notedMs_ > kOutageLeadMs) {
            refusedBegins_ = 0;
            offlineAttempts_.clear();
            firstNoted_ = {};
        } else if (!firstNoted_.isNull() && firstNoted_ < outageBegan_) {
            outageBegan_ = firstNoted_;
        }
    }
    // Outside the block above because SaveOutages takes the same mutex, which is not recursive.
    SaveOutages();
}

// True when a new begin must be refused: the test is withdrawn and this pupil has no hold file for
// it. With a hold file the pupil may go on. It reads withdrawn_ without a lock, so it belongs
// inside a queued call.
bool Worker::WithdrawnFor(const QString& login, const QString& testName) const
{
    if (!withdrawn_.contains(testName))
        return false;
    const int lab = OpenDir(folder_, ".velumar-lab");
    const int holds = lab >= 0 ? OpenDir(lab, "holds") : -1;
    if (lab >= 0)
        ::close(lab);
    // No folder of holds means no pupil can be shown to be in the middle of the test, so the begin
    // is refused.
    if (holds < 0)
        return true;
    struct stat st {};
    const bool held = ::fstatat(holds, labwire::HoldFileName(login, testName).constData(), &st,
                                AT_SYMLINK_NOFOLLOW) == 0;
    ::close(holds);
    return !held;
}

// The one place that drops a connection. Errors other than an unreachable database leave it open.
// Afterwards db_ may be null, so callers test it again before using it.
void Worker::Check(bool unreachable)
{
    if (!unreachable || !db_)
        return;
    Say("the lab's database is lost");
    OutageBegins();
    db_.reset();
    online_ = false;
    nextTryMs_ = NowMs() + kRetryMs;
}

void Worker::Connect()
{
    if (db_ || NowMs() < nextTryMs_)
        return;
    // Set before the attempt, so a slow failure adds no further pause: after an open that took 3
    // s, the next round tries again at once.
    nextTryMs_ = NowMs() + kRetryMs;
    // Later words win: what makes a cut cable seen in a few seconds comes
    // after the lab's own connection.
    const QString conninfo = QString::fromUtf8(conninfo_) + kLinkOptions;
    auto opened = lab::LabDatabase::Open(conninfo);
    if (!opened.ok()) {
        // The same reason is logged once, not at every retry.
        static QString said;
        if (opened.error.message != said)
            Say("cannot reach the lab's database: " + opened.error.message.toUtf8());
        said = opened.error.message;
        // Not there from the start on: an outage as well.
        OutageBegins();
        return;
    }
    db_ = std::move(opened.value);
    // A connection that cannot listen would miss notifications, so it is dropped like a lost one
    // and tried again; online_ has not been set yet.
    if (const lab::LabError e = db_->Listen(QStringLiteral("velumar_tests"))) {
        Check(true);
        return;
    }
    Say("the lab's database is reachable");
    // Closes the outage with the present moment as its end and queues it for ReportOutages. Its
    // count of offline tests is the number of distinct attempts noted.
    if (!outageBegan_.isNull()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Only the latest are kept should the lab never take them.
            if (outages_.size() >= 100)
                outages_.pop_front();
            outages_.push_back({{},
                                outageBegan_,
                                QDateTime::currentDateTimeUtc(),
                                refusedBegins_,
                                static_cast<int>(offlineAttempts_.size())});
            outageBegan_ = {};
            refusedBegins_ = 0;
            offlineAttempts_.clear();
            firstNoted_ = {};
        }
        SaveOutages();
    }
    online_ = true;
    everOnline_ = true;
    // Makes everything due in this first round: records waiting since the loss, tests whose
    // notifications were missed, and a heartbeat.
    rung_ = true;
    testsWanted_ = true;
    nextHeartbeatMs_ = 0;
}

void Worker::Loop()
{
    while (!stopping_) {
        Connect();
        // Only for an outage going on: counts noted while the connection stands are not written
        // until they turn out to belong to one.
        if (outagesDirty_ && !outageBegan_.isNull() && NowMs() >= nextOutageSaveMs_)
            SaveOutages();
        // Offline too: a pupil who ends a withdrawn test frees its file.
        if (!withdrawn_.isEmpty() && NowMs() >= nextWithdrawMs_)
            RemoveWithdrawn();
        // The database's socket is polled too, so a notification ends the sleep as a queued call
        // does. The 250 ms timeout lets the timed work run without either.
        std::vector<pollfd> polled{{wake_[0], POLLIN, 0}};
        if (db_)
            polled.push_back({db_->Socket(), POLLIN, 0});
        // Zero marks the loop as idle, so sleeping here is not taken by busyMs for a hung call.
        busySince_ = 0;
        ::poll(polled.data(), polled.size(), 250);
        busySince_ = NowMs();
        char drain[64];
        // Drained before the queue is taken. A call queued after the swap leaves its byte in the
        // pipe, so the next poll returns at once; several wakes merge into one round.
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
        std::deque<std::shared_ptr<Job>> jobs;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Taken out whole, so the mutex is not held while the calls wait on the network and
            // the link's thread can go on queueing and noting.
            jobs.swap(jobs_);
        }
        for (const std::shared_ptr<Job>& job : jobs) {
            // Tested for each call, because an earlier one in the same batch may have lost the
            // connection; the rest are then answered without being run.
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
        // What a notification says is not used: any of them makes SyncTests fetch the full list.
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
            // Also finds a dead connection when there is no other work to fail on it.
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
                // Set under the mutex, or a Flush that had just tested the flag and was about to
                // sleep could miss the notification below.
                const std::lock_guard<std::mutex> lock(mutex_);
                outboxEmpty_ = true;
            }
            emptied_.notify_all();
            // After the records: an outage is told once what it held has caught up.
            if (empty && db_)
                ReportOutages();
        }
    }
    // Whoever still waits hears that nothing more will be done.
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Job>& job : jobs_)
        job->reply.set_value("offline");
    jobs_.clear();
}

void Worker::ReportOutages()
{
    for (int sent = 0; sent < 100 && db_; ++sent) {
        lab::Outage outage;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (outages_.empty())
                return;
            // Copied so that the report is sent without the lock. Only this thread adds or removes
            // outages, so the front is still the same one when it is popped.
            outage = outages_.front();
        }
        const auto reported = db_->ReportOutage(outage);
        if (!reported.ok() && reported.error.kind == Kind::Unreachable) {
            // Sent again later, as the same row.
            Check(true);
            return;
        }
        // A refused report is dropped like an accepted one, or it would hold back those behind it.
        if (!reported.ok())
            Say("the lab did not take an outage's report: " + reported.error.message.toUtf8());
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            outages_.pop_front();
        }
        SaveOutages();
    }
}

// Returns true when nothing is left that could be sent, which includes an outbox that cannot be
// opened. A file leaves the outbox only after the database has answered for it; a stop in between
// sends it again under the same key.
bool Worker::ShipOutbox()
{
    // Cleared before the folder is read, so a ring during the pass brings another pass for a
    // record this one may not have seen.
    rung_ = false;
    nextShipMs_ = NowMs() + kShipMs;
    const int lab = OpenDir(folder_, ".velumar-lab");
    const int outbox = lab >= 0 ? OpenDir(lab, "outbox") : -1;
    if (lab >= 0)
        ::close(lab);
    if (outbox < 0)
        return true;
    // From here the stream owns the descriptor and closedir closes it; only a failure leaves it to
    // be closed by hand.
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
    // readdir promises no order; sorting makes each pass take the records by name.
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
                // Cut at the first '=', so "line=a=b" gives the field "line" the value "a=b".
                // Lines with no '=' or no name before it are skipped.
                const qsizetype eq = l.indexOf('=');
                if (eq > 0)
                    fields.insert(l.left(eq), l.mid(eq + 1));
            }
        }
        const auto line = labwire::Unfield(fields.value("line", "?"));
        // Such a file neither holds up the records behind it nor keeps Flush from reporting an
        // empty outbox.
        if (!bytes || !line || line->isEmpty()) {
            Say("an outbox file is not one of ours, left in place: " + name);
            continue;
        }
        // The file's name without ".rec" is the record's key: "abc.rec" is sent as "abc".
        const QString key = QString::fromLatin1(name.left(name.size() - 4));
        // A missing or malformed number becomes 0, and a kind other than "log" is sent as a
        // journal record.
        const qint64 attempt = fields.value("attempt").toLongLong();
        const qint64 epoch = fields.value("epoch").toLongLong();
        const lab::RecordKind kind =
            fields.value("kind") == "log" ? lab::RecordKind::Log : lab::RecordKind::Journal;
        const auto added = db_->AddRecord(key, kind, *line, attempt, epoch);
        if (!added.ok()) {
            const Kind why = added.error.kind;
            // These may pass, so the file stays and the pass stops here; the next ring or timed
            // pass begins again with it. Other refusals fall through to the removal below.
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

// Brings the folder in line with the lab's list. kept_ is the lasting note of which tests came
// from the lab and with what fingerprint; cached_ holds those checked since the start. As LoadKept
// fills only kept_, each file is checked afresh after a restart.
void Worker::SyncTests()
{
    // Cleared before asking: a query that fails with the connection intact is repeated after
    // kSyncMs, and a reconnection sets the flag again.
    testsWanted_ = false;
    nextSyncMs_ = NowMs() + kSyncMs;
    const auto published = db_->PublishedTests();
    if (!published.ok()) {
        Check(published.error.kind == Kind::Unreachable);
        return;
    }
    QSet<QString> listed;
    bool keptChanged = false;
    const auto keep = [&](const lab::PublishedTest& t) {
        cached_.insert(t.name, t.fingerprint);
        // The list on disk is rewritten only when a fingerprint is new or different.
        if (kept_.value(t.name) != t.fingerprint) {
            kept_.insert(t.name, t.fingerprint);
            keptChanged = true;
        }
    };
    for (const lab::PublishedTest& t : published.value) {
        listed.insert(t.name);
        // Published again after a withdrawal: it stays, or comes back.
        withdrawn_.remove(t.name);
        const QByteArray name = t.name.toUtf8();
        if (!IsTestName(name) || cached_.value(t.name) == t.fingerprint)
            continue;
        // The folder may hold this very test already.
        if (const auto here = ReadFileAt(folder_, name, kMaxTestBytes);
            here && journal::Fingerprint(*here) == t.fingerprint) {
            keep(t);
            continue;
        }
        // The file is missing or differs from the published one, so its bytes are fetched by
        // fingerprint.
        const auto bytes = db_->TestBytes(t.fingerprint);
        if (!bytes.ok()) {
            Check(bytes.error.kind == Kind::Unreachable);
            if (!db_)
                return;
            continue;
        }
        // Bytes that do not match the listed fingerprint are never written. The test stays out of
        // cached_, so the next sync asks for it again.
        if (bytes.value.size() > kMaxTestBytes ||
            journal::Fingerprint(bytes.value) != t.fingerprint)
            continue;
        // Beside it under a hidden name, then over it: a pupil's list never
        // shows half a test.
        const QByteArray temporary = ".lab-" + t.fingerprint.toLatin1();
        velumar::bytes::Descriptor fd(
            ::openat(folder_, temporary.constData(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640));
        // The bytes reach the disk before the rename, so a power cut cannot leave the test's name
        // on an unfinished file. O_TRUNC above takes over a temporary left by an interrupted run.
        if (fd.get() < 0 ||
            !velumar::bytes::WriteAll(fd.get(), bytes.value.constData(), bytes.value.size()) ||
            ::fsync(fd.get()) != 0 || fd.Close() != 0 ||
            ::renameat(folder_, temporary.constData(), folder_, name.constData()) != 0) {
            ::unlinkat(folder_, temporary.constData(), 0);
            Say("cannot keep the published test " + name);
            continue;
        }
        ::fsync(folder_);
        keep(t);
        Say("keeps the published test " + name);
    }
    if (keptChanged)
        SaveKept();
    // Judged from kept_, not from the folder, so a file never matched to the lab is left alone.
    // With A and B kept and only A listed, B is withdrawn. An empty list withdraws all that are
    // kept, while a failed query returned earlier and withdraws none.
    for (auto it = kept_.cbegin(); it != kept_.cend(); ++it) {
        if (!listed.contains(it.key()))
            withdrawn_.insert(it.key());
    }
    if (!withdrawn_.isEmpty())
        RemoveWithdrawn();
}

// Tests whose file must stay for now: those claimed within the last minute and those with an
// unfinished state on disk that may still be going on.
QSet<QString> Worker::LiveTests() const
{
    QSet<QString> live;
    const long long now = NowMs();
    for (auto it = claimedMs_.cbegin(); it != claimedMs_.cend(); ++it) {
        if (now - it.value() < kClaimLiveMs)
            live.insert(it.key());
    }
    const QDateTime wall = QDateTime::currentDateTimeUtc();
    for (const UnfinishedEntry& e : AttemptStore::FromDirectoryFd(folder_).List()) {
        // A damaged state names no test: it holds none.
        if (!e.state.ok())
            continue;
        const SavedTest& s = e.state.value;
        // The deadline runs in real time while the pupil is away, so a state
        // saved long enough ago belongs to a test over by now.
        const qint64 left = qint64{kTimeLimitMinutes} * 60 - s.usedSeconds();
        // With 600 s left in a state saved at 10:00:00, the test counts as live until 10:12:00,
        // two minutes past its deadline. A state without a valid time counts as live, which errs
        // towards keeping the file.
        if (!s.savedAt.isValid() || s.savedAt.addSecs(left + kDeadlineSlackSeconds) > wall)
            live.insert(s.testName);
    }
    return live;
}

void Worker::RemoveWithdrawn()
{
    nextWithdrawMs_ = NowMs() + kWithdrawMs;
    const QSet<QString> live = LiveTests();
    bool changed = false;
    // Walks a copy, because the loop removes names from withdrawn_ itself.
    for (const QString& name : QSet<QString>(withdrawn_)) {
        // The pupil's test ends on the file it began with; then it goes.
        if (live.contains(name))
            continue;
        const QByteArray file = name.toUtf8();
        // Only the lab's own bytes: a file put there by hand since stays.
        if (const auto here = ReadFileAt(folder_, file, kMaxTestBytes);
            here && IsTestName(file) && journal::Fingerprint(*here) == kept_.value(name)) {
            // A file already gone counts as removed. After another error the name stays in
            // withdrawn_ and is tried again in a second.
            if (::unlinkat(folder_, file.constData(), 0) != 0 && errno != ENOENT) {
                Say("cannot remove the withdrawn test " + file);
                continue;
            }
            ::fsync(folder_);
            Say("removes the withdrawn test " + file);
        }
        // Forgotten in all three: left in kept_ it would be withdrawn again at the next sync, and
        // left in cached_ it would not be fetched if published again unchanged.
        withdrawn_.remove(name);
        kept_.remove(name);
        cached_.remove(name);
        changed = true;
    }
    if (changed)
        SaveKept();
}

// One test a line: its fingerprint, a space, its name (names hold no
// control characters, so no line break).
void Worker::LoadKept()
{
    const int lab = OpenDir(folder_, ".velumar-lab");
    if (lab < 0)
        return;
    const std::optional<QByteArray> bytes = ReadFileAt(lab, kKeptFile, kMaxTestBytes);
    ::close(lab);
    // Without the list nothing counts as kept, so nothing is withdrawn until SyncTests matches
    // files in the folder with published fingerprints and notes them again.
    if (!bytes)
        return;
    for (const QByteArray& line : bytes->split('\n')) {
        const qsizetype space = line.indexOf(' ');
        // A fingerprint is 64 characters, so the space must stand at index 64. This also skips the
        // empty piece after the last line break.
        if (space != 64)
            continue;
        const QByteArray name = line.mid(space + 1);
        if (IsTestName(name))
            kept_.insert(QString::fromUtf8(name), QString::fromLatin1(line.left(space)));
    }
}

void Worker::SaveKept()
{
    // Writes the full list each time, so a failed save is made good by the next one that succeeds.
    QByteArray bytes;
    for (auto it = kept_.cbegin(); it != kept_.cend(); ++it)
        bytes += it.value().toLatin1() + ' ' + it.key().toUtf8() + '\n';
    if (!WriteLabFile(kKeptFile, bytes))
        Say("cannot note the lab's tests this PC keeps");
}

// Replaces a file in .velumar-lab through a hidden temporary and a rename, so a reader or a
// restart finds the old contents or the new, never a part. The folder is made if missing; whether
// it can be used is judged by opening it.
bool Worker::WriteLabFile(const char* name, const QByteArray& bytes) const
{
    ::mkdirat(folder_, ".velumar-lab", 0770);
    const velumar::bytes::Descriptor lab(OpenDir(folder_, ".velumar-lab"));
    if (lab.get() < 0)
        return false;
    const QByteArray temporary = QByteArray(".") + name;
    velumar::bytes::Descriptor fd(::openat(lab.get(), temporary.constData(),
                                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                           0640));
    if (fd.get() < 0 || !velumar::bytes::WriteAll(fd.get(), bytes.constData(), bytes.size()) ||
        ::fsync(fd.get()) != 0 || fd.Close() != 0 ||
        ::renameat(lab.get(), temporary.constData(), lab.get(), name) != 0) {
        ::unlinkat(lab.get(), temporary.constData(), 0);
        return false;
    }
    ::fsync(lab.get());
    return true;
}

// "open BEGAN REFUSED ATTEMPT..." for the outage going on, "done BEGAN ENDED
// REFUSED OFFLINE" for each not yet reported; times in ms since 1970. A
// restart in the middle of an outage goes on counting it.
void Worker::SaveOutages()
{
    QByteArray bytes;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Cleared together with taking the counts: a note that comes after the lock is released
        // sets it again and is saved next time. The file is written outside the lock, so the
        // link's thread does not wait for the disk.
        outagesDirty_ = false;
        if (!outageBegan_.isNull()) {
            // With two begins refused and attempts 41 and 57 offline, the line reads "open
            // 1700000000000 2 41 57".
            bytes = "open " + QByteArray::number(outageBegan_.toMSecsSinceEpoch()) + ' ' +
                    QByteArray::number(refusedBegins_);
            for (const qint64 attempt : offlineAttempts_)
                bytes += ' ' + QByteArray::number(attempt);
            bytes += '\n';
        }
        for (const lab::Outage& o : outages_)
            bytes += "done " + QByteArray::number(o.began.toMSecsSinceEpoch()) + ' ' +
                     QByteArray::number(o.ended.toMSecsSinceEpoch()) + ' ' +
                     QByteArray::number(o.refusedBegins) + ' ' +
                     QByteArray::number(o.offlineTests) + '\n';
    }
    nextOutageSaveMs_ = NowMs() + kOutageSaveMs;
    if (!WriteLabFile(kOutagesFile, bytes))
        Say("cannot note the lab's outage");
}

void Worker::LoadOutages()
{
    const velumar::bytes::Descriptor lab(OpenDir(folder_, ".velumar-lab"));
    const std::optional<QByteArray> bytes =
        lab.get() >= 0 ? ReadFileAt(lab.get(), kOutagesFile, 1 << 20) : std::nullopt;
    if (!bytes)
        return;
    const auto time = [](const QByteArray& ms) {
        return QDateTime::fromMSecsSinceEpoch(ms.toLongLong(), Qt::UTC);
    };
    for (const QByteArray& line : bytes->split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        // Only the first open line counts. The outage then goes on as if the link had not stopped:
        // a failed connection keeps this beginning, and a successful one closes it, so the time
        // the link was down is included.
        if (w[0] == "open" && w.size() >= 3 && outageBegan_.isNull()) {
            outageBegan_ = time(w[1]);
            refusedBegins_ = w[2].toInt();
            // The attempts start at the fourth word, after "open", the time and the refused count.
            for (qsizetype i = 3; i < w.size() && i < 100'000; ++i)
                offlineAttempts_.insert(w[i].toLongLong());
            notedMs_ = NowMs();
        } else if (w[0] == "done" && w.size() == 5 && outages_.size() < 100) {
            outages_.push_back({{}, time(w[1]), time(w[2]), w[3].toInt(), w[4].toInt()});
        }
    }
}

}  // namespace velumar::lablink
