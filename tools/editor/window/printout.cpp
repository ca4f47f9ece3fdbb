/*
 * Turns questions into pieces of HTML and either joins them into one text or paints them onto the
 * pages of an A4 PDF. PrintoutParts serves both ways, so the two hold the same content. It makes a
 * heading, one part per question and, with the answers, a closing key; WritePrintout relies on
 * this division to choose its page breaks.
 */
#include "printout.h"

#include "russian.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <memory>

namespace editor {

namespace {

constexpr int kResolution = 300;  // dots per inch of the page
constexpr qreal kBodyPoints = 11;

QStringList PrintoutParts(const std::vector<velumar::Question>& questions, const QString& title,
                          bool withAnswers)
{
    QStringList parts;
    QString head = QStringLiteral("<h2>%1</h2>").arg(title.toHtmlEscaped());
    if (!withAnswers) {
        head += QStringLiteral(
            "<p>Фамилия, имя: ________________________________ &nbsp; Класс: ______</p>"
            "<p><i>Обведите номер верного ответа.</i></p>");
    }
    parts.append(head);
    QStringList key;
    for (size_t k = 0; k < questions.size(); ++k) {
        const velumar::Question& q = questions[k];
        // A number outside 1 to 4 marks no answer and appears in the key as «нет», so a key may
        // read «1 — 3; 2 — нет».
        const bool usable = q.rightAnswer >= 1 && q.rightAnswer <= 4;
        // The question's text goes in last, so a %1 typed in it is not taken for a place to fill.
        // It is escaped, so that its < and & print as written.
        QString html =
            QStringLiteral("<p><b>%1.</b> %2</p><table>").arg(k + 1).arg(q.text.toHtmlEscaped());
        for (int a = 0; a < 4; ++a) {
            const bool right = withAnswers && usable && a + 1 == q.rightAnswer;
            const QString answer = q.answers[static_cast<size_t>(a)].toHtmlEscaped();
            html += QStringLiteral("<tr><td width=\"30\">%1</td><td>%2)</td><td>%3</td></tr>")
                        .arg(right ? QStringLiteral("<b>✔</b>") : QString())
                        .arg(a + 1)
                        .arg(right ? QStringLiteral("<b>%1</b>").arg(answer) : answer);
        }
        parts.append(html + QStringLiteral("</table>"));
        key.append(QStringLiteral("%1 — %2").arg(k + 1).arg(usable ? QString::number(q.rightAnswer)
                                                                   : QStringLiteral("нет")));
    }
    if (withAnswers && !questions.empty())
        parts.append(QStringLiteral("<h3>Ключ</h3><p>%1</p>").arg(key.join(QStringLiteral("; "))));
    return parts;
}

}  // namespace

QString PrintoutHtml(const std::vector<velumar::Question>& questions, const QString& title,
                     bool withAnswers)
{
    return PrintoutParts(questions, title, withAnswers).join(QString());
}

QString WritePrintout(const std::vector<velumar::Question>& questions, const QString& title,
                      bool withAnswers, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // Both values go in with one call, so a percent sign in the path cannot swallow the error
        // text.
        return QStringLiteral("Не удалось записать %1: %2.")
            .arg(velumar::Quoted(path), file.errorString());
    }
    QPdfWriter pdf(&file);
    pdf.setTitle(title);
    pdf.setCreator(QStringLiteral("Велумар: редактор тестов"));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    pdf.setResolution(kResolution);
    // The area inside the margins, in dots at the same resolution the writer was given.
    const QSizeF page = pdf.pageLayout().paintRectPixels(kResolution).size();
    QPainter painter;
    if (!painter.begin(&pdf))
        return QStringLiteral("Не удалось записать %1.").arg(velumar::Quoted(path));

    // Each part is laid out for the page itself, so that its points are the
    // page's points, and goes whole onto a page: a question is never split.
    QFont font;
    font.setPointSizeF(kBodyPoints);
    // A point is 1/72 inch, so this is 300 * 11 / 72, about 45.8 dots.
    const qreal gap = kResolution * kBodyPoints / 72.0;  // a line's room between questions
    qreal y = 0;
    for (const QString& html : PrintoutParts(questions, title, withAnswers)) {
        QTextDocument part;
        // Set before the text is measured, so that font sizes are reckoned at the page's
        // resolution and not the screen's.
        part.documentLayout()->setPaintDevice(&pdf);
        part.setDefaultFont(font);
        part.setDocumentMargin(0);
        part.setTextWidth(page.width());
        part.setHtml(html);
        const qreal height = part.size().height();
        // A4 less its margins is about 3153 dots high: at y = 2900 a part of 400 would end at
        // 3300, so it starts a new page. At y = 0 no page is added, which would only leave a blank
        // one.
        if (y > 0 && y + height > page.height()) {
            pdf.newPage();
            y = 0;
        }
        painter.save();
        painter.translate(0, y);
        part.drawContents(&painter);
        painter.restore();
        y += height + gap;
    }
    // Ending the painter finishes the PDF and closing flushes the file, so the error is asked for
    // after both: a last write that fails shows only then.
    painter.end();
    file.close();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("Не удалось записать %1: %2.")
            .arg(velumar::Quoted(path), file.errorString());
    return {};
}

}  // namespace editor
