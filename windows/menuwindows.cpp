/*
 * Keeps up to one window of each kind behind a QPointer and makes it when asked, through a factory
 * given to Open. Only the hint dialog talks back: its signal takes a hint from the session and
 * returns it to the same dialog.
 */
#include "menuwindows.h"

#include "aboutwindow.h"
#include "helpwindow.h"
#include "hintdialog.h"
#include "teachermemo.h"
#include "windowslot.h"

#include "pupilsession.h"

namespace velumar {

// The windows are made without a parent, so they are deleted here. A QPointer whose window is
// already destroyed gives null, and deleting null does nothing.
MenuWindows::~MenuWindows()
{
    delete about_.data();
    delete help_.data();
    delete hint_.data();
    delete memo_.data();
}

void MenuWindows::ShowAbout()
{
    Open(about_, [] { return new AboutWindow; });
}

void MenuWindows::ShowHelp()
{
    Open(help_, [] { return new HelpWindow; });
}

void MenuWindows::ShowMemo()
{
    Open(memo_, [] { return new TeacherMemo; });
}

void MenuWindows::ShowHint(PupilSession& session, std::function<bool()> gone)
{
    Open(hint_, [this, &session, gone = std::move(gone)] {
        auto* dialog = new HintDialog(session.HintsLeft());
        // The session is held by reference and must outlive the dialog's signals.
        connect(dialog, &HintDialog::hintTaken, this, [&session, gone, dialog] {
            const QString hint = session.TakeHint();
            // Asked after TakeHint, because that very call may be the one that finds the helper
            // gone.
            if (!gone())
                dialog->ShowHint(hint);
        });
        return dialog;
    });
}

void MenuWindows::CloseAll()
{
    CloseIfOpen(about_);
    CloseIfOpen(help_);
    CloseIfOpen(hint_);
    CloseIfOpen(memo_);
}

AboutWindow* MenuWindows::about() const
{
    return Live(about_);
}
HelpWindow* MenuWindows::help() const
{
    return Live(help_);
}
HintDialog* MenuWindows::hint() const
{
    return Live(hint_);
}
TeacherMemo* MenuWindows::memo() const
{
    return Live(memo_);
}

}  // namespace velumar
