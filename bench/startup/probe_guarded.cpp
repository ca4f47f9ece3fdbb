// The pupil's program in the guarded mode up to its first painted test list:
// the helper (without a group here) is started and asked for the list first.
#include "painted.h"
#include "pupilroad.h"
#include "testchooser.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[])
{
    // Started before the QApplication, as the program starts it.
    velumar::GuardLaunch guard = velumar::LaunchGuard(
        QStringLiteral(VELUMAR_GUARD_PROGRAM), {QStringLiteral("--folder"), QDir::currentPath()});
    QApplication app(argc, argv);
    ReportFirstPaint report;
    velumar::PupilRoad road;
    road.UseGuard(std::move(guard));
    road.ShowChooser();
    road.chooser()->installEventFilter(&report);
    return app.exec();
}
