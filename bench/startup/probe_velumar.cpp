// The pupil's program up to its first painted test list.
#include "form1.h"
#include "painted.h"
#include "program.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ReportFirstPaint report;
    Program program;
    program.forms().form1()->installEventFilter(&report);
    return app.exec();
}
