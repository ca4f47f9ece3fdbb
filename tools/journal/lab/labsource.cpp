#include "labsource.h"

#include "labdatabase.h"
#include "loader.h"
#include "release.h"
#include "savedtest.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <future>
#include <set>

namespace velumar::journal {

namespace {

// A lost lab is looked for again this often.
constexpr int kRetryMs = 2000;
// A connection the server dropped (it restarted) fails its next call at once,
// and is worth one more try on a new one; one that timed out took seconds to
// fail, and a new one would wait as long.
constexpr int kAtOnceMs = 1000;

QString Unreachable(const lab::LabError& e)
{
    return QStringLiteral("Нет связи с базой лаборатории: %1").arg(e.message);
}

QString QuestionsKey(const TestKey& key)
{
    return key.testName + u'\n' + key.fingerprint;
}

}  // namespace

LabSource::LabSource(const QString& conninfo) : conninfo_(conninfo)
{
    // The threads stay while the window lives: no new thread every 3 s.
    for (QThreadPool* pool : {&away_, &listenAway_}) {
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
    }
}

LabSource::~LabSource()
{
    // What is asked and not begun is dropped; a connect or read under way
    // sees the stop within a tenth of a second, whatever the network does.
    closing_ = true;
    for (QThreadPool* pool : {&away_, &listenAway_}) {
        pool->clear();
        pool->waitForDone();
    }
    notifier_.reset();
}

template <class T>
void LabSource::Away(std::function<T()> work, std::function<void(T)> done, QThreadPool* pool)
{
    (pool ? pool : &away_)->start([this, work = std::move(work), done = std::move(done)] {
        if (closing_)
            return;
        auto value = std::make_shared<T>(work());
        QMetaObject::invokeMethod(
            &home_, [done, value] { done(std::move(*value)); }, Qt::QueuedConnection);
    });
}

template <class T>
T LabSource::Waited(std::function<T()> work)
{
    std::promise<T> promise;
    std::future<T> result = promise.get_future();
    away_.start([&] { promise.set_value(work()); });
    return result.get();
}

bool LabSource::Connected(QString* error, bool* unreached)
{
    if (db_)
        return true;
    auto opened = lab::LabDatabase::Open(conninfo_, &closing_);
    if (!opened.ok()) {
        *error = Unreachable(opened.error);
        if (unreached)
            *unreached = opened.error.kind == lab::LabError::Kind::Unreachable;
        return false;
    }
    db_ = std::move(opened.value);
    return true;
}

std::vector<FolderReport> LabSource::Read(RowSink& sink)
{
    return Waited<std::vector<FolderReport>>([&] { return ReadHere(sink); });
}

void LabSource::ReadThen(std::shared_ptr<RowSink> sink,
                         std::function<void(std::vector<FolderReport>)> done)
{
    Away<std::vector<FolderReport>>([this, sink] { return ReadHere(*sink); }, std::move(done));
}

std::vector<FolderReport> LabSource::ReadHere(RowSink& sink)
{
    std::vector<FolderReport> classes(1);
    classes[0].className = kLabClassName;
    classes[0].hasJournal = true;
    const bool had = db_ != nullptr;
    if (!Connected(&classes[0].error, &classes[0].unreached)) {
        classes[0].path = kLabClassName;
        sink.Classes(classes);
        return classes;
    }
    const QString where = db_->Where();
    classes[0].path = where;

    // The rows come in the order added; the journal shows them by the time
    // each record names, so they are held compactly, sorted, then parsed.
    struct Entry {
        qint64 when;
        qint64 id;
        qsizetype offset;
        int size;
        int folder;
        int computer;
    };
    std::vector<Entry> entries;
    QByteArray lines;
    QHash<QString, int> classOf;
    QStringList computers;
    QHash<QString, int> computerOf;
    auto take = [&](const lab::JournalRow& r) {
        int folder = 0;
        if (!r.className.isEmpty()) {
            auto it = classOf.find(r.className);
            if (it == classOf.end()) {
                FolderReport imported;
                imported.className = r.className;
                imported.path = where + u'/' + r.className;
                imported.hasJournal = true;
                classes.push_back(imported);
                it = classOf.insert(r.className, static_cast<int>(classes.size() - 1));
            }
            folder = *it;
        }
        const std::optional<qint64> when = RecordInstant(r.line);
        if (!when) {
            ++classes[static_cast<size_t>(folder)].damaged;
            return;
        }
        auto c = computerOf.find(r.computer);
        if (c == computerOf.end()) {
            computers << r.computer;
            c = computerOf.insert(r.computer, static_cast<int>(computers.size() - 1));
        }
        QByteArrayView line(r.line);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        entries.push_back({*when, r.id, lines.size(), static_cast<int>(line.size()), folder, *c});
        lines.append(line);
    };
    QElapsedTimer took;
    took.start();
    lab::LabError e = db_->ForEachJournalRow(0, take);
    if (had && e.kind == lab::LabError::Kind::Unreachable && took.elapsed() < kAtOnceMs) {
        // A connection the server dropped is known dead only now: read once
        // more on a new one. One just made failing says enough.
        classes.resize(1);
        classes[0].damaged = classes[0].newer = 0;
        entries.clear();
        lines.clear();
        classOf.clear();
        e = db_->ForEachJournalRow(0, take);
    }
    if (e) {
        classes.resize(1);
        classes[0].error = Unreachable(e);
        classes[0].unreached = e.kind == lab::LabError::Kind::Unreachable;
        entries.clear();
        db_.reset();  // opened again at the next read
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.when != b.when)
            return a.when > b.when;
        if (a.folder != b.folder)
            return a.folder < b.folder;
        return a.id > b.id;
    });
    sink.Classes(classes);

    JournalLineReader reader;
    Result row;
    row.source = Source::Journal;
    std::set<std::pair<QString, QString>> tests;
    for (const Entry& entry : entries) {
        FolderReport& report = classes[static_cast<size_t>(entry.folder)];
        switch (reader.Read(QByteArrayView(lines.constData() + entry.offset, entry.size), false,
                            &row.record)) {
            case JournalLineReader::Line::Record:
                break;
            case JournalLineReader::Line::Newer:
                ++report.newer;
                continue;
            case JournalLineReader::Line::Damaged:
            case JournalLineReader::Line::Heading:
                ++report.damaged;
                continue;
        }
        // A PC's record is that PC's, whatever its line says: the database
        // knows it by the role it logged in as.
        if (entry.folder == 0)
            row.record.computer = computers[entry.computer];
        row.folder = entry.folder;
        sink.Row(row);
        if (!row.record.testName.isEmpty())
            tests.emplace(row.record.testName, row.record.fingerprint);
    }
    std::vector<TestKey> keys;
    for (const auto& [name, fingerprint] : tests)
        keys.push_back({name, fingerprint});
    if (db_)
        FetchQuestions(keys);
    return classes;
}

void LabSource::FetchQuestions(const std::vector<TestKey>& keys)
{
    // Here, not when the window asks: it must not wait on the lab. A version
    // once published never changes, so each is fetched once.
    for (const TestKey& key : keys) {
        {
            const QMutexLocker lock(&questionsLock_);
            if (questions_.contains(QuestionsKey(key)))
                continue;
        }
        auto bytes = db_->PublishedVersion(key.fingerprint);
        if (!bytes.ok())
            return;  // the lab is lost: the next read tries again
        QStringList texts;
        QBuffer buffer(&bytes.value);
        buffer.open(QIODevice::ReadOnly);
        Test test;
        if (!bytes.value.isEmpty() && !ReadTest(buffer, key.testName, &test))
            for (const Question& q : test.questions)
                texts << q.text;
        const QMutexLocker lock(&questionsLock_);
        questions_.insert(QuestionsKey(key), texts);
    }
}

QStringList LabSource::QuestionTexts(const TestKey& key) const
{
    const QMutexLocker lock(&questionsLock_);
    return questions_.value(QuestionsKey(key));
}

RunningList LabSource::ReadRunning()
{
    const bool heard = !lost_;
    return Waited<RunningList>([this, heard] { return ReadRunningHere(heard); });
}

void LabSource::ReadRunningThen(std::function<void(RunningList)> done)
{
    const bool heard = !lost_;
    Away<RunningList>([this, heard] { return ReadRunningHere(heard); }, std::move(done));
}

RunningList LabSource::ReadRunningHere(bool heard)
{
    RunningList out;
    // Read on a timer: no connect is tried while the listener has lost the
    // lab too, or the timer's reads would queue up behind the connects that
    // wait it out; it reads all again once the lab is back.
    if (!db_ && !heard) {
        out.error = runningError_;
        out.unreached = runningUnreached_;
        return out;
    }
    const bool had = db_ != nullptr;
    if (!Connected(&out.error, &out.unreached)) {
        runningError_ = out.error;
        runningUnreached_ = out.unreached;
        return out;
    }
    QElapsedTimer took;
    took.start();
    auto read = db_->RunningTests();
    if (had && read.error.kind == lab::LabError::Kind::Unreachable && took.elapsed() < kAtOnceMs)
        read = db_->RunningTests();  // a connection the server dropped is known dead only now
    if (!read.ok()) {
        out.error = runningError_ = Unreachable(read.error);
        out.unreached = runningUnreached_ = read.error.kind == lab::LabError::Kind::Unreachable;
        db_.reset();
        return out;
    }
    for (const lab::RunningTest& t : read.value) {
        RunningRow row;
        row.attempt = t.attempt;
        row.account = t.account;
        row.testName = t.testName;
        row.number = t.number;
        row.computer = t.computer;
        row.begunAt = t.begunAt;
        row.link = t.pcSilent ? RunningRow::Link::Silent
                   : t.held   ? RunningRow::Link::Heard
                              : RunningRow::Link::Left;
        // The state is the PC's: one that does not read leaves the row without it.
        if (!t.state.isEmpty()) {
            const SavedTestOrProblem saved = ParseSavedTest(t.state);
            if (saved.ok()) {
                row.surname = saved.value.surname;
                row.question = saved.value.position;
                row.questions = static_cast<int>(saved.value.order.size());
            }
        }
        out.serverNow = t.serverNow;
        out.rows.push_back(std::move(row));
    }
    if (!out.serverNow.isValid())
        out.serverNow = QDateTime::currentDateTimeUtc();
    return out;
}

ReleaseReport LabSource::Release(const RunningRow& row)
{
    return Waited<ReleaseReport>([&] { return ReleaseHere(row); });
}

void LabSource::ReleaseThen(const RunningRow& row, std::function<void(ReleaseReport)> done)
{
    Away<ReleaseReport>([this, row] { return ReleaseHere(row); }, std::move(done));
}

ReleaseReport LabSource::ReleaseHere(const RunningRow& row)
{
    lab::Released r;
    const bool had = db_ != nullptr;
    QElapsedTimer took;
    took.start();
    auto release = [&] {
        if (!db_) {
            auto opened = lab::LabDatabase::Open(conninfo_, &closing_);
            if (!opened.ok()) {
                r = {};
                r.error = opened.error;
                return;
            }
            db_ = std::move(opened.value);
        }
        r = lab::ReleaseRunningTest(*db_, row.account, row.testName, row.attempt);
        if (r.outcome == lab::Released::Outcome::Failed &&
            r.error.kind == lab::LabError::Kind::Unreachable)
            db_.reset();
    };
    release();
    // A connection the server dropped is known dead only at its first
    // statement, the BEGIN: nothing was freed, so once more on a new one. A
    // commit cut off may have freed it; freeing again then says so. A
    // connection just made, or one that timed out, says enough.
    if (had && r.outcome == lab::Released::Outcome::Failed &&
        r.error.kind == lab::LabError::Kind::Unreachable && took.elapsed() < kAtOnceMs)
        release();
    ReleaseReport out;
    out.freed =
        r.outcome == lab::Released::Outcome::Freed || r.outcome == lab::Released::Outcome::WasFree;
    out.text = lab::ReleasedText(r, PupilText(row), row.testName);
    return out;
}

void LabSource::OnRunningChange(std::function<void()> changed)
{
    runningChanged_ = std::move(changed);
    StartListening();
}

void LabSource::OnChange(std::function<void()> changed)
{
    changed_ = std::move(changed);
    StartListening();
}

void LabSource::OnLost(std::function<void(QString)> lost)
{
    onLost_ = std::move(lost);
}

void LabSource::StartListening()
{
    if (!retry_) {
        retry_ = std::make_unique<QTimer>();
        retry_->setInterval(kRetryMs);
        retry_->setSingleShot(true);
        QObject::connect(retry_.get(), &QTimer::timeout, &home_, [this] { Listen(); });
    }
    if (!listener_)
        Listen();
}

void LabSource::Listen()
{
    if (listening_)
        return;
    listening_ = true;
    Away<std::shared_ptr<lab::LabDatabase>>(
        [this]() -> std::shared_ptr<lab::LabDatabase> {
            auto opened = lab::LabDatabase::Open(conninfo_, &closing_);
            if (!opened.ok() || opened.value->Listen(QStringLiteral("velumar_records")) ||
                opened.value->Listen(QStringLiteral("velumar_attempts")))
                return nullptr;
            return std::move(opened.value);
        },
        [this](std::shared_ptr<lab::LabDatabase> listener) { Listened(std::move(listener)); },
        &listenAway_);
}

void LabSource::Listened(std::shared_ptr<lab::LabDatabase> listener)
{
    listening_ = false;
    if (!listener) {
        lost_ = true;
        retry_->start();
        return;
    }
    listener_ = std::move(listener);
    notifier_ = std::make_unique<QSocketNotifier>(listener_->Socket(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &home_, [this] { Woken(); });
    if (!lost_)
        return;
    // Whatever was added or moved while the lab was out of reach.
    lost_ = false;
    if (changed_)
        changed_();
    if (runningChanged_)
        runningChanged_();
}

void LabSource::Woken()
{
    auto n = listener_->TakeNotifications();
    if (!n.ok()) {
        // The server went away: listen again once it is back.
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
        listener_.reset();
        lost_ = true;
        retry_->start();
        // Said now: the next read would wait out its own timeouts first.
        if (onLost_)
            onLost_(Unreachable(n.error));
        return;
    }
    if (n.value.contains(QStringLiteral("velumar_records")) && changed_)
        changed_();
    if (n.value.contains(QStringLiteral("velumar_attempts")) && runningChanged_)
        runningChanged_();
}

}  // namespace velumar::journal
