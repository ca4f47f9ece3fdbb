/*
 * Carries a finished test's record to its files without blocking the user interface.
 * StartAfterPaint leads to Begin along two paths, the window's first paint or a 500 ms fallback
 * timer, and the first to arrive wins. Begin and Retry set a deadline and call Attempt, which
 * re-arms a single-shot timer until the write succeeds, fails or runs out of time. Report then
 * turns the outcome into window text and message boxes. The window is optional and may go first,
 * so it is tested before use.
 */
#include "resultrecorder.h"

#include "resultswindow.h"

#include "version.h"

#include <QEvent>

namespace velumar {

ResultRecorder::ResultRecorder(Write write, ResultsWindow* window, toolkit::Dialogs& dialogs,
                               const Clock& clock)
    : write_(std::move(write)), window_(window), dialogs_(dialogs), clock_(clock)
{
    retry_.setSingleShot(true);
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &ResultRecorder::Attempt);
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
        // Only the first paint matters, so the filter goes at once. A second paint before the
        // queued Begin runs then can't queue another.
        window_->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { Begin(); });
    }
    return QObject::eventFilter(watched, event);
}

void ResultRecorder::Begin()
{
    if (started_)
        return;
    started_ = true;
    unpainted_.stop();
    deadline_ = clock_.MonotonicSeconds() + kPatienceSeconds;
    Attempt();
}

void ResultRecorder::Retry()
{
    // Ignored before the first try, during a wait, which already has its timer and deadline, and
    // once everything is written.
    if (!started_ || waiting_ || !unwritten())
        return;
    byPupil_ = true;
    deadline_ = clock_.MonotonicSeconds() + kPatienceSeconds;
    Attempt();
}

void ResultRecorder::Attempt()
{
    const RecordState state = write_();
    written_ = state.kind == RecordState::Kind::Written;
    // Still running counts as not in yet: the service may not have got to it.
    const bool waiting =
        state.kind == RecordState::Kind::Pending || state.kind == RecordState::Kind::None;
    // The write comes before the clock check, so even a late timer gets one last try. At 150 ms
    // apart, 5 seconds leave room for about 33 retries.
    if (waiting && clock_.MonotonicSeconds() < deadline_) {
        if (!waiting_ && window_)
            window_->ShowRecording();
        waiting_ = true;
        retry_.start();
        return;
    }
    waiting_ = false;
    if (written_) {
        Report(AppendOutcome());
        return;
    }
    AppendOutcome failure = state.failure;
    // When patience runs out, the state may carry no failure of its own. Passed on like that,
    // Report would take it for success, so a locked file is put in its place.
    if (failure.ok())
        failure = {AppendOutcome::Kind::Locked, 0, QString()};
    if (failure.message.isEmpty())
        failure.message = QStringLiteral("Результат ещё записывается.");
    Report(failure);
}

void ResultRecorder::Report(const AppendOutcome& failure)
{
    // Read and cleared together, before a box opens, so the flag counts for one report. An
    // automatic success opens no box; the pupil's own retry is answered either way.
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
