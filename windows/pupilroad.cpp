#include "pupilroad.h"

#include "menuwindows.h"
#include "progresskeeper.h"
#include "resultrecorder.h"
#include "resultswindow.h"
#include "testchooser.h"
#include "testwindow.h"
#include "windowslot.h"

#include "finishrecord.h"
#include "loader.h"
#include "remotesession.h"
#include "surname.h"
#include "version.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

namespace velumar {

PupilRoad::PupilRoad(std::unique_ptr<Clock> clock, std::unique_ptr<Random> random)
    : clock_(clock ? std::move(clock) : std::make_unique<SystemClock>()),
      random_(random ? std::move(random) : std::make_unique<StdRandom>())
{
    // Windows close on the way from the list to the results; only the exit
    // hot spot ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    exit_ = [this] {
        CloseAll();
        QCoreApplication::exit(0);
    };
    writeLog_ = [](const QString& line) { return AppendResult(line, QString(), 0); };
    writeJournal_ = [](const journal::Record& r) {
        return AppendLineTo(QString(), journal::kJournalFileName, journal::RecordLine(r),
                            journal::JournalHeader(), 0);
    };
}

PupilRoad::~PupilRoad()
{
    recorder_.reset();
    session_ = nullptr;
    delete chooser_.data();
    delete testWindow_.data();
    delete results_.data();
}

TestChooser* PupilRoad::chooser() const
{
    return Live(chooser_);
}
TestWindow* PupilRoad::testWindow() const
{
    return Live(testWindow_);
}
ResultsWindow* PupilRoad::resultsWindow() const
{
    return Live(results_);
}

void PupilRoad::UseGuard(GuardLaunch launch)
{
    guarded_ = true;
    remote_ = std::move(launch.session);
    guardError_ = launch.error;
    // The helper has already appended the line when the test ends; a retry
    // asks it to try again.
    writeLog_ = [this](const QString&) {
        return remote_ ? remote_->WriteLog() : AppendOutcome{AppendOutcome::Kind::WriteFailed};
    };
    // The class folder is the helper's, closed to the pupil: the helper
    // writes the journal record after the line, and a retry of the line
    // retries the record too.
    writeJournal_ = [](const journal::Record&) { return AppendOutcome{}; };
}

bool PupilRoad::GuardLost()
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

void PupilRoad::ShowChooser()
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
        connect(made, &TestChooser::testChosen, this, &PupilRoad::onTestChosen);
        connect(made, &TestChooser::exitRequested, this, [this] { exit_(); });
        return made;
    });
    GuardLost();
}

void PupilRoad::ShowHint()
{
    if (!session_)
        return;
    menu_->ShowHint(*session_, [this] { return GuardLost(); });
}

void PupilRoad::onTestChosen(const QString& name)
{
    TestChooser* list = chooser();
    if (!list)
        return;  // a second pick from a list already on its way out
    const QString folder = list->folder();
    list->CloseByProgram();
    // The surname prompt is modal: let it run from the event loop, not from
    // inside the list's own mouse or key handler.
    QTimer::singleShot(0, this, [this, folder, name] { StartTest(folder, name); });
}

void PupilRoad::StartTest(const QString& folder, const QString& name)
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
        Test test;
        if (const LoadError error = LoadTestByName(folder, name, &test)) {
            dialogs_->MessageBox(error.message, kProgramName);
            ShowChooser();
            return;
        }
        local_ = std::make_unique<TestSession>(std::move(test), *clock_, *random_);
        session_ = local_.get();
    }
    session_->SetSurname(AskSurname());
    if (local_) {  // the guarded mode's helper keeps its own
        progress_ = std::make_unique<ProgressKeeper>(folder, *clock_, *dialogs_);
        if (std::unique_ptr<TestSession> continued = progress_->Continue(*local_)) {
            local_ = std::move(continued);
            session_ = local_.get();
        }
    }
    const QuestionView first = session_->Begin();
    if (GuardLost())
        return;
    if (remote_ && !remote_->notice().isEmpty())  // the helper found the saved test
        dialogs_->MessageBox(remote_->notice(), kProgramName);
    TestWindow* window = Open(testWindow_, [this, &first] {
        auto* w = new TestWindow(first);
        connect(w, &TestWindow::answerClicked, this, &PupilRoad::onAnswerClicked);
        connect(w, &TestWindow::ticked, this, &PupilRoad::onTick);
        connect(w, &TestWindow::aboutRequested, this, &PupilRoad::ShowAbout);
        connect(w, &TestWindow::helpRequested, this, &PupilRoad::ShowHelp);
        connect(w, &TestWindow::hintRequested, this, &PupilRoad::ShowHint);
        connect(w, &TestWindow::memoRequested, this, &PupilRoad::ShowMemo);
        return w;
    });
    window->ShowRightCount(session_->result().right);
    window->StartClock();
    session_->StartClock();  // once the window is on screen
    SaveProgress();          // from now on a killed program no longer gives a new order
}

void PupilRoad::SaveProgress()
{
    if (progress_ && local_)
        progress_->Save(*local_);
}

QString PupilRoad::AskSurname()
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

void PupilRoad::onAnswerClicked(int index)
{
    TestWindow* window = testWindow();
    if (!session_ || !window)
        return;
    const AnswerOutcome outcome = session_->Answer(index);
    if (GuardLost())
        return;
    if (outcome.right)
        window->ShowRightCount(outcome.rightCount);
    if (outcome.ending == Ending::Running) {
        window->ShowQuestion(outcome.next);
        SaveProgress();  // after the next question is on screen
    } else {
        Finish();
    }
}

void PupilRoad::onTick()
{
    TestWindow* window = testWindow();
    if (!session_ || !window)
        return;
    const TickOutcome outcome = session_->Tick();
    if (GuardLost())
        return;
    if (outcome.ending != Ending::Running) {
        Finish();
        return;
    }
    window->ShowStatus(outcome.status);
    if (progress_ && local_)
        progress_->SaveIfDue(*local_);
}

void PupilRoad::Finish()
{
    // The pupil sees the results first; the records follow once they are painted.
    if (TestWindow* window = testWindow()) {
        window->StopClock();
        window->CloseByProgram();
    }
    ResultsWindow* results = Open(results_, [this] {
        auto* w = new ResultsWindow(session_->result());
        connect(w, &ResultsWindow::exitRequested, this, &PupilRoad::Exit);
        return w;
    });
    const Result& r = session_->result();
    // Before the records: a crash between the two loses a result rather than
    // letting the last question be answered and logged twice.
    if (progress_)
        progress_->Remove(r.surname, r.testName);
    const QString line = ResultLine(r.surname, r.gradeText, r.minutes, r.seconds);
    const journal::Record record = JournalRecordOf(r, CurrentSeat());
    recorder_ = std::make_unique<ResultRecorder>(
        std::vector<ResultRecorder::Write>{[this, line] { return writeLog_(line); },
                                           [this, record] { return writeJournal_(record); }},
        results, *dialogs_, *clock_);
    recorder_->StartAfterPaint();
}

void PupilRoad::Exit()
{
    if (recorder_ && recorder_->unwritten() &&
        !dialogs_->Question(QStringLiteral("Результат не записан. Выйти без записи?"),
                            kProgramName))
        return;
    if (exit_)
        exit_();
}

void PupilRoad::CloseAll()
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
