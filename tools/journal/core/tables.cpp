#include "tables.h"

#include "besidefile.h"

#include "systemerror.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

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

Cell ResultCell(const Result& r, const Classroom& room, int column)
{
    return ResultCell(r, room.folders[r.folder].className, column);
}

Cell ResultCell(const Result& r, const QString& className, int column)
{
    const Record& rec = r.record;
    const bool journal = r.source == Source::Journal;
    switch (column) {
        case kClass:
            return Cell::Text(className);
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
            return Cell::Number(rec.percent);
        case kRecount:
            return rec.recountGrade ? Cell::Number(rec.recountGrade) : Cell{};
        case kHints:
            return Cell::Number(rec.hintsUsed);
        case kEnding:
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

void ResultRow(const Result& r, const QString& className, std::vector<Cell>& cells)
{
    cells.clear();
    for (int c = 0; c < kResultColumns; ++c)
        cells.push_back(ResultCell(r, className, c));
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

namespace {

// A row of `columns` cells, column by column.
template <typename CellOf>
std::vector<Cell> RowOf(int columns, const CellOf& cell)
{
    std::vector<Cell> row;
    row.reserve(size_t(columns));
    for (int c = 0; c < columns; ++c)
        row.push_back(cell(c));
    return row;
}

}  // namespace

Table SummaryTable(const std::vector<TestStats>& tests, const Options& options)
{
    Table t{QStringLiteral("Сводка"), SummaryColumns(), {}};
    for (const TestStats& st : tests)
        t.rows.push_back(
            RowOf(kSummaryColumns, [&](int c) { return SummaryCell(st, c, options); }));
    return t;
}

Table ResultsTable(const Classroom& room, const std::vector<const Result*>& rows)
{
    Table t{QStringLiteral("Результаты"), ResultColumns(), {}};
    t.rows.reserve(rows.size());
    for (const Result* r : rows)
        ResultRow(*r, room.folders[r->folder].className, t.rows.emplace_back());
    return t;
}

Table ItemsTable(const std::vector<ItemsOfTest>& tests)
{
    Table t{QStringLiteral("Вопросы"), ItemColumns(), {}};
    for (const ItemsOfTest& test : tests)
        for (const ItemStats& it : test.stats.items) {
            const QString text = it.position <= test.questionTexts.size()
                                     ? test.questionTexts[it.position - 1]
                                     : QString();
            t.rows.push_back(
                RowOf(kItemColumns, [&](int c) { return ItemCell(test.stats, it, text, c); }));
        }
    return t;
}

namespace {

class CsvWriter : public TableWriter {
public:
    explicit CsvWriter(const QString& path) : file_(path) { error_ = file_.Open(); }

    void Begin(const QString&, const std::vector<Column>& columns) override
    {
        if (begun_)
            return;  // CSV holds one table
        begun_ = true;
        out_ = QByteArrayLiteral("\xEF\xBB\xBF");
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c)
                out_ += ';';
            out_ += CsvField(columns[c].title);
        }
        out_ += "\r\n";
        cache_.assign(columns.size(), {});
    }

    void Row(const std::vector<Cell>& cells) override
    {
        if (!begun_ || done_)
            return;
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c)
                out_ += ';';
            const Cell& cell = cells[c];
            switch (cell.kind) {
                case Cell::Kind::Empty:
                    break;
                case Cell::Kind::Text: {
                    // Texts repeat down a column: the same string is quoted once,
                    // and so is the same text of a thousand pupils' surnames.
                    Cached& k = cache_[c % cache_.size()];
                    if (k.text.constData() != cell.text.constData() ||
                        k.text.size() != cell.text.size() || k.text.isNull()) {
                        k.text = cell.text;
                        const auto known = k.fields.constFind(cell.text);
                        if (known != k.fields.constEnd()) {
                            k.field = *known;
                        } else {
                            k.field = CsvField(cell.text);
                            if (k.fields.size() >= 4096)
                                k.fields.clear();
                            k.fields.insert(cell.text, k.field);
                        }
                    }
                    out_ += k.field;
                    break;
                }
                case Cell::Kind::Number:
                    AppendNumber(cell);
                    break;
                case Cell::Kind::DateTime:
                    AppendDate(cell.when);
                    break;
            }
        }
        out_ += "\r\n";
        if (out_.size() >= (1 << 20))
            Flush();
    }

    QString Finish() override
    {
        done_ = true;
        if (!begun_)
            return {};
        Flush();
        if (error_.isEmpty())
            error_ = file_.Commit();
        return error_;
    }

private:
    struct Cached {
        QString text;
        QByteArray field;
        QHash<QString, QByteArray> fields;
    };

    // Numbers go bare, so that "-0,39" stays a number and is not guarded as a formula.
    void AppendNumber(const Cell& c)
    {
        const double v = c.number;
        if (c.decimals == 0 && v == std::trunc(v) && std::abs(v) < 1e15) {
            char digits[24];
            const auto r = std::to_chars(digits, digits + sizeof digits, qint64(v));
            out_.append(digits, r.ptr - digits);
        } else {
            out_ += CellText(c).toUtf8();
        }
    }

    void AppendDate(const QDateTime& when)
    {
        const QDate d = when.date();
        const QTime t = when.time();
        if (d.year() < 1000 || d.year() > 9999) {
            out_ += CellText(Cell::Date(when)).toUtf8();
            return;
        }
        char text[16];
        auto two = [&text](int at, int n) {
            text[at] = char('0' + n / 10);
            text[at + 1] = char('0' + n % 10);
        };
        two(0, d.day());
        text[2] = '.';
        two(3, d.month());
        text[5] = '.';
        two(6, d.year() / 100);
        two(8, d.year() % 100);
        text[10] = ' ';
        two(11, t.hour());
        text[13] = ':';
        two(14, t.minute());
        out_.append(text, 16);
    }

    void Flush()
    {
        if (error_.isEmpty())
            error_ = file_.Write(out_.constData(), out_.size());
        out_.clear();
    }

    Beside file_;
    QString error_;
    QByteArray out_;
    std::vector<Cached> cache_;
    bool begun_ = false, done_ = false;
};

QString XlsxFailed(const QString& path, lxw_error error)
{
    QString why;
    switch (error) {
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
            why = SystemErrorText(ENOMEM);
            break;
        case LXW_ERROR_CREATING_XLSX_FILE:
        case LXW_ERROR_CREATING_TMPFILE:
        case LXW_ERROR_READING_TMPFILE:
        case LXW_ERROR_ZIP_FILE_OPERATION:
        case LXW_ERROR_ZIP_PARAMETER_ERROR:
        case LXW_ERROR_ZIP_BAD_ZIP_FILE:
        case LXW_ERROR_ZIP_INTERNAL_ERROR:
        case LXW_ERROR_ZIP_FILE_ADD:
        case LXW_ERROR_ZIP_CLOSE:
            why = errno ? SystemErrorText(errno) : QStringLiteral("не удалось сложить книгу");
            break;
        default:
            why = QStringLiteral("ошибка при сборке книги (код %1)").arg(int(error));
            break;
    }
    return QStringLiteral("Не удалось записать %1: %2").arg(path, why);
}

// Excel's sheets end at row 1 048 576: the header and this many rows.
constexpr qint64 kXlsxRows = 1048575;

// A workbook is put together when it is finished, as the library does, so
// that a small one comes out the same whatever wrote it. Past kKeptRows rows
// one that may grow beyond memory goes to the sheet as it comes, its texts
// inline, as the library does then: the same cells.
class XlsxWriter : public TableWriter {
public:
    static constexpr qsizetype kKeptRows = 10000;

    XlsxWriter(const QString& path, bool rowsBeyondMemory)
        : path_(path), file_(path), streams_(rowsBeyondMemory)
    {
        error_ = file_.Open();
    }

    ~XlsxWriter() override
    {
        if (book_)  // never finished: what it wrote goes with the file beside
            workbook_close(book_);
    }

    void Begin(const QString& name, const std::vector<Column>& columns) override
    {
        if (book_) {
            EndSheet();
            StartSheet(name, columns);
        } else {
            kept_.push_back({name, columns, {}});
        }
    }

    void Row(const std::vector<Cell>& cells) override
    {
        if (book_) {
            WriteRow(cells);
            return;
        }
        if (kept_.empty())
            return;
        kept_.back().rows.push_back(cells);
        if (streams_ && ++keptRows_ > kKeptRows)
            Open(true);
    }

    QString Finish() override
    {
        if (!book_)
            Open(false);
        if (!book_)
            return error_;
        EndSheet();
        errno = 0;
        const lxw_error err = workbook_close(std::exchange(book_, nullptr));
        if (!error_.isEmpty())
            return error_;
        if (over_)
            return QStringLiteral(
                       "Не удалось записать %1: в лист Excel помещается %2 строк, а их %3; "
                       "выгрузите в CSV или по одному тесту")
                .arg(path_)
                .arg(kXlsxRows)
                .arg(kXlsxRows + over_);
        if (err != LXW_NO_ERROR)
            return XlsxFailed(path_, err);
        return file_.Commit();
    }

private:
    struct Cached {
        QString text;
        QByteArray utf8;
    };
    struct Kept {
        QString name;
        std::vector<Column> columns;
        std::vector<std::vector<Cell>> rows;
    };

    void Open(bool constantMemory)
    {
        if (!error_.isEmpty())
            return;
        lxw_workbook_options options{};
        options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
        errno = 0;
        book_ = workbook_new_opt(QFile::encodeName(file_.TempPath()).constData(), &options);
        if (!book_) {
            error_ = XlsxFailed(path_, LXW_ERROR_MEMORY_MALLOC_FAILED);
            return;
        }
        header_ = workbook_add_format(book_);
        format_set_bold(header_);
        format_set_text_wrap(header_);
        format_set_align(header_, LXW_ALIGN_VERTICAL_TOP);
        date_ = workbook_add_format(book_);
        format_set_num_format(date_, "dd.mm.yyyy hh:mm");
        decimals_[1] = workbook_add_format(book_);
        decimals_[2] = workbook_add_format(book_);
        format_set_num_format(decimals_[1], "0.0");
        format_set_num_format(decimals_[2], "0.00");
        std::vector<Kept> kept = std::move(kept_);
        for (size_t i = 0; i < kept.size(); ++i) {
            if (i)
                EndSheet();
            StartSheet(kept[i].name, kept[i].columns);
            for (const auto& row : kept[i].rows)
                WriteRow(row);
        }
    }

    void StartSheet(const QString& name, const std::vector<Column>& columns)
    {
        sheet_ = workbook_add_worksheet(book_, name.toUtf8().constData());
        columns_ = lxw_col_t(columns.size());
        for (size_t c = 0; c < columns.size(); ++c) {
            const auto col = static_cast<lxw_col_t>(c);
            worksheet_set_column(sheet_, col, col, columns[c].width, nullptr);
            worksheet_write_string(sheet_, 0, col, columns[c].title.toUtf8().constData(), header_);
        }
        worksheet_freeze_panes(sheet_, 1, 0);
        row_ = 1;
        cache_.assign(std::max<size_t>(1, columns.size()), {});
    }

    void WriteRow(const std::vector<Cell>& cells)
    {
        if (!sheet_)
            return;
        if (row_ > kXlsxRows) {
            ++over_;
            return;
        }
        const auto row = lxw_row_t(row_);
        for (size_t c = 0; c < cells.size(); ++c) {
            const Cell& cell = cells[c];
            const auto col = static_cast<lxw_col_t>(c);
            switch (cell.kind) {
                case Cell::Kind::Empty:
                    break;
                case Cell::Kind::Text: {
                    Cached& k = cache_[c % cache_.size()];
                    if (k.text.constData() != cell.text.constData() ||
                        k.text.size() != cell.text.size() || k.text.isNull()) {
                        k.text = cell.text;
                        k.utf8 = cell.text.toUtf8();
                    }
                    worksheet_write_string(sheet_, row, col, k.utf8.constData(), nullptr);
                    break;
                }
                case Cell::Kind::Number:
                    // Exact, but a value that shows as 0,00 is 0: never "-0,00".
                    worksheet_write_number(
                        sheet_, row, col,
                        AsShown(cell.number, cell.decimals) == 0 ? 0.0 : cell.number,
                        decimals_[std::clamp(cell.decimals, 0, 2)]);
                    break;
                case Cell::Kind::DateTime: {
                    const QDate d = cell.when.date();
                    const QTime t = cell.when.time();
                    lxw_datetime dt = {d.year(),
                                       static_cast<uint8_t>(d.month()),
                                       static_cast<uint8_t>(d.day()),
                                       static_cast<uint8_t>(t.hour()),
                                       static_cast<uint8_t>(t.minute()),
                                       double(t.second())};
                    worksheet_write_datetime(sheet_, row, col, &dt, date_);
                    break;
                }
            }
        }
        ++row_;
    }

    void EndSheet()
    {
        if (sheet_ && row_ > 1)
            worksheet_autofilter(sheet_, 0, 0, lxw_row_t(std::min(row_, kXlsxRows + 1) - 1),
                                 columns_ - 1);
        sheet_ = nullptr;
    }

    QString path_;
    Beside file_;
    bool streams_;
    QString error_;
    std::vector<Kept> kept_;
    qsizetype keptRows_ = 0;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* header_ = nullptr;
    lxw_format* date_ = nullptr;
    lxw_format* decimals_[3] = {nullptr, nullptr, nullptr};
    lxw_col_t columns_ = 0;
    qint64 row_ = 1;
    qint64 over_ = 0;
    std::vector<Cached> cache_;
};

}  // namespace

bool IsXlsx(const QString& path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("xlsx"), Qt::CaseInsensitive) == 0;
}

std::unique_ptr<TableWriter> TableWriter::For(const QString& path, bool rowsBeyondMemory)
{
    if (IsXlsx(path))
        return std::make_unique<XlsxWriter>(path, rowsBeyondMemory);
    return std::make_unique<CsvWriter>(path);
}

QString SaveCsv(const QString& path, const Table& table)
{
    CsvWriter w(path);
    w.Begin(table.name, table.columns);
    for (const auto& row : table.rows)
        w.Row(row);
    return w.Finish();
}

QString SaveXlsx(const QString& path, const std::vector<Table>& tables)
{
    XlsxWriter w(path, false);
    for (const Table& table : tables) {
        w.Begin(table.name, table.columns);
        for (const auto& row : table.rows)
            w.Row(row);
    }
    return w.Finish();
}

QString SaveTables(const QString& path, const std::vector<Table>& tables)
{
    if (IsXlsx(path))
        return SaveXlsx(path, tables);
    return tables.empty() ? QString() : SaveCsv(path, tables.front());
}

QString SaveTable(const QString& path, const Table& table)
{
    return SaveTables(path, {table});
}

}  // namespace velumar::journal
