// velumar-journal: the teacher's window, or an export when asked on the command line.
#include "commandline.h"
#include "journalwindow.h"
#include "labsource.h"
#include "nodisplay.h"
#include "version.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

namespace {

// The text goes out as UTF-8 whatever the locale. Nothing is flushed here: for help and version
// the caller's fflush reports a failed write, and that becomes exit code 1.
void Print(FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
}

}  // namespace

int main(int argc, char* argv[])
{
    using velumar::journal::Invocation;
    QStringList arguments;
    // Starts at 1 because argv[0] is the program's own name. decodeName turns the raw bytes into
    // the form QFile expects for file names.
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    // Parsed before any application object exists, since the mode decides whether a
    // QCoreApplication, a QApplication or neither is built.
    const Invocation invocation = velumar::journal::ParseArguments(arguments);
    switch (invocation.mode) {
        case Invocation::Mode::Help:
            Print(stdout, velumar::journal::HelpText());
            return std::fflush(stdout) == 0 ? 0 : 1;
        case Invocation::Mode::Version:
            Print(stdout, QStringLiteral("velumar-journal ") + velumar::kVersion + u'\n');
            return std::fflush(stdout) == 0 ? 0 : 1;
        case Invocation::Mode::Misuse:
            Print(stderr, invocation.error + velumar::journal::UsageLine());
            return 2;
        case Invocation::Mode::Export: {
            QCoreApplication app(argc, argv);  // no display needed
            if (invocation.lab) {
                // Declared after `app`, so it is destroyed first, once RunExport has returned its
                // exit code.
                velumar::journal::LabSource lab(velumar::journal::LabConninfo(invocation));
                return velumar::journal::RunExport(invocation, lab);
            }
            return velumar::journal::RunExport(invocation);
        }
        case Invocation::Mode::Window:
            break;
    }
    // Has to come before QApplication, whose constructor aborts the process when it cannot open a
    // display; here the user gets a line on stderr and exit code 1.
    if (!velumar::DisplayNamed()) {
        Print(stderr, velumar::NoDisplayLine(QStringLiteral("velumar-journal")));
        return 1;
    }
    // Installed for the constructor alone, the step that can still die on a display that is named
    // but does not open; nullptr then restores Qt's default handler.
    qInstallMessageHandler(velumar::SayNoDisplayOnFatal);
    QApplication app(argc, argv);
    qInstallMessageHandler(nullptr);
    // installTranslator takes no ownership, so the object must live as long as the event loop
    // runs.
    QTranslator qtTexts;  // Qt's own texts (standard dialogs) in Russian
    if (qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    QApplication::setApplicationName(QStringLiteral("velumar-journal"));
    QApplication::setApplicationVersion(velumar::kVersion);
    QApplication::setApplicationDisplayName(QStringLiteral("Журнал результатов"));
    QApplication::setDesktopFileName(QStringLiteral("org.velumar.Velumar.Journal"));
    // Set before the window is built, because a default-constructed QLocale takes the default in
    // force at that moment.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    velumar::journal::JournalWindow window;
    // A teacher whose admin named the lab (VELUMAR_LAB_DB) meets it from the
    // menu entry too, with no folder given.
    if (invocation.lab ||
        (invocation.folders.isEmpty() && !qEnvironmentVariableIsEmpty("VELUMAR_LAB_DB")))
        window.OpenSource(std::make_unique<velumar::journal::LabSource>(
            velumar::journal::LabConninfo(invocation)));
    else
        window.OpenFolders(velumar::journal::JournalWindow::StartFolders(invocation.folders));
    window.show();
    return app.exec();
}
