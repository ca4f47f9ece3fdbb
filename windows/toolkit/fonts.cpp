#include "fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace velumar::toolkit {

namespace {

// The layouts' own face, or where it is missing the first installed stand-in,
// found once. Fonts name the installed face itself: a missing face, even one
// with a substitute, would have every new font sort the system's fallbacks.
const QString& Face()
{
    static const QString face = [] {
        const QString own = QStringLiteral("MS Sans Serif");
        // The plain list: asking for each face by name would run the system's
        // alias rules once a face.
        QStringList installed = QFontDatabase::families();
        for (QString& family : installed)
            family = family.section(QStringLiteral(" ["), 0, 0);  // "Face [Foundry]"
        const auto has = [&installed](const QString& family) {
            return installed.contains(family, Qt::CaseInsensitive);
        };
        if (has(own))
            return own;
        // Of the free faces with Cyrillic, the Arial-wide ones keep the texts
        // inside their boxes; DejaVu Sans (wider) is on every desktop.
        const QStringList standIns = {
            QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
            QStringLiteral("Liberation Sans"),      QStringLiteral("Arimo"),
            QStringLiteral("Nimbus Sans"),          QStringLiteral("DejaVu Sans")};
        for (const QString& family : standIns) {
            if (has(family))
                return family;
        }
        return own;  // the style hint picks a sans-serif face
    }();
    return face;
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
