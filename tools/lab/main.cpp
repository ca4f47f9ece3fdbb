// velumar-lab: the lab's set-up on the server and the PCs, and its status.
#include "labtool.h"
#include "version.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

// Gathers the arguments, answers a help or version request itself or passes the whole list to
// labtool::Run, then writes both texts as UTF-8 and returns the status.
int main(int argc, char** argv)
{
    // QCoreApplication keeps a reference to this count, so it must outlive app.
    int qtArgc = 1;  // every argument is the command's, none Qt's own
    QCoreApplication app(qtArgc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QFile::decodeName(argv[i]));
    QString out, err;
    int status = 0;
    bool asked = false;
    for (const QString& a : args) {
        // Whatever follows "--" is plain data: "-- --help" reaches Run, with the "--" still in the
        // list.
        if (a == QStringLiteral("--"))
            break;
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            out = labtool::Usage();
            asked = true;
            break;
        }
        if (a == QStringLiteral("--version")) {
            out = QStringLiteral("velumar-lab ") + velumar::kVersion + u'\n';
            asked = true;
            break;
        }
    }
    if (!asked)
        status = labtool::Run(args, &out, &err);
    const QByteArray o = out.toUtf8(), e = err.toUtf8();
    std::fwrite(o.constData(), 1, static_cast<size_t>(o.size()), stdout);
    std::fwrite(e.constData(), 1, static_cast<size_t>(e.size()), stderr);
    // A failed flush, such as on a full disk, turns even status 0 into 1.
    return std::fflush(stdout) == 0 ? status : 1;
}
