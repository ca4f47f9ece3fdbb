/*
 * Turns tables into questions and questions into CSV. Reading has two stages: the text is split
 * into rows that remember their line, then each row becomes a question or a refusal carrying that
 * line, blank rows and a header aside. The second stage knows nothing of CSV, so the xlsx reader
 * hands its rows to the same checks. Writing leaves out what cannot be exported and starts with a
 * header that reading skips again.
 */
#include "table.h"

namespace editor {

namespace {

constexpr int kColumns = kTableColumns;

QChar Separator(const QString& text)
{
    // The first line, outside quotes, tells.
    int semicolons = 0, commas = 0, tabs = 0;
    // A quote opens only at the start of the text or right after a possible separator, so the inch
    // mark in 5" pipe does not hide the separators that follow it.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' && (quoted || i == 0 || text[i - 1] == u';' || text[i - 1] == u',' ||
                          text[i - 1] == u'\t'))
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted && c == u';')
            ++semicolons;
        else if (!quoted && c == u',')
            ++commas;
        else if (!quoted && c == u'\t')
            ++tabs;
    }
    // A tie goes to the tab, then to the semicolon; a line with no separator at all gives the
    // semicolon.
    if (tabs >= semicolons && tabs >= commas && tabs > 0)
        return u'\t';
    return semicolons >= commas ? QChar(u';') : QChar(u',');
}

// Leaves n untouched unless the cell holds a whole number: "2,0" gives 2, while "2.5" and "два"
// fail. The range is tested before the cast because casting a double an int cannot hold is
// undefined; a NaN fails the same test.
bool IsRightNumber(const QString& cell, int* n)
{
    bool ok = false;
    const QString t = cell.trimmed();
    // A spreadsheet may keep a number as "2.0" or "2,0".
    const double v = QString(t).replace(u',', u'.').toDouble(&ok);
    // Far beyond any answer's number, and never beyond what an int holds.
    if (!ok || !(v >= -1000 && v <= 1000) || v != static_cast<int>(v))
        return false;
    *n = static_cast<int>(v);
    return true;
}

// Quotes are added only where reading back needs them: say "hi" becomes "say ""hi""", while 1,5
// stays bare, since the separator written is the semicolon. Spaces at either end also bring
// quotes.
QString CsvField(const QString& text)
{
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') &&
        text == text.trimmed())
        return text;
    return u'"' + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

}  // namespace

Imported QuestionsFromRows(const QList<TableRow>& rows)
{
    Imported out;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const TableRow& row = rows[r];
        QStringList cells = row.cells;
        // Spreadsheets often pad rows with blank cells; dropping them keeps the column count
        // honest. A question whose sixth cell is blank therefore fails as having five columns.
        while (!cells.isEmpty() && cells.last().trimmed().isEmpty())
            cells.removeLast();
        if (cells.isEmpty())
            continue;
        // Stays 0 when there is no sixth cell or it is not a number, so it means something only
        // together with numbered.
        int right = 0;
        const bool numbered =
            cells.size() >= kColumns && IsRightNumber(cells[kColumns - 1], &right);
        const auto refuse = [&](QString why) { out.refused.append({row.line, 0, std::move(why)}); };
        // A cell that could not be read says so, even in what looks like a header.
        if (!row.fault.isEmpty()) {
            refuse(row.fault);
            continue;
        }
        // Any whole number in the sixth column marks a question, even a wrong one: a first row
        // ending in 5 is refused below, not skipped as a header.
        if (r == 0 && !numbered)
            continue;  // a header
        if (cells.size() > kColumns) {
            refuse(QStringLiteral("в строке %1 столбцов, а нужно шесть: вопрос, четыре ответа "
                                  "и номер верного ответа")
                       .arg(cells.size()));
            continue;
        }
        if (cells.size() < kColumns) {
            refuse(QStringLiteral("в строке %1 столбцов, а нужно шесть: вопрос, четыре ответа "
                                  "и номер верного ответа")
                       .arg(cells.size()));
            continue;
        }
        if (!numbered || right < 1 || right > 4) {
            refuse(QStringLiteral("номер верного ответа должен быть от 1 до 4, а в шестом "
                                  "столбце «%1»")
                       .arg(cells[kColumns - 1].trimmed()));
            continue;
        }
        std::array<QString, 4> answers;
        for (int a = 0; a < 4; ++a)
            answers[static_cast<size_t>(a)] = cells[a + 1].trimmed();
        velumar::Question q = MakeQuestion(cells[0].trimmed(), answers, right);
        // An empty cell would be an empty button in the pupil's window.
        if (const QString why = WhyNotExportable(q); !why.isEmpty()) {
            refuse(why);
            continue;
        }
        out.questions.push_back(std::move(q));
    }
    return out;
}

QList<TableRow> ReadCsvRows(const QString& text)
{
    const QChar sep = Separator(text);
    QList<TableRow> rows;
    TableRow row;
    QString field;
    // The flag any records that the current row has begun, even if its only field is an empty
    // quoted one; the end of the text needs it to tell a last row from nothing.
    bool quoted = false, any = false;
    int line = 1;
    row.line = 1;
    const auto endField = [&] {
        row.cells.append(field);
        field.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                if (c == u'\n')
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == u'"' && field.isEmpty()) {
            quoted = true;  // a quote opens a field only at its start
            any = true;
        } else if (c == sep) {
            endField();
            any = true;
        } else if (c == u'\r' || c == u'\n') {
            // CR LF is one line end; taken as two it would add an empty row and shift every later
            // line number.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            endField();
            rows.append(row);
            row = TableRow{};
            row.line = ++line;
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // The last row may lack a line end. After a final line end nothing is pending, and no extra
    // row appears.
    if (any || !field.isEmpty()) {
        endField();
        rows.append(row);
    }
    return rows;
}

Imported ReadCsv(const QByteArray& bytes)
{
    return QuestionsFromRows(ReadCsvRows(DecodeText(bytes)));
}

Exported WriteCsv(const std::vector<velumar::Question>& questions)
{
    Exported out;
    QString text = QStringLiteral("Вопрос;Ответ 1;Ответ 2;Ответ 3;Ответ 4;Верный ответ\r\n");
    for (size_t k = 0; k < questions.size(); ++k) {
        const velumar::Question& q = questions[k];
        if (const QString why = WhyNotExportable(q); !why.isEmpty()) {
            // Numbered from 1 by place in the test, so questions left out earlier do not shift it.
            out.refused.append({0, static_cast<int>(k) + 1, why});
            continue;
        }
        QStringList cells{CsvField(q.text)};
        for (const QString& a : q.answers)
            cells.append(CsvField(a));
        cells.append(QString::number(q.rightAnswer));
        text += cells.join(u';') + QStringLiteral("\r\n");
    }
    out.bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    return out;
}

}  // namespace editor
