// Велумар: shows the test list and runs until the results window ends it.
#include "program.h"

#include <QApplication>
#include <QList>
#include <QPair>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kNoDisplay[] =
    "velumar: не удалось открыть экран: программе нужен графический сеанс "
    "(запустите её на рабочем столе, а не в текстовой консоли или по ssh без -X)\n";

// Qt's own words for a display it cannot open end in an abort with advice to
// reinstall; while the application starts, its messages are held back and a
// fatal one becomes the line above.
bool starting = true;
QtMessageHandler qtHandler = nullptr;
QList<QPair<QtMsgType, QString>> held;

void HoldWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg && starting) {
        std::fputs(kNoDisplay, stderr);
        std::_Exit(1);
    }
    if (starting)
        held.append({type, text});
    else if (qtHandler)
        qtHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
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
    // Decided by how the computer is set up, never by anything the pupil
    // passes; the helper starts while the window system does.
    std::optional<velumar::GuardLaunch> guard = velumar::LaunchGuardIfInForce();
    qtHandler = qInstallMessageHandler(HoldWhileStarting);
    QApplication app(argc, argv);
    starting = false;
    for (const auto& [type, text] : std::as_const(held))
        HoldWhileStarting(type, QMessageLogContext(), text);
    held.clear();

    velumar::Program program(std::move(guard));
    return app.exec();
}
