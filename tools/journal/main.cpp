// velumar-journal: the teacher's window, or an export when asked on the command line.
#include "commandline.h"
#include "journalwindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QTranslator qtTexts;  // Qt's own texts (help, standard dialogs) in Russian
    auto russian = [&qtTexts] {
        if (qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&qtTexts);
    };
    if (velumar::journal::WantsExport(arguments)) {
        QCoreApplication app(argc, argv);  // no display needed
        russian();
        return velumar::journal::RunExport(QCoreApplication::arguments());
    }
    QApplication app(argc, argv);
    russian();
    QApplication::setApplicationName(QStringLiteral("velumar-journal"));
    QApplication::setApplicationDisplayName(QStringLiteral("Журнал результатов"));
    QApplication::setDesktopFileName(QStringLiteral("velumar-journal"));
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    velumar::journal::JournalWindow window;
    window.OpenFolders(
        velumar::journal::JournalWindow::StartFolders(QApplication::arguments().mid(1)));
    window.show();
    return app.exec();
}
