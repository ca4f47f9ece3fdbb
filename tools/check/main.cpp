// velumar-check: the teacher runs it over test files before a lesson, and
// over the class folder for the tests pupils left unfinished.
#include "checker.h"
#include "nodisplay.h"
#include "unfinished.h"
#include "version.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <initializer_list>

namespace {

// True when the options before any "--" hold one of `names`.
bool Asks(const QStringList& args, std::initializer_list<const char*> names)
{
    for (const QString& a : args) {
        if (a == QStringLiteral("--"))
            return false;
        for (const char* name : names)
            if (a == QLatin1StringView(name))
                return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    // Fonts measure the texts as the test window shows them; no window opens,
    // so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;  // the arguments are the teacher's files, none Qt's own
    qInstallMessageHandler(velumar::DropRuntimeFolderNote);
    QGuiApplication app(qtArgc, argv);
    qInstallMessageHandler(nullptr);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QFile::decodeName(argv[i]));
    QString out, err;
    int status = 0;
    if (Asks(args, {"--help", "-h"})) {
        out = check::Usage() + check::UnfinishedUsage();
    } else if (Asks(args, {"--version"})) {
        out = QStringLiteral("velumar-check ") + velumar::kVersion + u'\n';
    } else if (const std::optional<int> done = check::RunUnfinished(args, &out, &err)) {
        status = *done;
    } else {
        status = check::Run(args, &out, &err);
    }
    const QByteArray o = out.toUtf8(), e = err.toUtf8();
    std::fwrite(o.constData(), 1, static_cast<size_t>(o.size()), stdout);
    std::fwrite(e.constData(), 1, static_cast<size_t>(e.size()), stderr);
    return std::fflush(stdout) == 0 ? status : 1;
}
