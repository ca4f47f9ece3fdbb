// The teacher's two tables, cell by cell, for the window and the exports.
#pragma once

#include "classroom.h"
#include "stats.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace velumar::journal {

struct Cell {
    enum class Kind { Empty, Text, Number, DateTime };
    Kind kind = Kind::Empty;
    QString text;
    double number = 0;
    int decimals = 0;
    QDateTime when;

    static Cell Text(QString t) { return {Kind::Text, std::move(t), 0, 0, {}}; }
    static Cell Number(double n, int decimals = 0) { return {Kind::Number, {}, n, decimals, {}}; }
    static Cell Date(QDateTime w) { return {Kind::DateTime, {}, 0, 0, std::move(w)}; }
};

// As shown in the window and written to CSV: decimal comma, "дд.мм.гггг чч:мм".
QString CellText(const Cell& c);

struct Column {
    QString title;
    double width;  // in characters
};

enum ResultColumn {
    kClass,
    kWhen,
    kSurname,
    kTest,
    kVersion,
    kAttempt,
    kQuestions,
    kAsked,
    kRight,
    kPercent,
    kGrade,
    kRecount,
    kHints,
    kDuration,
    kEnding,
    kComputer,
    kLogin,
    kSourceFile,
    kResultColumns
};
const std::vector<Column>& ResultColumns();
Cell ResultCell(const Result& r, const Classroom& room, int column);
Cell ResultCell(const Result& r, const QString& className, int column);
// The whole row of `r` into `cells`, emptied first: a writer that streams
// a school's years row by row keeps one buffer.
void ResultRow(const Result& r, const QString& className, std::vector<Cell>& cells);

enum ItemColumn {
    kItemTest,
    kItemVersion,
    kItemPosition,
    kItemText,
    kItemAsked,
    kItemRight,
    kItemFacility,
    kItemDiscrimination,
    kItemChose1,
    kItemChose2,
    kItemChose3,
    kItemChose4,
    kItemNotes,
    kItemColumns
};
const std::vector<Column>& ItemColumns();
Cell ItemCell(const TestStats& st, const ItemStats& it, const QString& questionText, int column);

enum SummaryColumn {
    kSumTest,
    kSumVersion,
    kSumFingerprint,
    kSumRecords,
    kSumComplete,
    kSumRepeated,
    kSumAbandoned,
    kSumMean,
    kSumSd,
    kSumKr20,
    kSumGrade2,
    kSumGrade3,
    kSumGrade4,
    kSumGrade5,
    kSummaryColumns
};
const std::vector<Column>& SummaryColumns();
// Empty where the window says the figure means nothing yet.
Cell SummaryCell(const TestStats& st, int column, const Options& options = {});

struct Table {
    QString name;  // the sheet's name
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows;
};

Table ResultsTable(const Classroom& room, const std::vector<const Result*>& rows);

struct ItemsOfTest {
    TestStats stats;
    QStringList questionTexts;
};
Table ItemsTable(const std::vector<ItemsOfTest>& tests);

// One row per test version: records, mean percent, spread, KR-20, grades.
Table SummaryTable(const std::vector<TestStats>& tests, const Options& options = {});

// Whether `path` names a workbook (.xlsx) rather than CSV.
bool IsXlsx(const QString& path);

// Writes tables row by row as they come: .xlsx, a sheet per table, or, for
// any other suffix, CSV (UTF-8 with BOM, ";") of the first table. The file
// appears only when Finish succeeds; until then, and on failure, nothing is
// left at `path` or beside it.
class TableWriter {
public:
    // `rowsBeyondMemory`: a workbook whose rows are not all kept until the end.
    static std::unique_ptr<TableWriter> For(const QString& path, bool rowsBeyondMemory = false);
    virtual ~TableWriter() = default;
    virtual void Begin(const QString& name, const std::vector<Column>& columns) = 0;
    virtual void Row(const std::vector<Cell>& cells) = 0;
    // A Russian error text, empty when the file is in place.
    virtual QString Finish() = 0;
};

// Writes .xlsx, a sheet per table, or, for any other suffix, CSV (UTF-8 with
// BOM, ";") of the one table. Returns a Russian error text, empty on success.
QString SaveTables(const QString& path, const std::vector<Table>& tables);
QString SaveTable(const QString& path, const Table& table);
QString SaveCsv(const QString& path, const Table& table);
QString SaveXlsx(const QString& path, const std::vector<Table>& tables);

}  // namespace velumar::journal
