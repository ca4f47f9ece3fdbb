// velumar-check: the teacher runs it over test files before a lesson.
#include "checker.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QFile::decodeName(argv[i]));
    QString out, err;
    const int status = check::Run(args, &out, &err);
    const QByteArray o = out.toUtf8(), e = err.toUtf8();
    std::fwrite(o.constData(), 1, static_cast<size_t>(o.size()), stdout);
    std::fwrite(e.constData(), 1, static_cast<size_t>(e.size()), stderr);
    return std::fflush(stdout) == 0 ? status : 1;
}
