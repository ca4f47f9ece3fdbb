#include "pupilwindows.h"

#include "menuwindows.h"
#include "resultrecorder.h"
#include "resultswindow.h"
#include "testchooser.h"
#include "testwindow.h"
#include "windowslot.h"

#include "surname.h"
#include "version.h"

#include <QApplication>
#include <QTimer>

namespace velumar {

PupilWindows::PupilWindows(std::unique_ptr<Clock> clock, std::unique_ptr<Random> random)
    : clock_(clock ? std::move(clock) : std::make_unique<SystemClock>()),
      random_(random ? std::move(random) : std::make_unique<StdRandom>())
{
    // Windows close on the way from the list to the results; only the exit
    // hot spot ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // Closing the windows does not end the event loop here, so the exit call has to follow.
    exit_ = [this] {
        CloseAll();
        QCoreApplication::exit(0);
    };
}

PupilWindows::~PupilWindows()
{
    recorder_.reset();
    delete chooser_.data();
    delete testWindow_.data();
    delete results_.data();
}

TestChooser* PupilWindows::chooser() const
{
    return Live(chooser_);
}
TestWindow* PupilWindows::testWindow() const
{
    return Live(testWindow_);
}
ResultsWindow* PupilWindows::resultsWindow() const
{
    return Live(results_);
}

bool PupilWindows::Lost()
{
    if (!session_ || session_->failure().isEmpty())
        return false;
    if (!lost_) {
        lost_ = true;
        if (TestWindow* window = testWindow())
            window->StopClock();
        const QString why = session_->failure();
        // From the event loop: the first list is shown before it runs.
        QTimer::singleShot(0, this, [this, why] {
            dialogs_->MessageBox(why, kProgramName);
            Exit();
        });
    }
    return true;
}

void PupilWindows::ShowChooser()
{
    if (!session_ && makeSession_)
        session_ = makeSession_(*clock_, *random_);
    if (!session_ || Lost())
        return;
    Open(chooser_, [this] {
        // A connection has had the window system's start-up to list the tests.
        auto* made = new TestChooser(session_->folder(), session_->ListTests());
        connect(made, &TestChooser::testChosen, this, &PupilWindows::onTestChosen);
        connect(made, &TestChooser::exitRequested, this, [this] { exit_(); });
        return made;
    });
    Lost();
}

void PupilWindows::ShowHint()
{
    if (!begun_)
        return;
    menu_->ShowHint(*session_, [this] { return Lost(); });
}

void PupilWindows::onTestChosen(const QString& name)
{
    TestChooser* list = chooser();
    if (!list)
        return;  // a second pick from a list already on its way out
    list->CloseByProgram();
    // The surname prompt is modal: let it run from the event loop, not from
    // inside the list's own mouse or key handler.
    QTimer::singleShot(0, this, [this, name] { StartTest(name); });
}

void PupilWindows::StartTest(const QString& name)
{
    const QString refusal = session_->Open(name);
    if (Lost())
        return;
    if (!refusal.isEmpty()) {
        dialogs_->MessageBox(refusal, kProgramName);
        ShowChooser();
        return;
    }
    // The test's clock runs from the question on: the found test's notice is part of it.
    QuestionView first;
    for (;;) {
        auto begun = session_->Begin(AskSurname());
        if (Lost())
            return;
        if (const QuestionView* question = std::get_if<QuestionView>(&begun)) {
            first = *question;
            break;
        }
        // A surname the test refuses: the pupil types it again.
        dialogs_->MessageBox(std::get<QString>(begun), QStringLiteral("Внимание!"));
    }
    begun_ = true;
    const QString notice = session_->notice();
    if (!notice.isEmpty())
        dialogs_->MessageBox(notice, kProgramName);
    TestWindow* window = Open(testWindow_, [this, &first] {
        auto* w = new TestWindow(first);
        connect(w, &TestWindow::answerClicked, this, &PupilWindows::onAnswerClicked);
        connect(w, &TestWindow::ticked, this, &PupilWindows::onTick);
        connect(w, &TestWindow::aboutRequested, this, &PupilWindows::ShowAbout);
        connect(w, &TestWindow::helpRequested, this, &PupilWindows::ShowHelp);
        connect(w, &TestWindow::hintRequested, this, &PupilWindows::ShowHint);
        connect(w, &TestWindow::memoRequested, this, &PupilWindows::ShowMemo);
        return w;
    });
    window->ShowRightCount(session_->result().right);
    window->StartClock();
    WarnIfNotSaved();
}

void PupilWindows::WarnIfNotSaved()
{
    const QString warning = session_->TakeSaveWarning();
    if (warning.isEmpty())
        return;
    // From the event loop: saving runs inside a click or a tick.
    QTimer::singleShot(0, this, [this, warning] { dialogs_->MessageBox(warning, kProgramName); });
}

// Asks until SurnameRefusal has nothing to say; there is no other way out of the loop. The
// normalized text is both what is checked and what is returned.
QString PupilWindows::AskSurname()
{
    for (;;) {
        const QString typed = NormalizeSurname(dialogs_->InputBox(
            QStringLiteral("Вводите в текстовое поле фамилию"), kProgramName, QString()));
        const QString refusal = SurnameRefusal(typed);
        if (refusal.isEmpty())
            return typed;
        dialogs_->MessageBox(refusal, QStringLiteral("Внимание!"));
    }
}

void PupilWindows::onAnswerClicked(int index)
{
    TestWindow* window = testWindow();
    if (!begun_ || !window)
        return;
    const AnswerOutcome outcome = session_->Answer(index);
    if (Lost())
        return;
    if (outcome.right)
        window->ShowRightCount(outcome.rightCount);
    if (outcome.ending == Ending::Running) {
        window->ShowQuestion(outcome.next);
        WarnIfNotSaved();
    } else {
        Finish();
    }
}

void PupilWindows::onTick()
{
    TestWindow* window = testWindow();
    if (!begun_ || !window)
        return;
    const TickOutcome outcome = session_->Tick();
    if (Lost())
        return;
    if (outcome.ending != Ending::Running) {
        Finish();
        return;
    }
    window->ShowStatus(outcome.status);
    WarnIfNotSaved();
}

void PupilWindows::Finish()
{
    // The pupil sees the results first; the records follow once they are painted.
    if (TestWindow* window = testWindow()) {
        window->StopClock();
        window->CloseByProgram();
    }
    ResultsWindow* results = Open(results_, [this] {
        auto* w = new ResultsWindow(session_->result());
        connect(w, &ResultsWindow::exitRequested, this, &PupilWindows::Exit);
        return w;
    });
    // The record was kept with the last answer; it is written from here,
    // tried again while another program holds a file.
    recorder_ = std::make_unique<ResultRecorder>([this] { return session_->WriteRecord(); },
                                                 results, *dialogs_, *clock_);
    recorder_->StartAfterPaint();
}

void PupilWindows::Exit()
{
    // Before the finish there is no recorder, so leaving asks nothing. With an unwritten result, a
    // no to the question keeps the program open; this also holds when GuardLost calls Exit.
    if (recorder_ && recorder_->unwritten() &&
        !dialogs_->Question(QStringLiteral("Результат не записан. Выйти без записи?"),
                            kProgramName))
        return;
    // An empty function given to SetExit makes leaving do nothing.
    if (exit_)
        exit_();
}

// Leaves the session and the recorder in place; only windows are closed here.
void PupilWindows::CloseAll()
{
    if (TestWindow* window = testWindow()) {
        window->StopClock();
        window->CloseByProgram();
    }
    CloseIfOpen(chooser_);
    CloseIfOpen(results_);
    menu_->CloseAll();
}

}  // namespace velumar
