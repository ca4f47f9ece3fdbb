// The teacher's window: results of one or more classes, a chosen test's figures.
#pragma once

#include "recordsource.h"
#include "rowstore.h"
#include "stats.h"

#include <QMainWindow>
#include <QTime>

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;

namespace velumar::journal {

class GradeChart;
class ItemsModel;
class ResultsModel;
class RunningModel;
// Report() returns this by value, which a declaration allows for an incomplete type; callers need
// the full definition.
struct ClassReport;

class JournalWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit JournalWindow(QWidget* parent = nullptr);
    ~JournalWindow() override;

    void OpenFolders(const QStringList& folders);
    // Shows another source (the lab) instead of folders, live as it changes.
    void OpenSource(std::unique_ptr<RecordSource> source);
    ResultsModel* Results() const { return results_; }
    RunningModel* Running() const { return running_; }
    const TestStats& ChosenStats() const { return stats_; }

    // Where the window starts: the folders given, the remembered ones, or the package's.
    static QStringList StartFolders(const QStringList& given);

public slots:
    void Reload();
    // Reads the lab's running tests again (a notification, the timer).
    void RefreshRunning();

private:
    void ChooseFolder(bool add);
    void RebuildChoices();
    void ApplyFilter();
    void ShowChosenTest();
    void FitQuestionText();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void ExportResults();
    void ExportItems();
    void ExportSummary();
    void PrintReport();
    void SaveReportPdf();
    ClassReport Report() const;
    std::optional<TestKey> ChosenTest() const;
    void ShowRunning(RunningTests* running);
    void ReleaseChosen();
    void UpdateRunningTab();
    void ShowRead(std::shared_ptr<RowStore> fresh, std::vector<FolderReport> classes,
                  const QTime& asked);
    void ShowRunningList(RunningList list, const QTime& asked);
    // The lab out of reach: every table keeps what it last read, marked with when.
    void LabLost(const QString& why);
    void ForgetLab();
    void ShowMarks();

    QStringList folders_;
    std::unique_ptr<RecordSource> source_;  // the folders', or another (the lab)
    std::shared_ptr<RowStore> store_;
    std::vector<FolderReport> classes_;
    TestStats stats_;
    QStringList questionTexts_;

    ResultsModel* results_;
    ItemsModel* items_;
    QTableView* resultsView_;
    QTableView* itemsView_;
    GradeChart* chart_;
    QLabel* summary_;
    QComboBox* testChoice_;
    QComboBox* classChoice_;
    QLineEdit* surname_;
    QCheckBox* byDate_;
    QDateEdit* from_;
    QDateEdit* to_;
    QTimer* reloadSoon_;
    QWidget* resultsPage_;
    QLabel* resultsNote_;
    QString readNotes_;  // what the last read of the results found, for the status bar
    QString shownStatus_;

    // While the lab is out of reach: why, and when each table was last read
    // (local time; null when never).
    bool resultsStale_ = false, runningStale_ = false;
    QString resultsWhy_, runningWhy_;
    QTime resultsReadAt_, runningReadAt_;
    QTime resultsFailedAt_;  // a read of the results that found the lab away; null: none since

    // The lab's running tests; the tab is there only over a lab.
    QTabWidget* tabs_;
    QWidget* runningPage_;
    RunningModel* running_;
    QTableView* runningView_;
    QPushButton* releaseButton_;
    QAction* release_;
    QLabel* runningNote_;
    QTimer* runningEvery_;
    QTimer* runningSoon_;
    RunningTests* runningSource_ = nullptr;  // the source's; null over folders
    QString lastRelease_;                    // what the teacher's last release came to

    // A lab's reads come later: one at a time, and one more when asked meanwhile.
    bool reading_ = false, readAgain_ = false;
    bool readingRunning_ = false, readRunningAgain_ = false;
    bool releasing_ = false;
};

}  // namespace velumar::journal
