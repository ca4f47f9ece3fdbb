// The floor: a Qt Widgets program that paints one empty window.
#include "painted.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ReportFirstPaint report;
    QWidget window;
    window.resize(494, 191);
    window.installEventFilter(&report);
    window.show();
    return app.exec();
}
