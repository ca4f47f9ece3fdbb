#include "program.h"

#include "localsession.h"
#include "version.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>

namespace velumar {

Program::Program(std::optional<GuardLaunch> guard)
{
    QApplication::setApplicationName(kProgramName);
    QApplication::setApplicationVersion(kVersion);
    // Russian texts for the standard parts of the boxes (the input box's edit menu).
    if (qtTexts_.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts_);
    // The mode comes from how the computer is set up: the service's session,
    // or the test run here over the folder the program was started in.
    if (guard) {
        road_.UseSession(GuardedSession(std::move(*guard)));
    } else {
        road_.SetSessionMaker([](const Clock& clock, Random& random) {
            return LocalSession::InFolder(QDir::currentPath(), clock, random);
        });
    }
    road_.ShowChooser();
}

}  // namespace velumar
