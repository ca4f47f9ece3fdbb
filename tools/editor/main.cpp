// velumar-editor: the teacher writes and checks tests, and brings questions
// in from other formats and out to them.
#include "convert.h"
#include "editorwindow.h"
#include "printout.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

#ifndef VELUMAR_CLASSROOM_DIR
// With no folder given by the build, file dialogs for an unnamed test start in the home folder.
#define VELUMAR_CLASSROOM_DIR ""
#endif

// Converts, prints help or opens the window. The mode is read from raw argv because the platform
// plugin must be chosen before QApplication exists; the switch counts only as the first argument.
int main(int argc, char** argv)
{
    const bool convert = argc > 1 && QByteArrayView(argv[1]) == "--convert";
    const bool help =
        argc > 1 && (QByteArrayView(argv[1]) == "--help" || QByteArrayView(argv[1]) == "-h");
    // Converting and the help need no display, only fonts for a PDF.
    if ((convert || help) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTranslator qtTexts;  // Qt's own texts (standard dialogs) in Russian
    if (qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    // QApplication has taken its own options out by now. The program name goes here and
    // "--convert" goes below, so "--convert a b" passes a and b on.
    QStringList args = QApplication::arguments().mid(1);
    if (convert) {
        QString out, err;
        const int status = editor::RunConvert(args.mid(1), &out, &err, editor::WritePrintout);
        const QByteArray o = out.toUtf8(), e = err.toUtf8();
        std::fwrite(o.constData(), 1, static_cast<size_t>(o.size()), stdout);
        std::fwrite(e.constData(), 1, static_cast<size_t>(e.size()), stderr);
        // Output is buffered, so a full disk may show up only at the flush; then the exit status
        // becomes 1 even if the conversion went well.
        return std::fflush(stdout) == 0 ? status : 1;
    }
    if (help) {
        const QByteArray o = (QStringLiteral("Использование: velumar-editor [ФАЙЛ_ТЕСТА]\n") +
                              editor::ConvertUsage())
                                 .toUtf8();
        std::fwrite(o.constData(), 1, static_cast<size_t>(o.size()), stdout);
        return 0;
    }
    QApplication::setApplicationName(QStringLiteral("velumar-editor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Редактор тестов"));
    QApplication::setDesktopFileName(QStringLiteral("org.velumar.Velumar.Editor"));
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    editor::EditorWindow window{QStringLiteral(VELUMAR_CLASSROOM_DIR)};
    // Only the first file is opened. If that fails, the blank test made by the constructor stays
    // in the window.
    if (!args.isEmpty())
        window.OpenFile(args[0]);
    window.show();
    return app.exec();
}
