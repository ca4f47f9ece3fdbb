// What a finished test leaves behind, the line in the results log and the
// record in the teacher's journal, written while the results window stays
// live: a file another program holds locked is tried again from a timer,
// never waited on, so the window keeps painting and taking clicks.
#pragma once

#include "clock.h"
#include "sessiontypes.h"

#include "toolkit/dialogs.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace velumar {

class ResultsWindow;

class ResultRecorder final : public QObject {
    Q_OBJECT
public:
    // One try at what is unwritten of the record, never a wait on a lock.
    using Write = std::function<RecordState()>;

    // How often a locked file is tried again, and for how long.
    static constexpr int kRetryMs = 150;
    static constexpr double kPatienceSeconds = 5.0;

    // `window` shows how the writing goes and offers the retry; `dialogs` and
    // `clock` outlive the recorder.
    ResultRecorder(Write write, ResultsWindow* window, toolkit::Dialogs& dialogs,
                   const Clock& clock);

    // The first try, once the window has been painted.
    void StartAfterPaint();
    // The pupil's "write again": tries whatever is still unwritten, never
    // what is in already.
    void Retry();
    // Something is not in its file yet: still waiting, or given up.
    bool unwritten() const { return !written_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Begin();
    void Attempt();
    void Report(const AppendOutcome& failure);

    Write write_;
    bool written_ = false;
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
