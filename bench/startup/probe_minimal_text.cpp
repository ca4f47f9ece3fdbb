// A fairer floor: the empty window with one line of text, so that it pays
// for the font set-up that every window with text pays for.
#include "painted.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ReportFirstPaint report;
    QLabel window(QStringLiteral("Выберите тест"));
    window.resize(494, 191);
    window.installEventFilter(&report);
    window.show();
    return app.exec();
}
