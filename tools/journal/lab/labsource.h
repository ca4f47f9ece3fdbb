// The lab's database as a source of the teacher's rows: every PC's records
// and the class folders brought in, live as the PCs add them.
#pragma once

#include "recordsource.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace velumar::lab {
class LabDatabase;
}

namespace velumar::journal {

// The class the PCs' own records make: they name no class folder. Short, so
// that the table's class column shows it whole.
inline const QString kLabClassName = QStringLiteral("Кабинет");

// Every read and release runs on one thread of the source's own, in the
// order asked, and the listener connects on another: a server whose packets
// are dropped holds them for the connect timeout, never the window's thread.
// The calls without "Then" wait for it (the command line's export); the
// "Then" ones answer on the event loop of the thread that made the source.
// Only the listener's socket is read there, without waiting. Destroying the
// source stops whatever waits on the network at once.
class LabSource : public RecordSource, public RunningTests {
public:
    // `conninfo`: a libpq connection string of a role that reads the journal
    // (the teacher's). Nothing is connected before the first Read.
    explicit LabSource(const QString& conninfo);
    ~LabSource() override;

    std::vector<FolderReport> Read(RowSink& sink) override;
    void ReadThen(std::shared_ptr<RowSink> sink,
                  std::function<void(std::vector<FolderReport>)> done) override;
    // Of the tests the last Read saw; it fetched them.
    QStringList QuestionTexts(const TestKey& key) const override;
    // Called when a record is added on any PC (the database's notification),
    // and when the lab is reached again after it was lost.
    void OnChange(std::function<void()> changed) override;
    // Called when the listener finds the lab gone, seconds before a read would.
    void OnLost(std::function<void(QString)> lost) override;
    RunningTests* Running() override { return this; }

    RunningList ReadRunning() override;
    void ReadRunningThen(std::function<void(RunningList)> done) override;
    ReleaseReport Release(const RunningRow& row) override;
    void ReleaseThen(const RunningRow& row, std::function<void(ReleaseReport)> done) override;
    void OnRunningChange(std::function<void()> changed) override;

private:
    // On the source's thread.
    // `unreached`, when given: the lab was not reached (rather than refused us).
    bool Connected(QString* error, bool* unreached = nullptr);
    std::vector<FolderReport> ReadHere(RowSink& sink);
    RunningList ReadRunningHere(bool heard);
    ReleaseReport ReleaseHere(const RunningRow& row);
    void FetchQuestions(const std::vector<TestKey>& keys);
    // Runs `work` on the source's thread (or `pool`'s) and hands its value
    // to `done` on the caller's.
    template <class T>
    void Away(std::function<T()> work, std::function<void(T)> done, QThreadPool* pool = nullptr);
    template <class T>
    T Waited(std::function<T()> work);

    void StartListening();
    void Listen();
    void Listened(std::shared_ptr<lab::LabDatabase> listener);
    void Woken();

    QString conninfo_;
    std::atomic<bool> closing_ = false;  // every connection's waits give up: outlives them
    QObject home_;                       // answers are queued to it: dropped with the source
    QThreadPool away_;                   // one thread: the reads' and releases' connection
    // One more for the listener's connects: a teacher's release or refresh
    // never queues behind its tries to find a lost lab.
    QThreadPool listenAway_;
    std::unique_ptr<lab::LabDatabase> db_;  // reads; the source's thread only
    QString runningError_;                  // why the running tests were last not read; ditto
    bool runningUnreached_ = false;         // ... the lab out of reach; ditto
    mutable QMutex questionsLock_;
    QHash<QString, QStringList> questions_;  // by test name and fingerprint

    // The caller's thread only.
    std::shared_ptr<lab::LabDatabase> listener_;  // waits for the PCs' notifications
    bool listening_ = false;                      // a listener is being connected
    bool lost_ = false;                           // the listener lost the lab
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> retry_;
    std::function<void()> changed_;
    std::function<void()> runningChanged_;
    std::function<void(QString)> onLost_;
};

}  // namespace velumar::journal
