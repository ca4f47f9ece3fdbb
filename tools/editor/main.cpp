// velumar-editor: the teacher writes and checks tests, and brings questions
// in from other formats and out to them.
#include "convert.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QFile::decodeName(argv[i]));
    QString out, err;
    int status = 2;
    if (!args.isEmpty() && args[0] == u"--convert") {
        QCoreApplication app(argc, argv);
        status = editor::RunConvert(args.mid(1), &out, &err, {});
    } else {
        err = editor::ConvertUsage();
    }
    const QByteArray o = out.toUtf8(), e = err.toUtf8();
    std::fwrite(o.constData(), 1, static_cast<size_t>(o.size()), stdout);
    std::fwrite(e.constData(), 1, static_cast<size_t>(e.size()), stderr);
    return std::fflush(stdout) == 0 ? status : 1;
}
