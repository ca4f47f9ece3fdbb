// Велумар: shows the test list and runs until the results window ends it.
#include "nodisplay.h"
#include "program.h"
#include "toolkit/fontconfigahead.h"
#include "version.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kHelp[] =
    "Использование: velumar [--help | --version]\n"
    "Велумар — тесты с выбором ответа для класса. Программа показывает тесты папки\n"
    "класса (на компьютере с защищённой папкой класса — её, иначе текущей папки),\n"
    "ученик выбирает тест, вводит фамилию и отвечает на вопросы; оценка\n"
    "дописывается в журнал Itog.mp3 и Журнал.csv той же папки.\n"
    "\n"
    "  --help     эта справка\n"
    "  --version  версия программы\n"
    "\n"
    "Подробнее: man velumar; тесты проверяет velumar-check, результаты показывает\n"
    "velumar-journal.\n";

// --help and --version answer without a display; nothing else is read from
// the command line, so that a pupil cannot steer the program by it.
bool Answered(int argc, char* argv[], int* status)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        if (!help && std::strcmp(argv[i], "--version") != 0)
            continue;
        const QByteArray text =
            help ? QByteArray(kHelp)
                 : (QStringLiteral("velumar ") + velumar::kVersion + u'\n').toUtf8();
        *status =
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size()) &&
                    std::fflush(stdout) == 0
                ? 0
                : 1;
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (int status = 0; Answered(argc, argv, &status))
        return status;
    if (!velumar::DisplayNamed()) {
        std::fputs(velumar::NoDisplayLine(QStringLiteral("velumar")).toUtf8().constData(), stderr);
        return 1;
    }
    // The font configuration is read, and the helper of the guarded mode
    // starts, while the window system does. The mode is decided by how the
    // computer is set up, never by anything the pupil passes.
    velumar::toolkit::FontConfigAhead fonts;
    std::optional<velumar::GuardLaunch> guard = velumar::LaunchGuardIfInForce();
    qInstallMessageHandler(velumar::SayNoDisplayOnFatal);
    QApplication app(argc, argv);
    qInstallMessageHandler(nullptr);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velumar.Velumar"));
    fonts.Wait();

    velumar::Program program(std::move(guard));
    return app.exec();
}
