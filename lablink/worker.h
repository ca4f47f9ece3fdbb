// The link's one connection to the lab's database, in a thread of its own:
// a call on a network that has just gone silent blocks for seconds, and the
// exam service must hear "offline" at once meanwhile, not wait with it.
// The thread also ships the outbox and keeps the published tests in the
// class folder, which nothing else of the link touches.
#pragma once

#include "labdatabase.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace velumar::lablink {

// Added after the lab's connection string, so that they win: a PC sees a cut
// cable within about three seconds, and a slow database that answers its
// probes is never cut.
inline const QString kLinkOptions = QStringLiteral(
    " connect_timeout=3 keepalives=1 keepalives_idle=2 keepalives_interval=1 keepalives_count=2 "
    "tcp_user_timeout=3000 application_name=velumar-lab-link");

class Worker {
public:
    // `conninfo` as the lab's configuration holds it; `folderFd` the
    // guarded class folder (duplicated).
    Worker(QByteArray conninfo, int folderFd);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool online() const { return online_.load(); }
    // Whether a connection was made since the link started.
    bool everOnline() const { return everOnline_.load(); }
    // How long the thread has been inside a call of the database's (0: it
    // waits for work): a call that takes seconds is a network going silent.
    long long busyMs() const;
    // Waits up to `waitMs` for a connection being made (at the start, or
    // after one was lost); whether there is one.
    bool WaitOnline(int waitMs);

    // A call on the connection, run in the thread; its reply line, or
    // nothing when it did not end within `waitMs` (it may still land: every
    // call is one the database takes twice as once).
    struct Reply {
        QByteArray line;
        bool lost = false;  // the call found the connection gone
    };
    using Call = std::function<Reply(lab::LabDatabase&)>;
    std::optional<QByteArray> Run(Call call, int waitMs);
    // The outbox is looked at now rather than at the next round.
    void Ring();
    // Waits until the outbox is empty (true) or `waitMs` is over.
    bool Flush(int waitMs);
    // The service was told "offline": a begin refused, or a test's state
    // kept on the PC alone. Counted for the outage's report.
    void NoteRefusedBegin();
    void NoteOfflineState(qint64 attempt);
    // A claim of `testName` goes to the lab now: the pupil's state is not on
    // disk yet, and the test must not be taken from under it. Only from a
    // call run in the thread.
    void NoteClaim(const QString& testName);
    // Whether the teacher withdrew `testName` and this PC holds no test of it
    // for `login`: a new begin of it is refused. Only from a call run in the
    // thread.
    bool WithdrawnFor(const QString& login, const QString& testName) const;

private:
    struct Job {
        Call call;
        std::promise<QByteArray> reply;
    };
    void Loop();
    void Connect();
    // After a call's error: a lost connection is dropped, to be made again.
    void Check(bool unreachable);
    // True when the outbox is empty afterwards.
    bool ShipOutbox();
    void SyncTests();
    // Removes the withdrawn tests no pupil of this PC is in the middle of.
    void RemoveWithdrawn();
    // Names of the tests a pupil of this PC is in the middle of.
    QSet<QString> LiveTests() const;
    // Notes the moment the lab was lost, unless an outage goes on already.
    void OutageBegins();
    // Sends the outages not yet in the lab, the oldest first.
    void ReportOutages();
    void LoadKept();
    void SaveKept();
    void LoadOutages();
    void SaveOutages();
    // Writes `name` of the folder's .velumar-lab whole or not at all.
    bool WriteLabFile(const char* name, const QByteArray& bytes) const;
    void Wake();

    QByteArray conninfo_;
    int folder_ = -1;
    int wake_[2] = {-1, -1};
    std::unique_ptr<lab::LabDatabase> db_;
    std::atomic<bool> online_{false};
    std::atomic<bool> everOnline_{false};
    std::atomic<long long> busySince_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> rung_{true};
    std::atomic<bool> outboxEmpty_{false};
    std::mutex mutex_;
    std::condition_variable emptied_;
    std::deque<std::shared_ptr<Job>> jobs_;
    QHash<QString, QString> cached_;  // published test name to fingerprint, in the folder
    // The lab's tests this PC keeps, name to fingerprint, kept on disk too: a
    // test withdrawn while the link was stopped is still known as the lab's.
    QHash<QString, QString> kept_;
    QSet<QString> withdrawn_;  // kept, no longer published, still in the folder
    QHash<QString, long long> claimedMs_;
    // The outage going on (null when none), what it cost so far, and the
    // ended ones still to report. Counts under `mutex_`.
    QDateTime outageBegan_;
    int refusedBegins_ = 0;
    QSet<qint64> offlineAttempts_;
    long long notedMs_ = 0;
    // The first "offline" said since the counts began: the outage began
    // then, seconds before the link itself sees the connection gone.
    QDateTime firstNoted_;
    std::atomic<bool> outagesDirty_{false};
    long long nextOutageSaveMs_ = 0;
    std::deque<lab::Outage> outages_;
    long long nextWithdrawMs_ = 0;
    long long nextTryMs_ = 0;
    long long nextHeartbeatMs_ = 0;
    long long nextSyncMs_ = 0;
    long long nextShipMs_ = 0;
    bool testsWanted_ = true;
    std::thread thread_;
};

// Milliseconds of the monotonic clock.
long long NowMs();

}  // namespace velumar::lablink
