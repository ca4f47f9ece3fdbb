// A table of questions, a row each: the question, four answers, the right
// answer's number (1-4). A first row that is not a question (a header) is
// skipped.
#pragma once

#include "questions.h"

#include <QStringList>

namespace editor {

struct TableRow {
    int line = 0;  // the row's first line in a CSV file, its number in a sheet
    QStringList cells;
    QString fault;  // why the reader could not give a cell's value, or empty
};

// The columns of a question's row.
inline constexpr int kTableColumns = 6;

Imported QuestionsFromRows(const QList<TableRow>& rows);

// CSV as spreadsheets write it: fields quoted with "", separated by ';', ','
// or a tab (whichever the first line uses), UTF-8 or Windows-1251.
QList<TableRow> ReadCsvRows(const QString& text);
Imported ReadCsv(const QByteArray& bytes);
// UTF-8 with its mark and ';' between fields, as a Russian spreadsheet opens it.
Exported WriteCsv(const std::vector<velumar::Question>& questions);

}  // namespace editor
