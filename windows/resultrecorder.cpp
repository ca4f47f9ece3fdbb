/*
 * Runs a list of write jobs, tries them again while a file is locked, and tells the results window
 * and the dialogs how it ended. StartAfterPaint arms two triggers, the first paint and a timer,
 * and Begin lets only the first of them count. Begin and Retry each set a deadline and call
 * Attempt, which either restarts the retry timer or hands the first failure to Report.
 */
#include "resultrecorder.h"

#include "resultswindow.h"

#include "version.h"

#include <QEvent>

namespace velumar {

ResultRecorder::ResultRecorder(std::vector<Write> writes, ResultsWindow* window,
                               toolkit::Dialogs& dialogs, const Clock& clock)
    : window_(window), dialogs_(dialogs), clock_(clock)
{
    for (Write& w : writes)
        jobs_.push_back({std::move(w), false});
    retry_.setSingleShot(true);
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &ResultRecorder::Attempt);
    // Starts the writing after half a second if no paint has come by then.
    unpainted_.setSingleShot(true);
    unpainted_.setInterval(500);
    connect(&unpainted_, &QTimer::timeout, this, [this] { Begin(); });
    if (window)
        connect(window, &ResultsWindow::logAgainRequested, this, &ResultRecorder::Retry);
}

void ResultRecorder::StartAfterPaint()
{
    if (window_)
        window_->installEventFilter(this);
    unpainted_.start();
}

bool ResultRecorder::eventFilter(QObject* watched, QEvent* event)
{
    // The first paint reaches the screen when its event is over: start from
    // the event loop after it, not inside it.
    if (watched == window_ && event->type() == QEvent::Paint && !started_) {
        window_->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { Begin(); });
    }
    return QObject::eventFilter(watched, event);
}

void ResultRecorder::Begin()
{
    // The paint and the timer can both get here; the second one finds the work started.
    if (started_)
        return;
    started_ = true;
    unpainted_.stop();
    deadline_ = clock_.MonotonicSeconds() + kPatienceSeconds;
    Attempt();
}

void ResultRecorder::Retry()
{
    // Refused before the first try, during a wait, when the timer is already trying, and when
    // nothing is left to write.
    if (!started_ || waiting_ || !unwritten())
        return;
    byPupil_ = true;
    deadline_ = clock_.MonotonicSeconds() + kPatienceSeconds;
    Attempt();
}

bool ResultRecorder::unwritten() const
{
    for (const Job& job : jobs_) {
        if (!job.done)
            return true;
    }
    return false;
}

void ResultRecorder::Attempt()
{
    // Counts as success until a job fails, so a default AppendOutcome must be ok().
    AppendOutcome failure;
    bool locked = false;
    for (Job& job : jobs_) {
        if (job.done)
            continue;
        const AppendOutcome outcome = job.write();
        job.done = outcome.ok();
        locked = locked || outcome.kind == AppendOutcome::Kind::Locked;
        // Only the first failure of a pass is kept for the report; the later jobs are still tried.
        if (!job.done && failure.ok())
            failure = outcome;
    }
    // One locked file keeps the whole pass waiting, and the next pass tries each job not yet done.
    // With a try about every 150 ms and 5 s of patience, a try at 4.95 s still waits, and the one
    // at 5.1 s reports.
    if (locked && clock_.MonotonicSeconds() < deadline_) {
        if (!waiting_ && window_)
            window_->ShowRecording();
        waiting_ = true;
        retry_.start();
        return;
    }
    waiting_ = false;
    Report(failure);
}

void ResultRecorder::Report(const AppendOutcome& failure)
{
    // Cleared as it is read, so a later report is not taken for the pupil's own request.
    const bool byPupil = std::exchange(byPupil_, false);
    if (failure.ok()) {
        if (window_)
            window_->ShowLogged();
        if (byPupil)
            dialogs_.MessageBox(QStringLiteral("Результат записан в журнал."), kProgramName);
        return;
    }
    if (window_)
        window_->ShowNotLogged(failure.message);
    if (byPupil) {
        dialogs_.MessageBox(failure.message, kProgramName);
        return;
    }
    const QString message =
        failure.message + QStringLiteral(
                              "\n\nОценка и время остаются на экране. Нажмите «Записать результат "
                              "ещё раз», чтобы повторить запись.");
    // From the event loop, not from inside the paint or the timer that got here.
    QTimer::singleShot(0, this, [this, message] { dialogs_.MessageBox(message, kProgramName); });
}

}  // namespace velumar
