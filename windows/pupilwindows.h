// The pupil's windows, one after another from the test list to the results
// (list → surname → test → results): the one place that opens and closes
// them and owns the session they show. Windows report to it through
// signals; it calls them down.
#pragma once

#include "clock.h"
#include "menuwindows.h"
#include "pupilsession.h"
#include "random.h"

#include "toolkit/dialogs.h"
#include "toolkit/modaldialogs.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace velumar {

class AboutWindow;
class HelpWindow;
class HintDialog;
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
    // Makes the session the road shows, over the road's clock and
    // generator, when the list first opens. The program picks the mode from
    // the computer's setup, never from anything the pupil passes.
    using SessionMaker = std::function<std::unique_ptr<PupilSession>(const Clock&, Random&)>;
    void SetSessionMaker(SessionMaker make) { makeSession_ = std::move(make); }
    // The session itself, made before the windows (a connection that starts
    // while the window system does).
    void UseSession(std::unique_ptr<PupilSession> session) { session_ = std::move(session); }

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
    // The session of the chosen test, or nullptr before one began.
    const PupilSession* session() const { return begun_ ? session_.get() : nullptr; }

private:
    void onTestChosen(const QString& name);
    void StartTest(const QString& name);
    QString AskSurname();
    void WarnIfNotSaved();
    void onAnswerClicked(int index);
    void onTick();
    void Finish();
    void Exit();
    // True, and the road over, once the session cannot go on.
    bool Lost();

    std::unique_ptr<Clock> clock_;
    std::unique_ptr<Random> random_;
    toolkit::ModalDialogs modalDialogs_;
    toolkit::Dialogs* dialogs_ = &modalDialogs_;
    std::function<void()> exit_;
    SessionMaker makeSession_;

    std::unique_ptr<PupilSession> session_;
    bool begun_ = false;
    bool lost_ = false;
    std::unique_ptr<ResultRecorder> recorder_;  // from the finish on

    QPointer<TestChooser> chooser_;
    QPointer<TestWindow> testWindow_;
    QPointer<ResultsWindow> results_;
    std::unique_ptr<MenuWindows> menu_ = std::make_unique<MenuWindows>();
};

}  // namespace velumar
