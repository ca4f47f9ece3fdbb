/*
 * Lays out results, item statistics and summaries as tables of typed cells and writes them as CSV
 * or as an Excel workbook. Each kind of table has a column list and a cell function, tied together
 * only by the column number: a builder loops over the numbers, asks the cell function and collects
 * the rows. Cells keep raw values with their number of decimals, so the form is settled late:
 * CellText makes Russian text, which the CSV uses, while the workbook gets real numbers and dates.
 * SaveTables picks the writer by the file's suffix.
 */
#include "tables.h"

#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <xlsxwriter.h>

#include <algorithm>

namespace velumar::journal {

namespace {

// Built once on first use. Group separators are off, so 1234.5 becomes "1234,5" with no blank
// inside the number.
const QLocale& Russian()
{
    static const QLocale ru = [] {
        QLocale l(QLocale::Russian, QLocale::Russia);
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return l;
    }();
    return ru;
}

}  // namespace

QString CellText(const Cell& c)
{
    switch (c.kind) {
        case Cell::Kind::Empty:
            return {};
        case Cell::Kind::Text:
            return c.text;
        case Cell::Kind::Number:
            // AsShown rounds first, so that -0.004 with two decimals gives "0,00" and not "-0,00".
            return Russian().toString(AsShown(c.number, c.decimals), 'f', c.decimals);
        case Cell::Kind::DateTime:
            return c.when.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    }
    return {};
}

const std::vector<Column>& ResultColumns()
{
    // The order must follow the column numbers that ResultCell switches on, and the length must
    // equal kResultColumns, because titles and cells meet only by index. The number beside each
    // title is the column's width in a workbook.
    static const std::vector<Column> columns = {
        {QStringLiteral("Класс"), 6},           {QStringLiteral("Дата и время"), 17},
        {QStringLiteral("Фамилия"), 20},        {QStringLiteral("Тест"), 20},
        {QStringLiteral("Версия"), 10},         {QStringLiteral("Попытка"), 4},
        {QStringLiteral("Вопросов"), 4},        {QStringLiteral("Задано"), 8},
        {QStringLiteral("Верно"), 8},           {QStringLiteral("Процент"), 9},
        {QStringLiteral("Оценка"), 8},          {QStringLiteral("Оценка по пересчёту"), 11},
        {QStringLiteral("Подсказок"), 10},      {QStringLiteral("Длительность, с"), 13},
        {QStringLiteral("Завершение"), 13},     {QStringLiteral("Компьютер"), 14},
        {QStringLiteral("Учётная запись"), 14}, {QStringLiteral("Источник"), 11},
    };
    return columns;
}

// Works in two steps: the first switch serves the columns filled for every result, the second
// those filled from journal records only. `r` must come from this very `room`, since r.folder is
// an index into its folders.
Cell ResultCell(const Result& r, const Classroom& room, int column)
{
    const Record& rec = r.record;
    const bool journal = r.source == Source::Journal;
    switch (column) {
        case kClass:
            return Cell::Text(room.folders[r.folder].className);
        case kSurname:
            return Cell::Text(rec.surname);
        case kGrade:
            return Cell::Number(rec.grade);
        case kDuration:
            return Cell::Number(rec.durationSeconds);
        case kSourceFile:
            return Cell::Text(journal ? kJournalFileName : kLegacyLogName);
        default:
            break;
    }
    // For a legacy line the remaining columns stay blank; a 0 for hints or right answers would
    // look like a real figure.
    if (!journal)
        return {};
    switch (column) {
        case kWhen:
            return Cell::Date(rec.when);
        case kTest:
            return Cell::Text(rec.testName);
        case kVersion:
            return Cell::Text(VersionLabel(rec.fingerprint));
        case kAttempt:
            return rec.attempt > 0 ? Cell::Number(rec.attempt) : Cell{};
        case kQuestions:
            return Cell::Number(rec.questions);
        case kAsked:
            return Cell::Number(rec.asked);
        case kRight:
            return Cell::Number(rec.right);
        case kPercent:
            // The percent as the record stores it, floored; the statistics compute their own from
            // right and questions. Two right out of three is 66 here but enters the mean as 66.67.
            return Cell::Number(rec.percent);
        case kRecount:
            return rec.recountGrade ? Cell::Number(rec.recountGrade) : Cell{};
        case kHints:
            return Cell::Number(rec.hintsUsed);
        case kEnding:
            // AllAnswered leaves this switch and gets its text from the return below. With no
            // default here, a compiler can point out an ending added later.
            switch (rec.ending) {
                case Ending::TimeOut:
                    return Cell::Text(QStringLiteral("время вышло"));
                case Ending::Abandoned:
                    return Cell::Text(QStringLiteral("тест изменён или удалён"));
                case Ending::AllAnswered:
                    break;
            }
            return Cell::Text(QStringLiteral("все вопросы"));
        case kComputer:
            return Cell::Text(rec.computer);
        case kLogin:
            return Cell::Text(rec.login);
        default:
            return {};
    }
}

const std::vector<Column>& ItemColumns()
{
    // Must stay in step with ItemCell's column numbers and with kItemColumns.
    static const std::vector<Column> columns = {
        {QStringLiteral("Тест"), 24},      {QStringLiteral("Версия"), 10},
        {QStringLiteral("№"), 3},          {QStringLiteral("Текст вопроса"), 48},
        {QStringLiteral("Ответили"), 4},   {QStringLiteral("Верно"), 4},
        {QStringLiteral("Верных, %"), 5},  {QStringLiteral("Различение"), 5},
        {QStringLiteral("Выбрали 1"), 4},  {QStringLiteral("Выбрали 2"), 4},
        {QStringLiteral("Выбрали 3"), 4},  {QStringLiteral("Выбрали 4"), 4},
        {QStringLiteral("Замечания"), 48},
    };
    return columns;
}

Cell ItemCell(const TestStats& st, const ItemStats& it, const QString& questionText, int column)
{
    switch (column) {
        case kItemTest:
            return Cell::Text(st.key.testName);
        case kItemVersion:
            return Cell::Text(VersionLabel(st.key.fingerprint));
        case kItemPosition:
            return Cell::Number(it.position);
        case kItemText:
            return Cell::Text(questionText);
        case kItemAsked:
            return Cell::Number(it.asked);
        case kItemRight:
            return Cell::Number(it.right);
        case kItemFacility:
            // The facility is a share, so 0.635 is shown as 63.5. A question nobody answered stays
            // blank: 0 would read as one that everybody got wrong.
            return it.asked ? Cell::Number(100 * it.facility, 1) : Cell{};
        case kItemDiscrimination:
            // Blank when no correlation exists, for instance when all the judged pupils answered
            // this question right.
            return it.discrimination ? Cell::Number(*it.discrimination, 2) : Cell{};
        case kItemChose1:
        case kItemChose2:
        case kItemChose3:
        case kItemChose4:
            // The four column numbers must be consecutive: kItemChose3 - kItemChose1 = 2 picks the
            // third counter, which belongs to answer 3.
            return Cell::Number(it.chosen[column - kItemChose1]);
        case kItemNotes:
            return Cell::Text(FlagText(it));
        default:
            return {};
    }
}

const std::vector<Column>& SummaryColumns()
{
    // Must stay in step with SummaryCell's column numbers and with kSummaryColumns.
    static const std::vector<Column> columns = {
        {QStringLiteral("Тест"), 24},
        {QStringLiteral("Версия"), 10},
        {QStringLiteral("Отпечаток файла теста (SHA-256)"), 20},
        {QStringLiteral("Результатов"), 8},
        {QStringLiteral("Ответили на все вопросы"), 10},
        {QStringLiteral("Повторных попыток (не в цифрах)"), 10},
        {QStringLiteral("Брошенных тестов (не в цифрах)"), 10},
        {QStringLiteral("Средний процент"), 9},
        {QStringLiteral("Стандартное отклонение"), 12},
        {QStringLiteral("Надёжность (KR-20)"), 11},
        {QStringLiteral("Оценок 2"), 7},
        {QStringLiteral("Оценок 3"), 7},
        {QStringLiteral("Оценок 4"), 7},
        {QStringLiteral("Оценок 5"), 7},
    };
    return columns;
}

// `options` should be those the statistics were computed with: st.tooFew already reflects their
// minRecords, and the KR-20 column applies the same minimum again.
Cell SummaryCell(const TestStats& st, int column, const Options& options)
{
    switch (column) {
        case kSumTest:
            return Cell::Text(st.key.testName);
        case kSumVersion:
            return Cell::Text(VersionLabel(st.key.fingerprint));
        case kSumFingerprint:
            // The whole fingerprint; the version column shows only its first 8 characters, which
            // is enough to read but not to identify a file exactly.
            return Cell::Text(st.key.fingerprint);
        case kSumRecords:
            return Cell::Number(st.records);
        case kSumComplete:
            return Cell::Number(st.completeRecords);
        case kSumRepeated:
            return Cell::Number(st.repeated);
        case kSumAbandoned:
            return Cell::Number(st.abandoned);
        case kSumMean:
            // meanPercent stays 0 when no record counts, so the cell is left blank instead of
            // showing an average of zero.
            return st.records ? Cell::Number(st.meanPercent, 1) : Cell{};
        case kSumSd:
            // Hidden for too few records, as in SummaryLines, so that the table and the sentences
            // agree.
            return st.sdPercent && !st.tooFew ? Cell::Number(*st.sdPercent, 1) : Cell{};
        case kSumKr20:
            // With 24 records of which 7 are complete and a minimum of 10, tooFew is false, yet
            // the cell stays blank: KR-20 rests on the complete ones alone.
            return st.kr20 && !st.tooFew && st.completeRecords >= options.minRecords
                       ? Cell::Number(*st.kr20, 2)
                       : Cell{};
        case kSumGrade2:
        case kSumGrade3:
        case kSumGrade4:
        case kSumGrade5:
            // Relies on consecutive column numbers: kSumGrade4 - kSumGrade2 = 2 is the place of
            // grade 4 in st.grades.
            return Cell::Number(st.grades[column - kSumGrade2]);
        default:
            return {};
    }
}

Table SummaryTable(const std::vector<TestStats>& tests, const Options& options)
{
    Table t{QStringLiteral("Сводка"), SummaryColumns(), {}};
    for (const TestStats& st : tests) {
        std::vector<Cell> row;
        for (int c = 0; c < kSummaryColumns; ++c)
            row.push_back(SummaryCell(st, c, options));
        t.rows.push_back(std::move(row));
    }
    return t;
}

Table ResultsTable(const Classroom& room, const std::vector<const Result*>& rows)
{
    Table t{QStringLiteral("Результаты"), ResultColumns(), {}};
    t.rows.reserve(rows.size());
    for (const Result* r : rows) {
        std::vector<Cell> row;
        for (int c = 0; c < kResultColumns; ++c)
            row.push_back(ResultCell(*r, room, c));
        t.rows.push_back(std::move(row));
    }
    return t;
}

Table ItemsTable(const std::vector<ItemsOfTest>& tests)
{
    Table t{QStringLiteral("Вопросы"), ItemColumns(), {}};
    for (const ItemsOfTest& test : tests)
        for (const ItemStats& it : test.stats.items) {
            // Positions start at 1, the list at 0. The list may be shorter than the items, or
            // empty; the row then keeps its figures and has no question text.
            const QString text = it.position <= test.questionTexts.size()
                                     ? test.questionTexts[it.position - 1]
                                     : QString();
            std::vector<Cell> row;
            for (int c = 0; c < kItemColumns; ++c)
                row.push_back(ItemCell(test.stats, it, text, c));
            t.rows.push_back(std::move(row));
        }
    return t;
}

// Builds the whole file in memory and hands it to QSaveFile, which replaces the target only on
// commit, so a failed export leaves an earlier file of that name as it was.
QString SaveCsv(const QString& path, const Table& table)
{
    // The UTF-8 byte order mark, by which Excel recognises the encoding.
    QByteArray out = QByteArrayLiteral("\xEF\xBB\xBF");
    // Serves titles and cells alike: `text` turns one element into bytes. Fields are parted by
    // semicolons because the numbers carry a decimal comma.
    auto line = [&out](const auto& cells, auto text) {
        bool first = true;
        for (const auto& c : cells) {
            if (!first)
                out += ';';
            first = false;
            out += text(c);
        }
        out += "\r\n";
    };
    line(table.columns, [](const Column& c) { return CsvField(c.title); });
    // Numbers go bare, so that "-0,39" stays a number and is not guarded as a formula.
    for (const auto& row : table.rows)
        line(row, [](const Cell& c) {
            return c.kind == Cell::Kind::Text ? CsvField(c.text) : CellText(c).toUtf8();
        });
    QSaveFile f(path);
    // The steps stop at the first failure, and errorString() then describes it. A short write
    // counts as a failure too; without commit() the temporary file is discarded when f goes out of
    // scope.
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        return QStringLiteral("Не удалось записать %1: %2").arg(path, f.errorString());
    return {};
}

// The workbook owns its sheets and formats, and workbook_close both writes the file and frees them
// all. Any return added between workbook_new and workbook_close would leak the book, and nothing
// of it may be used afterwards.
QString SaveXlsx(const QString& path, const std::vector<Table>& tables)
{
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    if (!book)
        return QStringLiteral("Не удалось создать %1").arg(path);
    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);
    format_set_text_wrap(header);
    format_set_align(header, LXW_ALIGN_VERTICAL_TOP);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy hh:mm");
    // Indexed by a cell's number of decimals. The null entry for 0 leaves whole numbers in the
    // default format.
    lxw_format* decimals[3] = {nullptr, workbook_add_format(book), workbook_add_format(book)};
    format_set_num_format(decimals[1], "0.0");
    format_set_num_format(decimals[2], "0.00");

    for (const Table& table : tables) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, table.name.toUtf8().constData());
        for (size_t c = 0; c < table.columns.size(); ++c) {
            const auto col = static_cast<lxw_col_t>(c);
            worksheet_set_column(sheet, col, col, table.columns[c].width, nullptr);
            worksheet_write_string(sheet, 0, col, table.columns[c].title.toUtf8().constData(),
                                   header);
        }
        // Keeps the header row in view while the rows below it scroll.
        worksheet_freeze_panes(sheet, 1, 0);
        lxw_row_t row = 1;
        for (const auto& cells : table.rows) {
            for (size_t c = 0; c < cells.size(); ++c) {
                const Cell& cell = cells[c];
                const auto col = static_cast<lxw_col_t>(c);
                switch (cell.kind) {
                    case Cell::Kind::Empty:
                        break;
                    case Cell::Kind::Text:
                        // Written explicitly as a string, so a text that begins with "=" stays
                        // text and does not become a formula.
                        worksheet_write_string(sheet, row, col, cell.text.toUtf8().constData(),
                                               nullptr);
                        break;
                    case Cell::Kind::Number:
                        // Exact, but a value that shows as 0,00 is 0: never "-0,00".
                        worksheet_write_number(
                            sheet, row, col,
                            AsShown(cell.number, cell.decimals) == 0 ? 0.0 : cell.number,
                            decimals[std::clamp(cell.decimals, 0, 2)]);
                        break;
                    case Cell::Kind::DateTime: {
                        // Excel dates have no time zone, so the record's own clock time is taken
                        // apart and stored as it stands, matching what CellText shows.
                        const QDate d = cell.when.date();
                        const QTime t = cell.when.time();
                        lxw_datetime dt = {d.year(),
                                           static_cast<uint8_t>(d.month()),
                                           static_cast<uint8_t>(d.day()),
                                           static_cast<uint8_t>(t.hour()),
                                           static_cast<uint8_t>(t.minute()),
                                           double(t.second())};
                        worksheet_write_datetime(sheet, row, col, &dt, date);
                        break;
                    }
                }
            }
            ++row;
        }
        // After the loop `row` is one past the last row written: with 3 data rows it is 4, and the
        // filter covers rows 0 to 3, header included. A table without rows gets no filter.
        if (!table.rows.empty())
            worksheet_autofilter(sheet, 0, 0, row - 1,
                                 static_cast<lxw_col_t>(table.columns.size() - 1));
    }
    // The file is put together only here, so a path that cannot be written shows up at this point
    // and not at workbook_new.
    const lxw_error err = workbook_close(book);
    if (err != LXW_NO_ERROR)
        return QStringLiteral("Не удалось записать %1: %2")
            .arg(path, QString::fromUtf8(lxw_strerror(err)));
    return {};
}

QString SaveTables(const QString& path, const std::vector<Table>& tables)
{
    // Any suffix other than xlsx, in any case, or none at all, means CSV.
    if (QFileInfo(path).suffix().compare(QStringLiteral("xlsx"), Qt::CaseInsensitive) == 0)
        return SaveXlsx(path, tables);
    // CSV takes the first table and leaves out the rest, which is why ParseArguments refuses
    // --items with --summary there. An empty list writes nothing and counts as success.
    return tables.empty() ? QString() : SaveCsv(path, tables.front());
}

QString SaveTable(const QString& path, const Table& table)
{
    return SaveTables(path, {table});
}

}  // namespace velumar::journal
