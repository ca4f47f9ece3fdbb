// The lab's database as a source of the teacher's rows: every PC's records
// and the class folders brought in, live as the PCs add them.
#pragma once

#include "recordsource.h"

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

class LabSource : public RecordSource, public RunningTests {
public:
    // `conninfo`: a libpq connection string of a role that reads the journal
    // (the teacher's). Nothing is connected before the first Read.
    explicit LabSource(const QString& conninfo);
    ~LabSource() override;

    std::vector<FolderReport> Read(RowSink& sink) override;
    QStringList QuestionTexts(const TestKey& key) const override;
    // Called when a record is added on any PC (the database's notification),
    // and when the lab is reached again after it was lost.
    void OnChange(std::function<void()> changed) override;
    RunningTests* Running() override { return this; }

    RunningList ReadRunning() override;
    ReleaseReport Release(const RunningRow& row) override;
    void OnRunningChange(std::function<void()> changed) override;

private:
    bool Connected(QString* error);
    void StartListening();
    void Listen();
    void Woken();

    QString conninfo_;
    std::unique_ptr<lab::LabDatabase> db_;        // reads
    std::unique_ptr<lab::LabDatabase> listener_;  // waits for the PCs' notifications
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> retry_;
    std::function<void()> changed_;
    std::function<void()> runningChanged_;
    QString runningError_;  // why the running tests were last not read
};

}  // namespace velumar::journal
