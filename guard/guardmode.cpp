#include "guardmode.h"

#include "guardpaths.h"
#include "remotesession.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace velumar {

GuardSetup InstalledGuard()
{
    return {kGuardedFolder, kGuardProgram};
}

bool GuardInForce(const GuardSetup& setup)
{
    const QByteArray folder = QFile::encodeName(setup.folder);
    const QByteArray program = QFile::encodeName(setup.program);
    struct stat st {};
    if (folder.isEmpty() || ::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // A teacher in the group, or root, reads the folder and works in the open mode.
    if (::access(folder.constData(), R_OK | X_OK) == 0)
        return false;
    return ::stat(program.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(program.constData(), X_OK) == 0;
}

GuardLaunch::GuardLaunch() = default;
GuardLaunch::GuardLaunch(GuardLaunch&&) noexcept = default;
GuardLaunch& GuardLaunch::operator=(GuardLaunch&&) noexcept = default;
GuardLaunch::~GuardLaunch() = default;

GuardLaunch LaunchGuard(const QString& program, const QStringList& args)
{
    GuardLaunch launch;
    launch.session = RemoteSession::Launch(program, args, &launch.error);
    return launch;
}

std::optional<GuardLaunch> LaunchGuardIfInForce(const GuardSetup& setup)
{
    if (!GuardInForce(setup))
        return std::nullopt;
    return LaunchGuard(setup.program);
}

}  // namespace velumar
