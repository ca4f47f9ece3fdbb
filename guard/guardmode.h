// Which mode the pupil's program runs in: decided by how the computer is set
// up, never by anything the pupil passes.
#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <sys/types.h>

namespace velumar {

struct GuardSetup {
    QString folder;   // the class folder the service holds
    QString socket;   // where the service listens
    QString account;  // the system account the service runs as
};

// The package's class folder, socket and service account, fixed when the
// program was built.
GuardSetup InstalledGuard();

// The guarded mode is in force when the class folder exists and this
// account cannot read it (it is not a teacher in the service's group).
// Otherwise the program runs in the open mode, in the folder it was started
// in.
bool GuardInForce(const GuardSetup& setup);

// The number of the account `name`, when the system has one.
std::optional<uid_t> AccountUid(const QString& name);

class PupilSession;
class RemoteSession;

// A connection to the service, or why there is none.
struct GuardLaunch {
    GuardLaunch();
    GuardLaunch(GuardLaunch&&) noexcept;
    GuardLaunch& operator=(GuardLaunch&&) noexcept;
    ~GuardLaunch();

    std::unique_ptr<RemoteSession> session;
    QString error;  // for the pupil, when there is no session
};

// Connects to the service at `socket`, which must run as `serviceUid`.
GuardLaunch ConnectGuard(const QString& socket, uid_t serviceUid);
// The session the pupil's windows show for `launch`: the service's, or one
// that says at once why there is none.
std::unique_ptr<PupilSession> GuardedSession(GuardLaunch launch);
// Connects to the installed service when the guarded mode is in force;
// nothing when the open mode is. A service that is not there gives the
// reason, never the open mode.
std::optional<GuardLaunch> ConnectGuardIfInForce(const GuardSetup& setup = InstalledGuard());

// The old name of ConnectGuardIfInForce, until every caller has moved.
inline std::optional<GuardLaunch> LaunchGuardIfInForce(const GuardSetup& setup = InstalledGuard())
{
    return ConnectGuardIfInForce(setup);
}

}  // namespace velumar
