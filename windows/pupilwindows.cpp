/*
 * Leads the pupil from the test list through the surname and the questions to the results, with a
 * local session or the helper's behind the same session_ pointer. Window signals arrive in slots
 * that call the session and check GuardLost before they use its answer. UseGuard has to come
 * before ShowChooser, which decides from it where the list comes from. At the end Finish gives the
 * writing to a recorder, and Exit asks that recorder whether anything is still unwritten.
 */
#include "pupilwindows.h"

#include "menuwindows.h"
#include "resultrecorder.h"
#include "resultswindow.h"
#include "testchooser.h"
#include "testwindow.h"
#include "windowslot.h"

#include "classfolder.h"
#include "localsession.h"
#include "remotesession.h"
#include "surname.h"
#include "version.h"

#include <QApplication>
#include <QDir>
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
    // The recorder goes first: it was given the results window and its write steps use the
    // sessions. The menu windows are the last member, so they too are destroyed before the session
    // the hint dialog refers to.
    recorder_.reset();
    session_ = nullptr;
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

void PupilWindows::UseGuard(GuardLaunch launch)
{
    // Set even when the launch brought no session. That pair, guarded without a helper, is how
    // ShowChooser knows a failed start and ends with the error instead of opening the folder
    // directly.
    guarded_ = true;
    remote_ = std::move(launch.session);
    guardError_ = launch.error;
}

// Answers true on every call once the helper is broken, but stops the clock and queues the message
// only on the first. A failed answer followed by a failed hint thus gives one box and one exit.
bool PupilWindows::GuardLost()
{
    if (!remote_ || !remote_->broken())
        return false;
    if (!guardLost_) {
        guardLost_ = true;
        if (TestWindow* window = testWindow())
            window->StopClock();
        const QString why = remote_->failure();
        QTimer::singleShot(0, this, [this, why] {
            dialogs_->MessageBox(why, kProgramName);
            Exit();
        });
    }
    return true;
}

void PupilWindows::ShowChooser()
{
    if (guarded_ && !remote_) {
        // From the event loop: the first list is shown before it runs.
        QTimer::singleShot(0, this, [this] {
            dialogs_->MessageBox(guardError_, kProgramName);
            Exit();
        });
        return;
    }
    Open(chooser_, [this] {
        // The helper has had the window system's start-up to list the tests.
        auto* made = remote_ ? new TestChooser(InstalledGuard().folder, remote_->ListTests())
                             : new TestChooser(QDir::currentPath());
        connect(made, &TestChooser::testChosen, this, &PupilWindows::onTestChosen);
        // exit_ is read when the signal comes, so a later SetExit still counts.
        connect(made, &TestChooser::exitRequested, this, [this] { exit_(); });
        return made;
    });
    // Listing the tests may itself have found the helper broken.
    GuardLost();
}

void PupilWindows::ShowHint()
{
    if (!session_)
        return;
    menu_->ShowHint(*session_, [this] { return GuardLost(); });
}

void PupilWindows::onTestChosen(const QString& name)
{
    TestChooser* list = chooser();
    if (!list)
        return;  // a second pick from a list already on its way out
    // Copied before the close, since the queued start must not depend on the list still being
    // there.
    const QString folder = list->folder();
    list->CloseByProgram();
    // The surname prompt is modal: let it run from the event loop, not from
    // inside the list's own mouse or key handler.
    QTimer::singleShot(0, this, [this, folder, name] { StartTest(folder, name); });
}

// Already runs from the event loop, so its boxes can open directly. The test is opened before the
// surname is asked: a test that cannot be opened sends the pupil back to the list with nothing
// typed.
void PupilWindows::StartTest(const QString& folder, const QString& name)
{
    if (remote_) {
        const QString refusal = remote_->Open(name);
        if (GuardLost())
            return;
        if (!refusal.isEmpty()) {
            dialogs_->MessageBox(refusal, kProgramName);
            ShowChooser();
            return;
        }
        session_ = remote_.get();
    } else {
        // folder_ is declared before local_, so on destruction it outlives the session built on
        // it.
        folder_ = makeFolder_ ? makeFolder_(folder) : std::make_unique<FolderByPath>(folder);
        Test test;
        if (const LoadError error = folder_->OpenTest(name, &test)) {
            dialogs_->MessageBox(error.message, kProgramName);
            ShowChooser();
            return;
        }
        local_ = std::make_unique<LocalSession>(*folder_, std::move(test), *clock_, *random_);
        session_ = local_.get();
    }
    session_->SetSurname(AskSurname());
    // The test's clock runs from here: the found test's notice is part of it.
    const QuestionView first = session_->Begin();
    if (GuardLost())
        return;
    const QString notice = remote_ ? remote_->notice() : local_->notice();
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
    // A continued test may already have right answers: with 3 of them the window starts at 3, not
    // at 0.
    window->ShowRightCount(session_->result().right);
    window->StartClock();
    session_->StartClock();
    WarnIfNotSaved();
}

// Does nothing in the guarded mode, which has no local session to ask.
void PupilWindows::WarnIfNotSaved()
{
    if (!local_)
        return;
    const QString warning = local_->TakeSaveWarning();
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
    // session_ stays set after the finish, so it is the missing window that stops a click or tick
    // arriving late from finishing the test a second time.
    TestWindow* window = testWindow();
    if (!session_ || !window)
        return;
    const AnswerOutcome outcome = session_->Answer(index);
    if (GuardLost())
        return;
    // Done before the ending is looked at, so a right last answer is counted on screen too. A
    // wrong one leaves the number as it was.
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
    if (!session_ || !window)
        return;
    const TickOutcome outcome = session_->Tick();
    if (GuardLost())
        return;
    if (outcome.ending != Ending::Running) {
        // The test can end on a tick with no answer given; the status is then not shown, as the
        // window is about to close.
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
        // No tick may come for a test that is over.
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
    ResultRecorder::Write write;
    if (local_) {
        write = [this] {
            const AppendOutcome outcome = local_->WriteRecord();
            // Older records are tried only once this one is written, and their outcome is not
            // passed on: the recorder judges this pupil's result alone.
            if (outcome.ok())
                local_->WriteLeftRecords();  // what earlier runs here left
            return outcome;
        };
    } else {
        write = [this] {
            return remote_ ? remote_->WriteLog() : AppendOutcome{AppendOutcome::Kind::WriteFailed};
        };
    }
    recorder_ = std::make_unique<ResultRecorder>(std::vector<ResultRecorder::Write>{write}, results,
                                                 *dialogs_, *clock_);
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
