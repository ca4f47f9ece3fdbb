// Which mode the pupil's program runs in: decided by how the computer is set
// up, never by anything the pupil passes.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velumar {

struct GuardSetup {
    QString folder;   // the class folder the helper serves
    QString program;  // the helper
};

// The package's class folder and helper, fixed when the program was built.
GuardSetup InstalledGuard();

// The guarded mode is in force when the class folder exists, this account
// cannot read it (it is not in the class group), and the helper is
// installed. Otherwise the program runs in the open mode, in the folder it
// was started in.
bool GuardInForce(const GuardSetup& setup);

class RemoteSession;

// A helper on its way up, or why it could not be started.
struct GuardLaunch {
    GuardLaunch();
    GuardLaunch(GuardLaunch&&) noexcept;
    GuardLaunch& operator=(GuardLaunch&&) noexcept;
    ~GuardLaunch();

    std::unique_ptr<RemoteSession> session;
    QString error;  // for the pupil, when there is no session
};

// Starts `program` with `args` without waiting for it.
GuardLaunch LaunchGuard(const QString& program, const QStringList& args = {});
// Starts the installed helper when the guarded mode is in force; nothing
// when the open mode is.
std::optional<GuardLaunch> LaunchGuardIfInForce(const GuardSetup& setup = InstalledGuard());

}  // namespace velumar
