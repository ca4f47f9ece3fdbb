// Writes a made-up class folder for measuring and comparing the journal:
//   velumar_journal_school FOLDER RECORDS [SEED]
#include "journal_school.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool ok = args.size() == 3 || args.size() == 4;
    velumar::journal::school::Options options;
    if (ok)
        options.records = args[2].toInt(&ok);
    if (ok && args.size() == 4)
        options.seed = args[3].toULongLong(&ok);
    if (!ok || options.records < 0) {
        std::fputs("usage: velumar_journal_school FOLDER RECORDS [SEED]\n", stderr);
        return 2;
    }
    if (!velumar::journal::school::WriteClass(args[1], options)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
