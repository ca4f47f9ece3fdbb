/*
 * Looks for the first six-line block whose end is out of place and works out how many lines it
 * lacks or has too many. FindShapeFault walks the blocks from the top; at a suspect one it moves
 * the block's end by up to three lines either way and lets Rhythm score how well the later blocks
 * then fall into step. The best shift goes to Describe, which words it for the teacher. The search
 * stops at the first fault, since later blocks are displaced by it.
 */
#include "shape.h"

#include "loader.h"

#include <array>

namespace check {

namespace {

constexpr int kBlockLines = 6;
// Describe keeps its wording in arrays of three entries indexed by the size of the shift, so
// raising this limit needs more entries there.
constexpr int kFurthestShift = 3;
constexpr int kBlocksLookedAhead = 8;

bool IsRightLine(const QString& line)
{
    const int n = velumar::RightAnswerNumber(line);
    return n >= 1 && n <= 4;
}

// A line holding nothing but an answer number: never a question's text.
bool IsBareNumber(const QString& line)
{
    const QString t = line.trimmed();
    return t.size() == 1 && t[0] >= u'1' && t[0] <= u'4';
}

// How well the file keeps its rhythm from line index `from` on: the blocks in
// a row that end in a right-answer number, one more for landing on the end.
int Rhythm(const QStringList& lines, qsizetype n, qsizetype from)
{
    // With n = 12 and from = 6, a right number at index 11 gives 1, and landing on 12 adds one
    // more: 2. Starting at n itself gives 1. A start that leaves a partial block at the end gets
    // no extra point. The score stops at kBlocksLookedAhead, even if the end follows directly.
    int good = 0;
    for (qsizetype at = from; good < kBlocksLookedAhead; at += kBlockLines) {
        if (at == n)
            return good + 1;
        if (at + kBlockLines - 1 >= n || !IsRightLine(lines[at + kBlockLines - 1]))
            return good;
        ++good;
    }
    return good;
}

QString Describe(int question, int firstLine, int shift, int numberLine)
{
    const int due = firstLine + kBlockLines - 1;
    const int count = shift < 0 ? -shift : shift;
    const QString start = QStringLiteral("вопрос № %1 (начинается в строке %2): похоже, в нём ")
                              .arg(question)
                              .arg(firstLine);
    const QString after = QStringLiteral("; из-за этого все следующие вопросы сдвинулись.");
    if (shift < 0) {
        static const std::array<const char*, 3> missing = {"одной строки", "двух строк",
                                                           "трёх строк"};
        const QString lack =
            QStringLiteral("не хватает %1").arg(QString::fromUtf8(missing[count - 1]));
        if (numberLine == 0) {
            return start + lack +
                   QStringLiteral(
                       " — нет номера верного ответа, а следующий вопрос начинается "
                       "уже в строке %1")
                       .arg(due + shift + 1) +
                   after;
        }
        return start + lack +
               QStringLiteral(
                   " — номер верного ответа стоит уже в строке %1, а должен быть в "
                   "строке %2, шестой строке вопроса. Проверьте, что на месте вопрос "
                   "и все четыре ответа")
                   .arg(numberLine)
                   .arg(due) +
               after;
    }
    static const std::array<const char*, 3> extra = {"одна строка лишняя", "две строки лишние",
                                                     "три строки лишние"};
    const QString surplus = QString::fromUtf8(extra[count - 1]);
    const QString why = QStringLiteral(
        ". Возможно, вопрос или ответ разбит на две строки или "
        "между ними осталась пустая строка");
    if (numberLine == 0) {
        return start + surplus +
               QStringLiteral(
                   " — следующий вопрос начинается только в строке %1, а должен в "
                   "строке %2")
                   .arg(due + shift + 1)
                   .arg(due + 1) +
               why + after;
    }
    return start + surplus +
           QStringLiteral(
               " — номер верного ответа стоит только в строке %1, а должен быть в "
               "строке %2, шестой строке вопроса")
               .arg(numberLine)
               .arg(due) +
           why + after;
}

}  // namespace

std::optional<ShapeFault> FindShapeFault(const QStringList& lines)
{
    qsizetype n = lines.size();
    // Empty lines at the end would keep Rhythm from landing exactly on n and cost a correct shift
    // its extra point.
    while (n > 0 && lines[n - 1].isEmpty())
        --n;
    for (qsizetype at = 0; at + kBlockLines - 1 < n; at += kBlockLines) {
        const bool numberInPlace = IsRightLine(lines[at + kBlockLines - 1]);
        // A number in place can still be an answer pushed down by an extra line: if the fourth
        // answer is "3", it lands on the sixth line and the real number follows on the seventh. A
        // bare number where a question should start gives that away.
        const bool nextIsNumber = at + kBlockLines < n && IsBareNumber(lines[at + kBlockLines]);
        if (numberInPlace && !nextIsNumber)
            continue;
        // Which shift of this block's end puts the questions after it back in
        // rhythm? One that leaves a right-answer number at the block's end wins a tie.
        int best = 0;
        // The score with no shift is the one to beat, so a block stays as it is unless moving its
        // end does strictly better.
        int bestRhythm = Rhythm(lines, n, at + kBlockLines);
        bool bestHasNumber = false;
        for (int distance = 1; distance <= kFurthestShift; ++distance) {
            for (const int shift : {-distance, distance}) {
                const qsizetype end = at + kBlockLines - 1 + shift;
                if (end <= at || end >= n)
                    continue;
                const int r = Rhythm(lines, n, end + 1);
                const bool hasNumber = IsRightLine(lines[end]);
                // Distances are tried from 1 up, missing before extra, so on equal scores the
                // smaller shift stays unless only the later one ends on a number. Example: 11
                // lines, the first question one short. Unshifted scores 0; shift -1 ends at index
                // 4, and the block from 5 to 10 plus the end scores 2.
                if (r > bestRhythm ||
                    (r == bestRhythm && best != 0 && hasNumber && !bestHasNumber)) {
                    best = shift;
                    bestRhythm = r;
                    bestHasNumber = hasNumber;
                }
            }
        }
        if (best == 0)
            continue;  // a wrong number in place, or nothing that fits better
        ShapeFault f;
        f.question = static_cast<int>(at / kBlockLines + 1);
        f.firstLine = static_cast<int>(at + 1);
        f.shift = best;
        f.numberLine = bestHasNumber ? static_cast<int>(at + kBlockLines + best) : 0;
        f.text = Describe(f.question, f.firstLine, f.shift, f.numberLine);
        return f;
    }
    return std::nullopt;
}

}  // namespace check
