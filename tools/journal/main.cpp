// velumar-journal: the teacher's window, or an export when asked on the command line.
#include "commandline.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (velumar::journal::WantsExport(arguments)) {
        QCoreApplication app(argc, argv);  // no display needed
        return velumar::journal::RunExport(QCoreApplication::arguments());
    }
    return 2;
}
