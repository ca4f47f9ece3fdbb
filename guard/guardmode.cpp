/*
 * Chooses between the open mode and the guarded one, and in the guarded one connects to the
 * service. ConnectGuardIfInForce tests the folder, looks up the service account's uid and hands it
 * to ConnectGuard; GuardedSession then turns the result, connected or failed, into the session to
 * show.
 */
#include "guardmode.h"

#include "guardpaths.h"
#include "remotesession.h"

#include <QFile>

#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumar {

GuardSetup InstalledGuard()
{
    return {kGuardedFolder, kGuardSocket, kGuardAccount};
}

bool GuardInForce(const GuardSetup& setup)
{
    const QByteArray folder = QFile::encodeName(setup.folder);
    // stat needs no read permission on the folder itself, so a folder closed to this account still
    // counts as present; a missing one means the open mode.
    struct stat st {};
    if (folder.isEmpty() || ::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // A teacher in the group, or root, reads the folder and works in the open mode.
    return ::access(folder.constData(), R_OK | X_OK) != 0;
}

std::optional<uid_t> AccountUid(const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (bytes.isEmpty() ||
        ::getpwnam_r(bytes.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr)
        return std::nullopt;
    // The entry's strings point into buffer, so only the number leaves here.
    return found->pw_uid;
}

// Defaulted here, where RemoteSession is complete, because unique_ptr must be able to delete it.
GuardLaunch::GuardLaunch() = default;
GuardLaunch::GuardLaunch(GuardLaunch&&) noexcept = default;
GuardLaunch& GuardLaunch::operator=(GuardLaunch&&) noexcept = default;
GuardLaunch::~GuardLaunch() = default;

GuardLaunch ConnectGuard(const QString& socket, uid_t serviceUid)
{
    GuardLaunch launch;
    launch.session = RemoteSession::Connect(socket, serviceUid, &launch.error);
    return launch;
}

std::unique_ptr<PupilSession> GuardedSession(GuardLaunch launch)
{
    std::unique_ptr<RemoteSession> session =
        launch.session ? std::move(launch.session) : RemoteSession::Unreachable(launch.error);
    session->SetFolder(InstalledGuard().folder);
    return session;
}

std::optional<GuardLaunch> ConnectGuardIfInForce(const GuardSetup& setup)
{
    if (!GuardInForce(setup))
        return std::nullopt;
    const std::optional<uid_t> service = AccountUid(setup.account);
    // A missing account gives a launch with an error and no session, because nullopt would tell
    // the caller that the open mode applies.
    if (!service) {
        GuardLaunch launch;
        launch.error = QStringLiteral(
                           "Служба, которая проводит тест, не установлена на этом компьютере "
                           "(нет учётной записи «%1»). Без неё тест не начать: позовите учителя.")
                           .arg(setup.account);
        return launch;
    }
    return ConnectGuard(setup.socket, *service);
}

}  // namespace velumar
