#include "aiken.h"

#include "russian.h"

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

// The key's line, in capitals as the format has it: "ANSWER: B".
bool IsAnswerLine(const QString& line, QString* rest)
{
    static const QRegularExpression re(QStringLiteral("^\\s*ANSWER:\\s*(.*?)\\s*$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return false;
    *rest = m.captured(1);
    return true;
}

// "answer: b" or "Answer :": meant as the key, yet other programs read it as
// the text of a new question and lose the one before; it is left out here too.
bool IsMiswrittenAnswerLine(const QString& line)
{
    static const QRegularExpression re(QStringLiteral("^\\s*answer\\s*:"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(line).hasMatch();
}

bool IsOptionLine(const QString& line, QString* letter, QString* text)
{
    // A capital Latin letter, "." or ")", the space after it may be left out.
    static const QRegularExpression re(QStringLiteral("^\\s*([A-Z])[.)][ \\t]?(.*?)\\s*$"),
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
    const auto refuse = [&](QString why) { out->refused.append({p.line, 0, std::move(why)}); };
    if (!p.fault.isEmpty())
        return refuse(p.fault);
    if (p.options.size() != 4)
        return refuse(
            QStringLiteral("вариантов ответа %1, а в тесте их ровно четыре").arg(p.options.size()));
    if (p.letters.join(QString()) != QStringLiteral("ABCD"))
        return refuse(QStringLiteral("варианты помечены не буквами A, B, C, D по порядку"));
    const QString& a = answer;
    if (a.size() != 1 || a[0] < u'A' || a[0] > u'D') {
        if (a.contains(u',') || a.contains(u' '))
            return refuse(QStringLiteral("верных ответов больше одного (ANSWER: %1)").arg(answer));
        return refuse(QStringLiteral("в строке ANSWER нет заглавной буквы от A до D"));
    }
    std::array<QString, 4> answers;
    for (int i = 0; i < 4; ++i) {
        if (p.options[i].isEmpty())
            return refuse(QStringLiteral("вариант %1 пуст").arg(p.letters[i]));
        answers[static_cast<size_t>(i)] = p.options[i];
    }
    velumar::Question q = MakeQuestion(p.text, answers, a[0].unicode() - u'A' + 1);
    if (const QString why = WhyNotATestQuestion(q); !why.isEmpty())
        return refuse(why);
    out->questions.push_back(std::move(q));
}

// A question line that reads as something else; the format has no escapes.
QString WhyNotAQuestionLine(const QString& line)
{
    static const QRegularExpression option(QStringLiteral("^[A-Z][.)]"));
    const QString text = line.trimmed();
    if (text.startsWith(QStringLiteral("ANSWER:")))
        return QStringLiteral(
            "текст вопроса начинается с «ANSWER:» — в Aiken это строка верного ответа");
    if (const QRegularExpressionMatch m = option.match(text); m.hasMatch())
        return QStringLiteral(
                   "текст вопроса начинается с %1 — в Aiken так начинается вариант "
                   "ответа")
            .arg(velumar::Quoted(m.captured()));
    return {};
}

QString WhyNotAiken(const velumar::Question& q)
{
    return WhyNotAQuestionLine(q.text);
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
            // A blank line ends a question only once it has its options, or
            // when it is left out anyway: the next question is not swallowed.
            if (open && (!p.options.isEmpty() || !p.fault.isEmpty())) {
                p.fault = p.fault.isEmpty() ? QStringLiteral("нет строки ANSWER после вариантов")
                                            : p.fault;
                Finish(p, QString(), &out);
                open = false;
            }
            continue;
        }
        if (!open) {
            p = Pending{};
            p.line = lineNo;
            p.text = line.trimmed();
            // A stray option (a fifth one, or one after the key) would
            // otherwise become the text of a question of its own.
            p.fault = WhyNotAQuestionLine(p.text);
            open = true;
            continue;
        }
        QString answer, letter, option;
        if (IsMiswrittenAnswerLine(line) && !IsAnswerLine(line, &answer)) {
            if (p.fault.isEmpty())
                p.fault = QStringLiteral(
                              "строка %1 %2 — слово ANSWER и двоеточие пишутся так: «ANSWER: B»")
                              .arg(lineNo)
                              .arg(velumar::Quoted(line.trimmed()));
            Finish(p, QString(), &out);
            open = false;
        } else if (IsAnswerLine(line, &answer)) {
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
        if (QString why = WhyNotExportable(q);
            !why.isEmpty() || !(why = WhyNotAiken(q)).isEmpty()) {
            out.refused.append({0, static_cast<int>(k) + 1, why});
            continue;
        }
        text += q.text.trimmed() + u'\n';
        for (int a = 0; a < 4; ++a)
            text += kLetters[a] + QStringLiteral(". ") +
                    q.answers[static_cast<size_t>(a)].trimmed() + u'\n';
        text += QStringLiteral("ANSWER: ") + kLetters[q.rightAnswer - 1] + QStringLiteral("\n\n");
    }
    out.bytes = text.toUtf8();
    return out;
}

}  // namespace editor
