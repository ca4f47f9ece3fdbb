// Велумар: shows the test list and runs until the results window ends it.
#include "forms.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Велумар"));
    QApplication::setApplicationVersion(QStringLiteral("2.0"));

    // Russian texts for the standard parts of the boxes (the input box's edit menu).
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    Forms forms;
    forms.ShowForm1();
    return app.exec();
}
