/*
 * Turns a list of questions into one HTML string and prints that string to a PDF. WritePrintout
 * calls PrintoutHtml first, then opens the target file and lets QTextDocument lay the HTML out
 * onto a PDF writer. One flag, withAnswers, chooses between the pupil's sheet and the teacher's
 * copy.
 */
#include "printout.h"

#include "russian.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

namespace editor {

// Title, questions and answers are escaped before they join the markup, so a question about "a <
// b" prints as typed instead of being read as a tag.
QString PrintoutHtml(const std::vector<velumar::Question>& questions, const QString& title,
                     bool withAnswers)
{
    QString html = QStringLiteral("<h2>%1</h2>").arg(title.toHtmlEscaped());
    if (!withAnswers) {
        html += QStringLiteral(
            "<p>Фамилия, имя: ________________________________ &nbsp; Класс: ______</p>"
            "<p><i>Обведите номер верного ответа.</i></p>");
    }
    // Gathered for every question in the same pass, but written out only in the teacher's copy.
    QStringList key;
    for (size_t k = 0; k < questions.size(); ++k) {
        const velumar::Question& q = questions[k];
        // A right answer outside 1 to 4 marks no row and appears in the key as "нет".
        const bool usable = q.rightAnswer >= 1 && q.rightAnswer <= 4;
        html += QStringLiteral("<p style=\"margin-top:10px\"><b>%1.</b> %2</p><table>")
                    .arg(k + 1)
                    .arg(q.text.toHtmlEscaped());
        for (int a = 0; a < 4; ++a) {
            // The loop counts from 0 and rightAnswer from 1, hence a + 1: for rightAnswer 2 the
            // row with a = 1 is marked.
            const bool right = withAnswers && usable && a + 1 == q.rightAnswer;
            const QString answer = q.answers[static_cast<size_t>(a)].toHtmlEscaped();
            // The answer goes in last, so a "%1" typed by the teacher is not taken for a
            // placeholder by a later arg call.
            html += QStringLiteral("<tr><td width=\"30\">%1</td><td>%2)</td><td>%3</td></tr>")
                        .arg(right ? QStringLiteral("<b>✔</b>") : QString())
                        .arg(a + 1)
                        .arg(right ? QStringLiteral("<b>%1</b>").arg(answer) : answer);
        }
        html += QStringLiteral("</table>");
        key.append(QStringLiteral("%1 — %2").arg(k + 1).arg(usable ? QString::number(q.rightAnswer)
                                                                   : QStringLiteral("нет")));
    }
    if (withAnswers && !questions.empty()) {
        // Right answers 2, none and 4 give "1 — 2; 2 — нет; 3 — 4".
        html += QStringLiteral("<h3>Ключ</h3><p>%1</p>").arg(key.join(QStringLiteral("; ")));
    }
    return html;
}

QString WritePrintout(const std::vector<velumar::Question>& questions, const QString& title,
                      bool withAnswers, const QString& path)
{
    const QString html = PrintoutHtml(questions, title, withAnswers);

    // Opened here rather than by the PDF writer, so that errorString can supply the reason for a
    // failure. Declared before the writer, it also outlives it.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QStringLiteral("Не удалось записать %1: %2.")
            .arg(velumar::Quoted(path), file.errorString());
    }
    QPdfWriter pdf(&file);
    pdf.setTitle(title);
    pdf.setCreator(QStringLiteral("Велумар: редактор тестов"));
    // Margins of 15 mm leave 180 by 267 mm of the A4 sheet for text.
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    pdf.setResolution(300);
    QTextDocument doc;
    QFont font = doc.defaultFont();
    font.setPointSize(11);
    doc.setDefaultFont(font);
    doc.setHtml(html);
    doc.setPageSize(pdf.pageLayout().paintRectPixels(pdf.resolution()).size());
    doc.print(&pdf);
    // Closing flushes what is still buffered, so the error is checked only afterwards; a failure
    // of that last write would not show earlier.
    file.close();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("Не удалось записать %1: %2.")
            .arg(velumar::Quoted(path), file.errorString());
    return {};
}

}  // namespace editor
