// Велумар: shows the test list and runs until the results window ends it.
#include "program.h"
#include "toolkit/fontconfigahead.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kNoDisplay[] =
    "velumar: не удалось открыть экран: программе нужен графический сеанс "
    "(запустите её на рабочем столе, а не в текстовой консоли или по ssh без -X)\n";

// Qt's own words for a display it cannot open end in an abort with advice to
// reinstall. While the application starts, a fatal message becomes the line
// above, and the platform plugin's warnings that lead up to it are dropped;
// every other message goes out as Qt would print it.
void WhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplay, stderr);
        std::_Exit(1);
    }
    if (context.category && std::strncmp(context.category, "qt.qpa.", 7) == 0)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

bool DisplayNamed()
{
    const auto set = [](const char* name) { return !qEnvironmentVariableIsEmpty(name); };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!DisplayNamed()) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }
    // The font configuration is read, and the helper of the guarded mode
    // starts, while the window system does. The mode is decided by how the
    // computer is set up, never by anything the pupil passes.
    velumar::toolkit::FontConfigAhead fonts;
    std::optional<velumar::GuardLaunch> guard = velumar::LaunchGuardIfInForce();
    qInstallMessageHandler(WhileStarting);
    QApplication app(argc, argv);
    qInstallMessageHandler(nullptr);
    fonts.Wait();

    velumar::Program program(std::move(guard));
    return app.exec();
}
