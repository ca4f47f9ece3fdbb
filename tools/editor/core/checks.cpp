/*
 * Collects what is wrong with a test as Problems tied to a question and a piece of it, so the
 * editor can show them at the right field. QuestionProblems looks at one question: first for
 * characters the file cannot hold, then through the checker, whose line numbers are turned into
 * pieces. TestProblems covers what depends on the number of questions and on empty ones at the
 * end. Nothing is kept between calls.
 */
#include "checks.h"

#include "checker.h"
#include "document.h"
#include "rules.h"
#include "russian.h"

#include <QRegularExpression>

namespace editor {

namespace {

QString Where(int k, int piece)
{
    if (piece == 0)
        return QStringLiteral("вопрос № %1, текст вопроса: ").arg(k);
    if (piece >= 1 && piece <= 4)
        return QStringLiteral("вопрос № %1, ответ %2: ").arg(k).arg(piece);
    return QStringLiteral("вопрос № %1: ").arg(k);
}

// The checker speaks of lines of a file; the editor of the question's pieces.
int PieceOfLine(int k, int line)
{
    return line > 0 ? line - (kPieces * (k - 1) + 1) : -1;
}

QString WithoutLineNumbers(QString text)
{
    // "вопрос № 3, строка 14: …" and "(строки 15 и 16)" mean nothing in the editor.
    static const QRegularExpression where(QStringLiteral(", строка \\d+: "));
    // Both patterns follow the checker's exact wording. If its messages are reworded, these must
    // change too, or line numbers will show up in the editor.
    static const QRegularExpression lines(QStringLiteral(" \\(строки \\d+ и \\d+\\)"));
    text.replace(where, QStringLiteral(": "));
    text.replace(lines, QString());
    return text;
}

}  // namespace

QList<Problem> QuestionProblems(const velumar::Question& q, int k, velumar::TextEncoding encoding)
{
    QList<Problem> out;
    // Stops before the right answer: the four answers and the question text are the pieces looked
    // at here. Each gets at most one problem of either kind, for the first offending character.
    for (int p = 0; p < kRightPiece; ++p) {
        const QString text = PieceText(q, p);
        if (const qsizetype at = LineBreakAt(text); at >= 0) {
            out.append({Problem::Severity::Error, k, p,
                        Where(k, p) +
                            (text[at] == u'\n' || text[at] == u'\r'
                                 ? QStringLiteral("перенос строки; в файле теста у каждого текста "
                                                  "одна строка — уберите его.")
                                 : QStringLiteral("невидимый управляющий символ — уберите его."))});
        }
        // A warning, not an error, because the test can still be saved in UTF-8; with that
        // encoding the question does not arise.
        if (encoding == velumar::TextEncoding::Windows1251) {
            if (const qsizetype at = NotInCodePageAt(text); at >= 0) {
                // A character outside the basic plane, such as an emoji, takes two QChars; cutting
                // out just one would print half of it.
                const QString c = text.mid(at, text[at].isHighSurrogate() ? 2 : 1);
                out.append({Problem::Severity::Warning, k, p,
                            Where(k, p) + QStringLiteral("символ %1 не сохранится в кодировке "
                                                         "Windows-1251; тест придётся сохранить "
                                                         "в UTF-8.")
                                              .arg(velumar::Quoted(c))});
            }
        }
    }
    QList<check::Finding> findings;
    check::LookAtQuestion(q, k, &findings);
    // Measured as the test window lays its texts out, when there are fonts to measure with.
    check::LookAtFit(q, k, &findings);
    for (const check::Finding& f : findings) {
        const int piece = PieceOfLine(k, f.line);
        QString text = WithoutLineNumbers(f.text);
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
        // Findings of the checker are shown as warnings whatever severity they carry, so they do
        // not make HasError true.
        out.append({Problem::Severity::Warning, k, piece, text});
        // A pair at fault together, such as two equal answers, gives one problem per piece. The
        // second must directly follow the first, since its repeated mark refers to the problem
        // before it.
        if (f.otherLine > 0)
            out.append({Problem::Severity::Warning, k, PieceOfLine(k, f.otherLine), text, true});
    }
    return out;
}

QList<Problem> TestProblems(const std::vector<velumar::Question>& questions)
{
    QList<Problem> out;
    const int n = static_cast<int>(questions.size());
    // Without questions the checks below have nothing to add, so this is the sole problem
    // returned.
    if (n == 0) {
        out.append({Problem::Severity::Error, 0, -1,
                    QStringLiteral("В тесте нет ни одного вопроса: программа ученика его не "
                                   "откроет.")});
        return out;
    }
    if (n > velumar::kMaxQuestions) {
        out.append(
            {Problem::Severity::Error, 0, -1,
             QStringLiteral("В тесте %1, а программа ученика открывает тесты не больше "
                            "чем из %2 вопросов.")
                 .arg(velumar::Counted(n, QStringLiteral("вопрос"), QStringLiteral("вопроса"),
                                       QStringLiteral("вопросов")))
                 .arg(velumar::kMaxQuestions)});
    }
    if (std::optional<check::Finding> few = check::CountFinding(n)) {
        QString text = few->text;
        text[0] = text[0].toUpper();
        out.append({Problem::Severity::Warning, 0, -1, text});
    }
    // The loader drops empty questions at the end of a file.
    int k = n;
    // Walks back until k is the number of the last question with any content. Spaces count as
    // content, and so does a right-answer line on its own.
    while (k > 0) {
        const velumar::Question& q = questions[static_cast<size_t>(k - 1)];
        bool empty = q.text.isEmpty() && q.rightAnswerLine.isEmpty();
        for (const QString& a : q.answers)
            empty = empty && a.isEmpty();
        if (!empty)
            break;
        --k;
    }
    // One problem stands for the whole run of empty questions and points to its first: of 10
    // questions with the last two empty, k stops at 8 and question 9 is named. Empty ones in the
    // middle are not counted here.
    if (k < n) {
        out.append({Problem::Severity::Error, k + 1, -1,
                    QStringLiteral("Вопрос № %1 пуст, а программа ученика отбрасывает пустые "
                                   "вопросы в конце теста: заполните его или удалите.")
                        .arg(k + 1)});
    }
    return out;
}

bool HasError(const QList<Problem>& problems)
{
    // A single error anywhere is enough; warnings alone, or an empty list, give false.
    for (const Problem& p : problems) {
        if (p.severity == Problem::Severity::Error)
            return true;
    }
    return false;
}

}  // namespace editor
