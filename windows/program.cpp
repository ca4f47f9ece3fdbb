#include "program.h"

#include "guardmode.h"
#include "version.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace velumar {

Program::Program()
{
    QApplication::setApplicationName(kProgramName);
    QApplication::setApplicationVersion(kVersion);
    // Russian texts for the standard parts of the boxes (the input box's edit menu).
    if (qtTexts_.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts_);
    // Decided by how the computer is set up, never by the pupil.
    if (const GuardSetup guard = InstalledGuard(); GuardInForce(guard))
        road_.UseGuard(guard.program);
    road_.ShowChooser();
}

}  // namespace velumar
