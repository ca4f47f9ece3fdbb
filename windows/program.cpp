#include "program.h"

#include "version.h"

#include <QApplication>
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
    if (guard)
        road_.UseGuard(std::move(*guard));
    road_.ShowChooser();
}

}  // namespace velumar
