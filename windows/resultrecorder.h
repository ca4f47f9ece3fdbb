// What a finished test leaves behind, the line in the results log and the
// record in the teacher's journal, written while the results window stays
// live: a file another program holds locked is tried again from a timer,
// never waited on, so the window keeps painting and taking clicks.
#pragma once

#include "clock.h"
#include "resultlog.h"

#include "toolkit/dialogs.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

namespace velumar {

class ResultsWindow;

class ResultRecorder final : public QObject {
    Q_OBJECT
public:
    // One record into one file; it must try the lock once, without waiting.
    using Write = std::function<AppendOutcome()>;

    // How often a locked file is tried again, and for how long.
    static constexpr int kRetryMs = 150;
    static constexpr double kPatienceSeconds = 5.0;

    // `window` shows how the writing goes and offers the retry; `dialogs` and
    // `clock` outlive the recorder.
    ResultRecorder(std::vector<Write> writes, ResultsWindow* window, toolkit::Dialogs& dialogs,
                   const Clock& clock);

    // The first try, once the window has been painted.
    void StartAfterPaint();
    // The pupil's "write again": tries whatever is still unwritten, once each
    // record, never one that is in already.
    void Retry();
    // Something is not in its file yet: still waiting, or given up.
    bool unwritten() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Begin();
    void Attempt();
    void Report(const AppendOutcome& failure);

    struct Job {
        Write write;
        bool done = false;
    };
    std::vector<Job> jobs_;
    QPointer<ResultsWindow> window_;
    toolkit::Dialogs& dialogs_;
    const Clock& clock_;
    QTimer retry_;
    QTimer unpainted_;  // in case the window is never painted
    double deadline_ = 0;
    bool started_ = false;
    bool waiting_ = false;
    bool byPupil_ = false;
};

}  // namespace velumar
