/*
 * Filters for Qt's messages while an application object is being made, and the check for a
 * display. A message enters SayNoDisplayOnFatal, which ends the process on a fatal one and hands
 * what it does not drop to DropRuntimeFolderNote, where it is printed to stderr.
 */
#include "nodisplay.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velumar {

QString NoDisplayLine(const QString& program)
{
    return program + QStringLiteral(
                         ": не удалось открыть экран: программе нужен графический сеанс "
                         "(запустите её на рабочем столе, а не в текстовой консоли или по ssh "
                         "без -X)\n");
}

bool DisplayNamed()
{
    // A variable set to nothing counts as unset: with DISPLAY="" and the other two missing the
    // answer is false.
    const auto set = [](const char* name) { return !qEnvironmentVariableIsEmpty(name); };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void SayNoDisplayOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs(NoDisplayLine(qAppName()).toUtf8().constData(), stderr);
        // Returning would let Qt abort. _Exit also skips static destructors and atexit handlers,
        // which could touch a half-made application.
        std::_Exit(1);
    }
    // The category may be null, hence the first test. Seven characters are compared, so
    // "qt.qpa.xcb" matches.
    if (context.category && std::strncmp(context.category, "qt.qpa.", 7) == 0)
        return;
    DropRuntimeFolderNote(type, context, text);
}

void DropRuntimeFolderNote(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg &&
        text.startsWith(QLatin1StringView("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

}  // namespace velumar
