// The pupil's windows, one after another from the test list to the results
// (list → surname → test → results): the one place that opens and closes
// them and owns the session they show. Windows report to it through
// signals; it calls them down.
#pragma once

#include "clock.h"
#include "guardmode.h"
#include "menuwindows.h"
#include "pupilsession.h"
#include "random.h"
#include "resultlog.h"
#include "testsession.h"

#include "toolkit/dialogs.h"
#include "toolkit/modaldialogs.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace velumar {

class AboutWindow;
class RemoteSession;
class HelpWindow;
class HintDialog;
class ClassFolder;
class LocalSession;
class ResultRecorder;
class ResultsWindow;
class TeacherMemo;
class TestChooser;
class TestWindow;

class PupilWindows final : public QObject {
    Q_OBJECT
public:
    // Without a clock or a generator the system ones are used.
    explicit PupilWindows(std::unique_ptr<Clock> clock = nullptr,
                          std::unique_ptr<Random> random = nullptr);
    ~PupilWindows() override;

    // nullptr: the real modal boxes.
    void SetDialogs(toolkit::Dialogs* dialogs) { dialogs_ = dialogs ? dialogs : &modalDialogs_; }
    // What the exit hot spot runs; by default every window closes and the
    // event loop ends.
    void SetExit(std::function<void()> exit) { exit_ = std::move(exit); }
    // The class folder of the open mode, made for the folder the list
    // shows; by default the folder by its path. Tests put files in its way.
    void SetFolderMaker(std::function<std::unique_ptr<ClassFolder>(const QString& path)> make)
    {
        makeFolder_ = std::move(make);
    }
    // The guarded mode: tests, answers, clock and log stay with the helper
    // of `launch`. The program chooses it from the computer's setup
    // (LaunchGuardIfInForce), never from anything the pupil passes.
    void UseGuard(GuardLaunch launch);

    // The start of the road: the tests of the working folder.
    void ShowChooser();
    // Each menu window exists once: showing an open one brings it forward,
    // showing a closed one creates it anew.
    void ShowAbout() { menu_->ShowAbout(); }
    void ShowHelp() { menu_->ShowHelp(); }
    void ShowHint();
    void ShowMemo() { menu_->ShowMemo(); }
    // Closes every window of the program.
    void CloseAll();

    // The open windows, or nullptr.
    TestChooser* chooser() const;
    TestWindow* testWindow() const;
    AboutWindow* aboutWindow() const { return menu_->about(); }
    HelpWindow* helpWindow() const { return menu_->help(); }
    ResultsWindow* resultsWindow() const;
    HintDialog* hintDialog() const { return menu_->hint(); }
    TeacherMemo* teacherMemo() const { return menu_->memo(); }
    // The session of the chosen test, or nullptr before one started.
    const PupilSession* session() const { return session_; }

private:
    void onTestChosen(const QString& name);
    void StartTest(const QString& folder, const QString& name);
    QString AskSurname();
    void WarnIfNotSaved();
    void onAnswerClicked(int index);
    void onTick();
    void Finish();
    void Exit();
    // True, and the test over, once the helper has gone.
    bool GuardLost();

    std::unique_ptr<Clock> clock_;
    std::unique_ptr<Random> random_;
    toolkit::ModalDialogs modalDialogs_;
    toolkit::Dialogs* dialogs_ = &modalDialogs_;
    std::function<void()> exit_;
    std::function<std::unique_ptr<ClassFolder>(const QString&)> makeFolder_;

    std::unique_ptr<ClassFolder> folder_;  // the open mode's
    std::unique_ptr<LocalSession> local_;
    std::unique_ptr<RemoteSession> remote_;
    PupilSession* session_ = nullptr;
    bool guarded_ = false;
    QString guardError_;  // why the helper did not start
    bool guardLost_ = false;
    std::unique_ptr<ResultRecorder> recorder_;  // from the finish on

    QPointer<TestChooser> chooser_;
    QPointer<TestWindow> testWindow_;
    QPointer<ResultsWindow> results_;
    std::unique_ptr<MenuWindows> menu_ = std::make_unique<MenuWindows>();
};

}  // namespace velumar
