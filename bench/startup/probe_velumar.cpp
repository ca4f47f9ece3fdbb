// The pupil's program up to its first painted test list.
#include "painted.h"
#include "program.h"
#include "testchooser.h"
#include "toolkit/fontconfigahead.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    velumar::toolkit::FontConfigAhead fonts;
    QApplication app(argc, argv);
    fonts.Wait();
    ReportFirstPaint report;
    velumar::Program program;
    program.road().chooser()->installEventFilter(&report);
    return app.exec();
}
