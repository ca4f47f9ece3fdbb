/*
 * Turns the argument list into an Invocation and holds the texts for help and for a wrong call.
 * ParseArguments gathers options and file names in one pass and settles which of them wins only
 * afterwards. Nothing is printed here: a misuse comes back as an Invocation carrying its error
 * line.
 */
#include "commandline.h"

#include "convert.h"
#include "russian.h"

namespace editor {

namespace {

Invocation Misuse(const QString& why)
{
    Invocation inv;
    inv.mode = Invocation::Mode::Misuse;
    inv.error = QStringLiteral("velumar-editor: ") + why + u'\n';
    return inv;
}

}  // namespace

QString UsageLine()
{
    return QStringLiteral(
        "Как вызывать: velumar-editor [ФАЙЛ_ТЕСТА] | velumar-editor --convert [--utf8] "
        "[--answers] ИСТОЧНИК КУДА | velumar-editor --help | velumar-editor --version\n");
}

QString HelpText()
{
    return QStringLiteral(
               "Использование: velumar-editor [ФАЙЛ_ТЕСТА]\n"
               "Редактор тестов: открывает окно с тестом (без имени — с новым тестом).\n"
               "\n"
               "  --help     эта справка\n"
               "  --version  версия программы\n"
               "\n") +
           ConvertUsage();
}

Invocation ParseArguments(const QStringList& arguments)
{
    // Converting takes the rest of the line as its own.
    if (!arguments.isEmpty() && arguments[0] == u"--convert") {
        // What follows is passed on unparsed, so "--convert --help" is still a conversion and
        // RunConvert judges the "--help".
        Invocation inv;
        inv.mode = Invocation::Mode::Convert;
        inv.convert = arguments.mid(1);
        return inv;
    }
    Invocation inv;
    bool help = false, version = false, optionsDone = false;
    QStringList files;
    for (const QString& a : arguments) {
        // A lone "-" is taken as a file name, and so is everything after "--": "-- -x" names the
        // file "-x".
        if (optionsDone || a == u"-" || !a.startsWith(u'-'))
            files << a;
        else if (a == u"--")
            optionsDone = true;
        else if (a == u"--help" || a == u"-h")
            help = true;
        else if (a == u"--version")
            version = true;
        else if (a == u"--convert")
            return Misuse(QStringLiteral("--convert ставится первым, перед именами файлов"));
        else
            return Misuse(QStringLiteral("неизвестный ключ %1").arg(velumar::Quoted(a)));
    }
    // Help wins over version, and both over the files, so "--help a b" is no misuse. An unknown
    // option has already returned from the loop and beats them all.
    if (help) {
        inv.mode = Invocation::Mode::Help;
    } else if (version) {
        inv.mode = Invocation::Mode::Version;
    } else if (files.size() > 1) {
        return Misuse(
            QStringLiteral("окно открывает один файл теста, а названо %1").arg(files.size()));
    } else if (!files.isEmpty()) {
        inv.file = files[0];
    }
    // With no option and no file the defaults stand: Window mode and an empty file name.
    return inv;
}

}  // namespace editor
