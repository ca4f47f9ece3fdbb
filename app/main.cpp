// Велумар: shows the test list and runs until the results window ends it.
#include "program.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    velumar::Program program;
    return app.exec();
}
