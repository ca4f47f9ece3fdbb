// velumar-editor: the teacher writes and checks tests, and brings questions
// in from other formats and out to them.
#include "commandline.h"
#include "convert.h"
#include "editorwindow.h"
#include "nodisplay.h"
#include "printout.h"
#include "publish.h"
#include "version.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

#ifndef VELUMAR_CLASSROOM_DIR
// Lets the program build when no folder is configured. The value must be a string literal, since
// QStringLiteral takes nothing else.
#define VELUMAR_CLASSROOM_DIR ""
#endif

namespace {

// The flush is part of the test: a full disk may show only when buffered bytes are really written,
// and callers turn false into a failing exit status.
bool Print(FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to) ==
               static_cast<size_t>(bytes.size()) &&
           std::fflush(to) == 0;
}

// Call it after the application object exists, as Qt needs one to install a translator. Qt does
// not take ownership, so the translator must stay alive as long as its texts are used. If the file
// is not found, the texts stay untranslated.
void UseRussianTexts(QTranslator* qtTexts)
{
    // Qt's own texts (standard dialogs) in Russian.
    if (qtTexts->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    // Parsed before any QApplication is made, so help, version and misuse work without a display.
    const editor::Invocation invocation = editor::ParseArguments(arguments);
    switch (invocation.mode) {
        case editor::Invocation::Mode::Help:
            return Print(stdout, editor::HelpText()) ? 0 : 1;
        case editor::Invocation::Mode::Version:
            return Print(stdout, QStringLiteral("velumar-editor ") + velumar::kVersion + u'\n') ? 0
                                                                                                : 1;
        case editor::Invocation::Mode::Misuse:
            // Whether this could be printed does not matter: the status is 2 either way.
            Print(stderr, invocation.error + editor::UsageLine());
            return 2;
        case editor::Invocation::Mode::Convert: {
            // A PDF needs fonts, not a display.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            // QApplication keeps a reference to this count, so it must outlive the application;
            // hence a named variable declared first.
            int qtArgc = 1;  // the arguments are the teacher's files, none Qt's own
            // Nothing is kept in the runtime folder: no note of its absence.
            qInstallMessageHandler(velumar::DropRuntimeFolderNote);
            QApplication app(qtArgc, argv);
            QTranslator qtTexts;
            UseRussianTexts(&qtTexts);
            QString out, err;
            const int status =
                editor::RunConvert(invocation.convert, &out, &err, editor::WritePrintout);
            Print(stderr, err);
            // The conversion's own status counts only if its output was written in full.
            return Print(stdout, out) ? status : 1;
        }
        case editor::Invocation::Mode::Window:
            break;
    }
    // Asked before QApplication is made, because Qt aborts the process when it cannot open a
    // display.
    if (!velumar::DisplayNamed()) {
        Print(stderr, velumar::NoDisplayLine(QStringLiteral("velumar-editor")));
        return 1;
    }
    // Covers a display that is named but cannot be opened; it is in place only while the
    // application is constructed, then Qt's default handler returns.
    qInstallMessageHandler(velumar::SayNoDisplayOnFatal);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    qInstallMessageHandler(nullptr);
    QTranslator qtTexts;
    UseRussianTexts(&qtTexts);
    QApplication::setApplicationName(QStringLiteral("velumar-editor"));
    QApplication::setApplicationVersion(velumar::kVersion);
    QApplication::setApplicationDisplayName(QStringLiteral("Редактор тестов"));
    QApplication::setDesktopFileName(QStringLiteral("org.velumar.Velumar.Editor"));
    // Set before the window is built, so that locales created by default from here on are Russian.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    editor::EditorWindow window{QStringLiteral(VELUMAR_CLASSROOM_DIR), QDir::currentPath()};
    // The connection string is looked up at each publishing, not once at the start.
    window.SetPublisher([](const QString& name, const QByteArray& bytes) {
        return editor::PublishInLab(editor::LabConninfo(), name, bytes);
    });
    if (!invocation.file.isEmpty())
        window.OpenFile(invocation.file);
    window.show();
    return app.exec();
}
