#include "elide.h"

#include <QFontMetricsF>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>

namespace velumar::toolkit {

QString ElidedLines(const QString& text, const QFont& font, QPaintDevice* device, const QRectF& box,
                    bool oneLine)
{
    const QFontMetricsF metrics(font, device);
    const int lines =
        oneLine ? 1 : std::max(1, static_cast<int>(box.height() / metrics.lineSpacing()));
    // As the painter breaks a word-wrapped text, line by line.
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(oneLine ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        QString part = text.mid(line.textStart(), i + 1 < lines ? line.textLength() : -1);
        if (i + 1 == lines) {
            part.replace(u'\n', u' ');
            // Always ends in the ellipsis: even a rest that would fit is not the whole.
            part = metrics.elidedText(part.simplified() + u'…', Qt::ElideRight, box.width() - 1);
        }
        shown << part.trimmed();
    }
    layout.endLayout();
    return shown.join(u'\n');
}

}  // namespace velumar::toolkit
