// The pupil's program in the guarded mode up to its first painted test list:
// the same set-up as velumar, with the helper (without a group here) serving
// the working folder.
#include "painted.h"
#include "program.h"
#include "testchooser.h"
#include "toolkit/fontconfigahead.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[])
{
    // Started before the QApplication, as the program starts them.
    velumar::toolkit::FontConfigAhead fonts;
    std::optional<velumar::GuardLaunch> guard = velumar::LaunchGuard(
        QStringLiteral(VELUMAR_GUARD_PROGRAM), {QStringLiteral("--folder"), QDir::currentPath()});
    QApplication app(argc, argv);
    fonts.Wait();
    ReportFirstPaint report;
    velumar::Program program(std::move(guard));
    program.road().chooser()->installEventFilter(&report);
    return app.exec();
}
