#include "program.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>

Program::Program()
{
    QApplication::setApplicationName(QStringLiteral("Велумар"));
    QApplication::setApplicationVersion(QStringLiteral("2.0"));
    // Russian texts for the standard parts of the boxes (the input box's edit menu).
    if (qtTexts_.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts_);
    forms_.ShowForm1();
}
