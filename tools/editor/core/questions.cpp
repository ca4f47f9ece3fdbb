/*
 * Builds questions from loose pieces, vets them before they enter a test or leave for another
 * format, and decodes text files from elsewhere. Both checks return the first reason found, in
 * Russian, or an empty string when the question passes. The export check looks for blanks and a
 * missing right answer, then ends with the import check.
 */
#include "questions.h"

#include "document.h"
#include "textcodec.h"

namespace editor {

velumar::Question MakeQuestion(const QString& text, const std::array<QString, 4>& answers,
                               int right)
{
    velumar::Question q;
    q.text = text;
    q.answers = answers;
    SetRightAnswer(&q, right);
    return q;
}

QString WhyNotATestQuestion(const velumar::Question& q)
{
    for (int p = 0; p < kPieces; ++p) {
        const QString t = PieceText(q, p);
        if (const qsizetype at = LineBreakAt(t); at >= 0) {
            return t[at] == u'\n' || t[at] == u'\r'
                       ? QStringLiteral(
                             "в тексте перенос строки, а в тесте у каждого текста "
                             "одна строка")
                       : QStringLiteral("в тексте невидимый управляющий символ");
        }
    }
    return {};
}

QString WhyNotExportable(const velumar::Question& q)
{
    if (q.text.trimmed().isEmpty())
        return QStringLiteral("текст вопроса пуст");
    for (int a = 0; a < 4; ++a) {
        if (q.answers[static_cast<size_t>(a)].trimmed().isEmpty())
            return QStringLiteral("ответ %1 пуст").arg(a + 1);
    }
    if (UsableRightAnswer(q) == 0)
        return QStringLiteral("не выбран верный ответ");
    return WhyNotATestQuestion(q);
}

QString DecodeText(const QByteArray& bytes)
{
    // The mark settles the encoding at once, and its three bytes are cut off so that they don't
    // become part of the first line.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return velumar::DecodeUtf8(QByteArrayView(bytes).sliced(3));
    // UTF-8 is tried first because it has strict rules, while nearly any bytes can be read as
    // Windows-1251.
    if (velumar::IsValidUtf8(bytes))
        return velumar::DecodeUtf8(bytes);
    return velumar::DecodeWindows1251(bytes);
}

QStringList SplitTextLines(const QString& text)
{
    QString t = text;
    // The pair goes before the lone \r, or one \r\n would count as two line ends.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    // A closing line end adds no line: "a\nb\n" gives two lines, and an empty text gives none.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace editor
