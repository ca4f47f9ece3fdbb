/*
 * Reads GIFT text into four-answer questions and writes such questions as GIFT. Reading first
 * replaces escaped characters with private-use marks, then cuts the text into chunks at blank
 * lines, then takes each chunk apart. Because the marks go in first, every later search for a
 * brace, = or ~ finds only real markup; Unprotect turns the marks back once the parts are known.
 * What does not fit a test is refused with a reason, numbered by line when reading and by question
 * when writing.
 */
#include "gift.h"

#include "russian.h"

#include <QRegularExpression>

namespace editor {

namespace {

// Marks an escaped character so that the parser skips it; undone at the end.
// Private-use characters never come from a teacher's text in practice, and a
// text holding one is refused rather than misread.
constexpr char16_t kEscapeBase = 0xE000;
// The position in this string is the mark: an escaped '=' is at 1 and becomes U+E001. The last two
// characters are a backslash and the letter n. The string must stay within the 16 marks that
// Protect checks for.
const QString kSpecials = QStringLiteral("~=#{}:\\n");

QString Protect(const QString& text, bool* privateUse)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() >= kEscapeBase && c.unicode() < kEscapeBase + 16)
            *privateUse = true;
        // Skipping both characters means that of two backslashes the second cannot escape what
        // follows. A backslash before any other character stays as it is.
        if (c == u'\\' && i + 1 < text.size() && kSpecials.contains(text[i + 1])) {
            out += QChar(static_cast<char16_t>(kEscapeBase + kSpecials.indexOf(text[i + 1])));
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QString Unprotect(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const int k = c.unicode() - kEscapeBase;
        // Mark 7 stands for the written \n and becomes a real line break; the final trim removes
        // such breaks at either edge.
        if (k >= 0 && k < kSpecials.size())
            out += kSpecials[k] == u'n' ? QChar(u'\n') : kSpecials[k];
        else
            out += c;
    }
    return out.trimmed();
}

// How a text says its markup, before the text itself.
const QRegularExpression& FormatMark()
{
    static const QRegularExpression mark(QStringLiteral("^\\[(html|moodle|plain|markdown)\\]"));
    return mark;
}

// An answer's weight in percent, before the answer itself.
const QRegularExpression& WeightMark()
{
    static const QRegularExpression mark(QStringLiteral("^%([^%]*)%"));
    return mark;
}

struct Chunk {
    int line = 0;
    QString text;
    bool privateUse = false;  // holds a character that the escapes' marks use
};

// Questions are separated by blank lines; a brace left open joins the next lines.
QList<Chunk> Chunks(const QStringList& lines)
{
    QList<Chunk> chunks;
    Chunk current;
    // Braces still open. Blank lines end a question only at depth 0.
    int depth = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        // A comment line is dropped even inside braces and does not end the question around it.
        if (trimmed.startsWith(QStringLiteral("//")))
            continue;
        if (depth == 0 && trimmed.startsWith(QStringLiteral("$CATEGORY:")))
            continue;
        if (trimmed.isEmpty() && depth == 0) {
            if (!current.text.isEmpty())
                chunks.append(current);
            current = Chunk{};
            continue;
        }
        // Protecting before counting keeps escaped braces out of the depth.
        const QString protectedLine = Protect(trimmed, &current.privateUse);
        if (current.text.isEmpty())
            current.line = static_cast<int>(i) + 1;
        else
            current.text += u' ';
        current.text += protectedLine;
        depth += static_cast<int>(protectedLine.count(u'{')) -
                 static_cast<int>(protectedLine.count(u'}'));
        // A stray closing brace would otherwise leave the depth at -1, and the blank lines after
        // it would no longer separate questions.
        depth = std::max(depth, 0);
    }
    if (!current.text.isEmpty())
        chunks.append(current);
    return chunks;
}

struct Choice {
    bool right = false;
    QString text;
    QString weight;  // as written between %...%, empty when none
};

// Returns the reason for refusing the chunk, or an empty string. *q may be filled in even when a
// reason comes back, so the caller must go by the reason.
QString ReadChunk(const QString& chunk, velumar::Question* q)
{
    QString t = chunk;
    if (t.startsWith(QStringLiteral("::"))) {
        const qsizetype end = t.indexOf(QStringLiteral("::"), 2);
        if (end < 0)
            return QStringLiteral("название вопроса (::…::) не закрыто");
        // The title is dropped, as a test question has no place for it.
        t = t.mid(end + 2).trimmed();
    }
    // The pattern is anchored, so one mark at most is removed; WriteGift relies on this.
    t.remove(FormatMark());
    const qsizetype open = t.indexOf(u'{');
    if (open < 0)
        return QStringLiteral("нет вариантов ответа в фигурных скобках: это описание, а не вопрос");
    const qsizetype close = t.indexOf(u'}', open);
    if (close < 0)
        return QStringLiteral("фигурная скобка не закрыта");
    if (t.indexOf(u'{', close) >= 0)
        return QStringLiteral("в вопросе больше одного набора ответов");
    const QString before = t.left(open).trimmed();
    const QString after = t.mid(close + 1).trimmed();
    const QString block = t.mid(open + 1, close - open - 1).trimmed();
    if (block.isEmpty())
        return QStringLiteral("это вопрос-эссе, без вариантов ответа");
    if (block.startsWith(u'#'))
        return QStringLiteral("это числовой вопрос, а не выбор из вариантов");
    static const QRegularExpression truth(QStringLiteral("^(T|F|TRUE|FALSE)(\\s*#.*)?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (truth.match(block).hasMatch())
        return QStringLiteral("это вопрос «верно/неверно», а в тесте четыре ответа");
    // This also guarantees that the first character below opens a choice, so choices.last() is
    // never called on an empty list.
    if (!block.startsWith(u'=') && !block.startsWith(u'~'))
        return QStringLiteral("ответы не начинаются с = или ~");

    QList<Choice> choices;
    // "->" means matching only in a set without ~; beside wrong answers it is ordinary text.
    const bool anyWrong = block.contains(u'~');
    for (qsizetype i = 0; i < block.size(); ++i) {
        const QChar c = block[i];
        if (c == u'=' || c == u'~') {
            choices.append({c == u'=', QString(), QString()});
            continue;
        }
        choices.last().text += c;
    }
    int right = 0, rights = 0;
    std::array<QString, 4> answers;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        Choice& ch = choices[i];
        if (!anyWrong && ch.text.contains(QStringLiteral("->")))
            return QStringLiteral("это вопрос на соответствие, а не выбор из вариантов");
        // Feedback after the first unescaped # is cut off.
        ch.text = ch.text.left(ch.text.indexOf(u'#') < 0 ? ch.text.size() : ch.text.indexOf(u'#'))
                      .trimmed();
        // The weight comes first, the spaces before it do not count.
        if (const QRegularExpressionMatch m = WeightMark().match(ch.text); m.hasMatch()) {
            ch.weight = m.captured(1);
            ch.text = ch.text.mid(m.capturedLength());
            bool number = false;
            const double w = ch.weight.toDouble(&number);
            if (!number)
                return QStringLiteral("вес ответа «%%1%» — не число").arg(ch.weight);
            // "~%100%Париж" counts as right although it is marked with ~. A ~ answer weighing zero
            // or less stays wrong, and anything between 0 and 100 is refused.
            if (w >= 100)
                ch.right = true;
            else if (w > 0)
                return QStringLiteral(
                           "у ответа частичный вес %1%: в тесте ответ либо верный, "
                           "либо нет")
                    .arg(ch.weight);
        }
        ch.text.remove(FormatMark());
        if (ch.right) {
            ++rights;
            // This holds the last right answer found, and is used only once the checks below have
            // left exactly one.
            right = static_cast<int>(i) + 1;
        }
    }
    // Checked before the count, so that four right answers are named as a short-answer question
    // and not as too many right ones.
    if (rights == static_cast<int>(choices.size()))
        return QStringLiteral("это вопрос с кратким ответом (все ответы верные)");
    if (choices.size() != 4)
        return QStringLiteral("вариантов ответа %1, а в тесте их ровно четыре").arg(choices.size());
    if (rights > 1)
        return QStringLiteral("верных ответов %1, а в тесте верный ответ один").arg(rights);
    if (rights == 0)
        return QStringLiteral("ни один ответ не отмечен верным (=)");
    for (int i = 0; i < 4; ++i) {
        // Marks are undone only now, when nothing more is searched for markup.
        answers[static_cast<size_t>(i)] = Unprotect(choices[i].text);
        if (answers[static_cast<size_t>(i)].isEmpty())
            return QStringLiteral("ответ %1 пуст").arg(i + 1);
    }
    // A question with a gap: the answers go where the braces stood.
    const QString text =
        after.isEmpty()
            ? Unprotect(before)
            : (Unprotect(before) + QStringLiteral(" _____ ") + Unprotect(after)).trimmed();
    *q = MakeQuestion(text, answers, right);
    return WhyNotATestQuestion(*q);
}

QString Escape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text.trimmed()) {
        // The same characters as kSpecials without n. Escaping the backslash itself keeps a typed
        // \n as two characters: it goes out as \\n and reads back as a backslash and an n.
        if (c == u'~' || c == u'=' || c == u'#' || c == u'{' || c == u'}' || c == u':' ||
            c == u'\\')
            out += u'\\';
        out += c;
    }
    return out;
}

}  // namespace

Imported ReadGift(const QString& text)
{
    Imported out;
    const QList<Chunk> chunks = Chunks(SplitTextLines(text));
    for (const Chunk& c : chunks) {
        velumar::Question q;
        // Such a chunk is not parsed at all: Unprotect would take a U+E000 of the text's own for
        // an escaped ~.
        const QString why =
            c.privateUse ? QStringLiteral("в тексте символ из области для частного использования")
                         : ReadChunk(c.text, &q);
        if (why.isEmpty())
            out.questions.push_back(std::move(q));
        else
            out.refused.append({c.line, 0, why});
    }
    return out;
}

Exported WriteGift(const std::vector<velumar::Question>& questions)
{
    Exported out;
    QString text;
    for (size_t k = 0; k < questions.size(); ++k) {
        const velumar::Question& q = questions[k];
        if (const QString why = WhyNotExportable(q); !why.isEmpty()) {
            // The number is the place in the input, and so is the one in the title below: with
            // question 2 refused, the titles run 1, 3.
            out.refused.append({0, static_cast<int>(k) + 1, why});
            continue;
        }
        // A weight cannot be escaped: such an answer would change its worth.
        QString why;
        for (int a = 0; a < 4 && why.isEmpty(); ++a) {
            // Trimmed as Escape will trim it, so a weight behind leading spaces is caught too.
            // "%20% раствор" would read back as weight 20 and lose its start.
            const QString answer = q.answers[static_cast<size_t>(a)].trimmed();
            if (const QRegularExpressionMatch m = WeightMark().match(answer); m.hasMatch())
                why = QStringLiteral(
                          "ответ %1 начинается с %2 — в GIFT это вес ответа, и "
                          "написать его иначе нельзя")
                          .arg(a + 1)
                          .arg(velumar::Quoted(m.captured()));
        }
        if (!why.isEmpty()) {
            out.refused.append({0, static_cast<int>(k) + 1, why});
            continue;
        }
        // A text that starts like a format mark keeps it behind a mark of its own.
        const auto marked = [](const QString& t) {
            // "[html] тег" goes out as "[moodle][html] тег"; the reader removes the first mark and
            // keeps the rest.
            const QString trimmed = t.trimmed();
            return (trimmed.startsWith(u'[') ? QStringLiteral("[moodle]") : QString()) + Escape(t);
        };
        // With the title in front, a question text that begins with // or $CATEGORY: does not
        // start the line, where Chunks would drop it.
        text +=
            QStringLiteral("::Вопрос %1:: ").arg(k + 1) + marked(q.text) + QStringLiteral(" {\n");
        for (int a = 0; a < 4; ++a) {
            const bool right = a + 1 == q.rightAnswer;
            const QString answer = marked(q.answers[static_cast<size_t>(a)]);
            // A line of its own that starts with // is a comment: a weight
            // written out keeps the answer from starting the line so.
            if (answer.startsWith(QStringLiteral("//")))
                text += right ? QStringLiteral("\t~%100%") : QStringLiteral("\t~%0%");
            else
                text += right ? QStringLiteral("\t=") : QStringLiteral("\t~");
            text += answer + u'\n';
        }
        // The empty line is what closes the question for the reader.
        text += QStringLiteral("}\n\n");
    }
    out.bytes = text.toUtf8();
    return out;
}

}  // namespace editor
