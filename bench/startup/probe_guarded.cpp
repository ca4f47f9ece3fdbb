// The pupil's program in the guarded mode up to its first painted test list:
// the same set-up as velumar, connected to the exam service that
// guarded.sh has started on the working folder (VELUMAR_PROBE_SOCKET).
#include "painted.h"
#include "program.h"
#include "testchooser.h"
#include "toolkit/fontconfigahead.h"

#include <QApplication>
#include <QFile>

#include <cstdlib>

#include <sys/stat.h>

int main(int argc, char* argv[])
{
    // Started before the QApplication, as the program starts them.
    velumar::toolkit::FontConfigAhead fonts;
    const char* socket = std::getenv("VELUMAR_PROBE_SOCKET");
    struct stat st {};
    if (socket == nullptr || ::stat(socket, &st) != 0)
        return 2;
    // The service runs as whoever owns its socket here; on a PC, as velumar.
    std::optional<velumar::GuardLaunch> guard =
        velumar::ConnectGuard(QFile::decodeName(socket), st.st_uid);
    QApplication app(argc, argv);
    fonts.Wait();
    ReportFirstPaint report;
    velumar::Program program(std::move(guard));
    program.road().chooser()->installEventFilter(&report);
    return app.exec();
}
