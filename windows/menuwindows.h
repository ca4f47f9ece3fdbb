// The windows the test window's menu opens beside the running test: About,
// the help for pupils, the teacher's memo and the hint dialog. Each exists
// once; they stay open when the test ends.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace velumar {

class AboutWindow;
class HelpWindow;
class HintDialog;
class PupilSession;
class TeacherMemo;

class MenuWindows final : public QObject {
public:
    MenuWindows() = default;
    ~MenuWindows() override;

    void ShowAbout();
    void ShowHelp();
    void ShowMemo();
    // The hint dialog for the question `session` has on screen; `gone` tells
    // when the session can no longer answer (the guard helper went away).
    void ShowHint(PupilSession& session, std::function<bool()> gone);
    void CloseAll();

    // The open windows, or nullptr.
    AboutWindow* about() const;
    HelpWindow* help() const;
    HintDialog* hint() const;
    TeacherMemo* memo() const;

private:
    QPointer<AboutWindow> about_;
    QPointer<HelpWindow> help_;
    QPointer<HintDialog> hint_;
    QPointer<TeacherMemo> memo_;
};

}  // namespace velumar
