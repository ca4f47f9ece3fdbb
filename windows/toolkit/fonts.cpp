#include "fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace velumar::toolkit {

namespace {

// The layouts' own face. Where it is missing, the first installed stand-in is
// made its substitute, found once: otherwise every new font would search the
// system's fallbacks for the missing face again.
const QString& Face()
{
    static const QString own = [] {
        const QString name = QStringLiteral("MS Sans Serif");
        // The plain list: asking for each face by name would run the system's
        // alias rules once a face.
        QStringList installed = QFontDatabase::families();
        for (QString& family : installed)
            family = family.section(QStringLiteral(" ["), 0, 0);  // "Face [Foundry]"
        const auto has = [&installed](const QString& family) {
            return installed.contains(family, Qt::CaseInsensitive);
        };
        if (has(name))
            return name;
        // Of the free faces with Cyrillic, the Arial-wide ones keep the texts
        // inside their boxes; DejaVu Sans (wider) is on every desktop.
        const QStringList standIns = {
            QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
            QStringLiteral("Liberation Sans"),      QStringLiteral("Arimo"),
            QStringLiteral("Nimbus Sans"),          QStringLiteral("DejaVu Sans")};
        for (const QString& family : standIns) {
            if (has(family)) {
                QFont::insertSubstitution(name, family);
                break;
            }
        }
        return name;
    }();
    return own;
}

}  // namespace

QFont Font(double points, bool bold, bool underline)
{
    QFont font;
    font.setFamily(Face());
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QFont DefaultFont()
{
    return Font(8);
}

}  // namespace velumar::toolkit
