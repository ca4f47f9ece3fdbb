/*
 * Turns Aiken text into questions and back. ReadAiken goes through the lines with at most one
 * Pending question open, gathering its text, letters and options until an ANSWER line, a blank
 * line after the options or the end of the text closes it. Finish then either adds a question to
 * the result or records why it was refused, so one bad question does not stop the rest. WriteAiken
 * goes the other way and likewise skips what the format cannot hold.
 */
#include "aiken.h"

#include <QRegularExpression>

namespace editor {

namespace {

// letters and options grow together, so letters[i] is the mark that stood before options[i]. The
// line is where the question began, which is what a refusal points to.
struct Pending {
    int line = 0;
    QString text;
    QStringList letters;
    QStringList options;
    QString fault;  // the first reason to leave it out
};

bool IsAnswerLine(const QString& line, QString* rest)
{
    // The lazy group leaves trailing spaces to the last \s*, so " answer : b " yields "b". Nothing
    // after the colon still matches, with an empty rest, and Finish refuses it.
    static const QRegularExpression re(
        QStringLiteral("^\\s*ANSWER\\s*:\\s*(.*?)\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return false;
    *rest = m.captured(1);
    return true;
}

bool IsOptionLine(const QString& line, QString* letter, QString* text)
{
    // The mark must be followed by a space or by nothing: "A." is an option with empty text, while
    // "A.5" is not an option. Small letters match too, but Finish accepts only capitals, so such a
    // question is refused as wrongly marked.
    static const QRegularExpression re(QStringLiteral("^\\s*([A-Za-z])[.)](?:\\s+(.*?))?\\s*$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return false;
    *letter = m.captured(1);
    // Trimmed as the question is, Unicode spaces too (a no-break space from a word processor).
    *text = m.captured(2).trimmed();
    return true;
}

void Finish(Pending& p, const QString& answer, Imported* out)
{
    // Checks run from the general to the particular and the first that fails gives the one reason
    // reported. Callers that have no ANSWER line pass an empty answer and always set a fault
    // first, so they end at the next test.
    const auto refuse = [&](QString why) { out->refused.append({p.line, 0, std::move(why)}); };
    if (!p.fault.isEmpty())
        return refuse(p.fault);
    // The loop below indexes options and letters from 0 to 3 and relies on this count.
    if (p.options.size() != 4)
        return refuse(
            QStringLiteral("вариантов ответа %1, а в тесте их ровно четыре").arg(p.options.size()));
    if (p.letters.join(QString()) != QStringLiteral("ABCD"))
        return refuse(QStringLiteral("варианты помечены не буквами A, B, C, D по порядку"));
    const QString a = answer.toUpper();
    if (a.size() != 1 || a[0] < u'A' || a[0] > u'D') {
        // Only chooses the wording: "A, C" is reported as several right answers, "E" as no valid
        // letter. Both are refused.
        if (a.contains(u',') || a.contains(u' '))
            return refuse(QStringLiteral("верных ответов больше одного (ANSWER: %1)").arg(answer));
        return refuse(QStringLiteral("в строке ANSWER нет буквы от A до D"));
    }
    std::array<QString, 4> answers;
    for (int i = 0; i < 4; ++i) {
        if (p.options[i].isEmpty())
            return refuse(QStringLiteral("вариант %1 пуст").arg(p.letters[i]));
        answers[static_cast<size_t>(i)] = p.options[i];
    }
    // The letter becomes a 1-based number: "C" gives 2 + 1 = 3.
    velumar::Question q = MakeQuestion(p.text, answers, a[0].unicode() - u'A' + 1);
    if (const QString why = WhyNotATestQuestion(q); !why.isEmpty())
        return refuse(why);
    out->questions.push_back(std::move(q));
}

}  // namespace

Imported ReadAiken(const QString& text)
{
    Imported out;
    const QStringList lines = SplitTextLines(text);
    Pending p;
    bool open = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const int lineNo = static_cast<int>(i) + 1;
        if (line.trimmed().isEmpty()) {
            // A blank line ends a question only once it has its options.
            if (open && !p.options.isEmpty()) {
                p.fault = p.fault.isEmpty() ? QStringLiteral("нет строки ANSWER после вариантов")
                                            : p.fault;
                Finish(p, QString(), &out);
                open = false;
            }
            continue;
        }
        // With nothing open, a non-blank line becomes the question text whatever its form; options
        // and ANSWER are looked for only after it.
        if (!open) {
            p = Pending{};
            p.line = lineNo;
            p.text = line.trimmed();
            open = true;
            continue;
        }
        QString answer, letter, option;
        if (IsAnswerLine(line, &answer)) {
            if (p.options.isEmpty() && p.fault.isEmpty())
                p.fault = QStringLiteral("у вопроса нет вариантов ответа");
            Finish(p, answer, &out);
            open = false;
        } else if (IsOptionLine(line, &letter, &option)) {
            p.letters.append(letter);
            p.options.append(option);
        } else if (p.options.isEmpty()) {
            p.text += u' ' + line.trimmed();  // the question goes on on the next line
        } else if (p.fault.isEmpty()) {
            // The question stays open after a stray line, so its remaining options and ANSWER are
            // still taken as its own and do not start a new one. Later strays keep the first
            // reason.
            p.fault = QStringLiteral("строка %1 — не вариант ответа и не ANSWER").arg(lineNo);
        }
    }
    if (open) {
        p.fault = p.fault.isEmpty() ? QStringLiteral("файл кончается до строки ANSWER") : p.fault;
        Finish(p, QString(), &out);
    }
    return out;
}

Exported WriteAiken(const std::vector<velumar::Question>& questions)
{
    Exported out;
    QString text;
    static const QString kLetters = QStringLiteral("ABCD");
    for (size_t k = 0; k < questions.size(); ++k) {
        const velumar::Question& q = questions[k];
        if (const QString why = WhyNotExportable(q); !why.isEmpty()) {
            out.refused.append({0, static_cast<int>(k) + 1, why});
            continue;
        }
        text += q.text.trimmed() + u'\n';
        for (int a = 0; a < 4; ++a)
            text += kLetters[a] + QStringLiteral(". ") +
                    q.answers[static_cast<size_t>(a)].trimmed() + u'\n';
        // rightAnswer must be 1 to 4 here, as it indexes the four letters: 2 writes "ANSWER: B".
        // The empty line after it separates the questions.
        text += QStringLiteral("ANSWER: ") + kLetters[q.rightAnswer - 1] + QStringLiteral("\n\n");
    }
    out.bytes = text.toUtf8();
    return out;
}

}  // namespace editor
