/*
 * Turns the arguments into an Invocation and runs an export without a window. ParseArguments goes
 * through the arguments once and then checks that the options fit together. RunExport reads a
 * source through ExportRows, which passes matching rows straight to the table writer or collects
 * them into statistics. Statistics become tables only after the whole source is read, and the
 * writer's Finish closes both paths.
 */
#include "commandline.h"

#include "filter.h"
#include "foldersource.h"
#include "stats.h"
#include "tables.h"

#include <QTextStream>

#include <cstdio>

namespace velumar::journal {

namespace {

const QString kProgram = QStringLiteral("velumar-journal");

// Starts from a fresh Invocation, so nothing parsed before the mistake is carried along. `why`
// brings its own line end.
Invocation Misuse(const QString& why)
{
    Invocation inv;
    inv.mode = Invocation::Mode::Misuse;
    inv.error = kProgram + QStringLiteral(": ") + why;
    return inv;
}

}  // namespace

QString UsageLine()
{
    return QStringLiteral(
        "Как вызывать: velumar-journal [ПАПКА...] | velumar-journal --export ФАЙЛ.xlsx|ФАЙЛ.csv "
        "[--items] [--summary] [--test НАЗВАНИЕ] ПАПКА...|--lab | velumar-journal --lab[=СТРОКА] | "
        "velumar-journal --help | "
        "velumar-journal --version\n");
}

QString HelpText()
{
    // The text repeats the fallback connection of LabConninfo and the exit codes of RunExport, so
    // a change there has to be made here too.
    return QStringLiteral(
        "Использование: velumar-journal [ПАПКА...]\n"
        "       velumar-journal --lab[=СТРОКА_СВЯЗИ]\n"
        "       velumar-journal --export ФАЙЛ.xlsx|ФАЙЛ.csv [--items] [--summary] "
        "[--test НАЗВАНИЕ] ПАПКА...|--lab\n"
        "Журнал результатов: результаты учеников, оценки и разбор вопросов по папкам "
        "классов.\n"
        "Без ключей открывает окно с этими папками (без папок — с прошлыми).\n"
        "\n"
        "  --export ФАЙЛ      записать таблицу в ФАЙЛ без окна: книга Excel для .xlsx,\n"
        "                     иначе CSV (UTF-8, поля через точку с запятой)\n"
        "  --items            разбор по вопросам вместо результатов (в .xlsx —\n"
        "                     со сводкой вторым листом)\n"
        "  --summary          сводка: по строке на версию теста (записей, средний\n"
        "                     процент, разброс, KR-20, число оценок 2–5)\n"
        "  --test НАЗВАНИЕ    только тест с этим названием\n"
        "  --lab[=СТРОКА]     весь компьютерный класс из его базы PostgreSQL (все\n"
        "                     компьютеры, все классы); новые записи видны сразу.\n"
        "                     Строка связи libpq; по умолчанию $VELUMAR_LAB_DB\n"
        "                     или «dbname=velumar»\n"
        "  --help             эта справка\n"
        "  --version          версия программы\n"
        "\n"
        "Код выхода: 0 — готово, 1 — папку или файл не удалось прочитать или записать,\n"
        "2 — неверный вызов.\n");
}

Invocation ParseArguments(const QStringList& arguments)
{
    Invocation inv;
    bool export_ = false, help = false, version = false, optionsDone = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // After "--" everything is a folder, which lets a folder name begin with a dash. A lone
        // "-" is taken as a folder as well.
        if (optionsDone || a == QStringLiteral("-") || !a.startsWith(u'-')) {
            inv.folders << a;
            continue;
        }
        // "--name=value" or "--name value".
        const qsizetype eq = a.indexOf(u'=');
        const QString name = eq < 0 ? a : a.left(eq);
        // Takes what follows the equals sign or, without one, uses up the next argument by moving
        // `i` on. That argument is taken as it stands, even if it begins with a dash. False means
        // there was none.
        auto value = [&](QString* out) {
            if (eq >= 0) {
                *out = a.mid(eq + 1);
                return true;
            }
            if (i + 1 >= arguments.size())
                return false;
            *out = arguments[++i];
            return true;
        };
        if (name == QStringLiteral("--")) {
            optionsDone = true;
        } else if (name == QStringLiteral("--help") || name == QStringLiteral("-h")) {
            help = true;
        } else if (name == QStringLiteral("--version")) {
            // With a value attached, as in --items=1, this and --summary do not match and end as
            // an unknown option.
            version = true;
        } else if (name == QStringLiteral("--items") && eq < 0) {
            inv.items = true;
        } else if (name == QStringLiteral("--summary") && eq < 0) {
            inv.summary = true;
        } else if (name == QStringLiteral("--export")) {
            export_ = true;
            if (!value(&inv.exportPath) || inv.exportPath.isEmpty())
                return Misuse(QStringLiteral("после --export нужно имя файла\n"));
        } else if (name == QStringLiteral("--lab")) {
            // The connection string is optional, so it is accepted only after an equals sign and
            // the next argument is left alone. The cut is at the first sign: --lab=dbname=school
            // gives "dbname=school". In "--lab 5A" the second word is a folder, and the pair is
            // refused at the end.
            inv.lab = true;
            if (eq >= 0)
                inv.labConninfo = a.mid(eq + 1);
        } else if (name == QStringLiteral("--test")) {
            if (!value(&inv.testName) || inv.testName.isEmpty())
                return Misuse(QStringLiteral("после --test нужно название теста\n"));
        } else {
            return Misuse(QStringLiteral("неизвестный ключ «%1»\n").arg(a));
        }
    }
    // Help wins over version and version over export, whatever their order on the line. An unknown
    // option has already returned by now.
    if (help) {
        inv.mode = Invocation::Mode::Help;
    } else if (version) {
        inv.mode = Invocation::Mode::Version;
    } else if (export_) {
        if (inv.folders.isEmpty() && !inv.lab)
            return Misuse(QStringLiteral("не указана ни одна папка класса для выгрузки\n"));
        if (inv.items && inv.summary &&
            !inv.exportPath.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
            return Misuse(QStringLiteral(
                "в CSV помещается одна таблица: --items и --summary вместе — только в .xlsx\n"));
        inv.mode = Invocation::Mode::Export;
    } else if (inv.items || inv.summary || !inv.testName.isEmpty()) {
        // Options that shape an export are refused without one rather than silently ignored. With
        // none of them the mode stays as Invocation sets it.
        return Misuse(QStringLiteral("--items, --summary и --test — только вместе с --export\n"));
    }
    if (inv.lab && !inv.folders.isEmpty())
        return Misuse(QStringLiteral("--lab и папки классов вместе не открываются\n"));
    return inv;
}

QString LabConninfo(const Invocation& inv)
{
    // The command line comes first, then the environment, then the local default. A bare --lab and
    // an empty --lab= both count as not given. The default applies only when the variable is
    // unset; one set to an empty string is returned empty.
    if (!inv.labConninfo.isEmpty())
        return inv.labConninfo;
    return qEnvironmentVariable("VELUMAR_LAB_DB", QStringLiteral("dbname=velumar"));
}

namespace {

// The rows asked for, straight into the table or the figures.
class ExportRows : public RowSink {
public:
    // A null `results` means that rows go to the statistics instead of a table. The writer is
    // borrowed and must outlive this object.
    ExportRows(const Invocation& inv, TableWriter* results) : results_(results)
    {
        filter_.testName = inv.testName;
    }

    void Classes(const std::vector<FolderReport>& classes) override
    {
        // Row looks names up by Result::folder, so the source must call Classes before the first
        // row, with the classes in the order those indexes use.
        for (const FolderReport& f : classes)
            names_ << f.className;
        // Begun here and not at the first row, so a table with no matching rows still gets its
        // columns.
        if (results_)
            results_->Begin(QStringLiteral("Результаты"), ResultColumns());
    }

    void Row(const Result& r) override
    {
        const QString& className = names_[r.folder];
        if (!filter_.Matches(r, className))
            return;
        if (!results_) {
            figures_.Add(r);
            return;
        }
        // The cells are a member so that their storage is reused from row to row.
        ResultRow(r, className, cells_);
        results_->Row(cells_);
    }

    std::vector<TestStats> Figures() const { return figures_.Finish(); }

private:
    TableWriter* results_;
    Filter filter_;
    QStringList names_;
    EachTestStats figures_;
    std::vector<Cell> cells_;
};

}  // namespace

int RunExport(const Invocation& inv)
{
    FolderSource source(inv.folders);
    return RunExport(inv, source);
}

int RunExport(const Invocation& inv, RecordSource& source)
{
    QTextStream err(stderr);
    const bool xlsx = IsXlsx(inv.exportPath);
    const bool figures = inv.items || inv.summary;
    // Results go out as they are read; figures are written once all are in.
    std::unique_ptr<TableWriter> writer = TableWriter::For(inv.exportPath, !figures);
    // The same writer serves both ways: given to `rows` it is filled during the read, withheld it
    // is filled from the finished tables below.
    ExportRows rows(inv, figures ? nullptr : writer.get());
    const std::vector<FolderReport> folders = source.Read(rows);
    int status = 0;
    for (const FolderReport& f : folders) {
        if (!f.error.isEmpty()) {
            err << f.error << '\n';
            status = 1;
        }
        // Skipped lines are reported but leave the status alone; only a folder's error makes the
        // export fail.
        if (f.damaged || f.newer)
            err << QStringLiteral(
                       "%1: пропущено испорченных строк журнала: %2, строк более "
                       "новой версии: %3\n")
                       .arg(f.path)
                       .arg(f.damaged)
                       .arg(f.newer);
    }
    // Checked after the loop, so the errors of all classes are printed and not just the first.
    if (status != 0)
        return status;  // a class left out: no file that looks whole
    if (figures) {
        const std::vector<TestStats> stats = rows.Figures();
        std::vector<Table> tables;
        if (inv.items) {
            std::vector<ItemsOfTest> tests;
            // Statistics carry only the test's key, so the source is asked for the question texts
            // of each version.
            for (const TestStats& st : stats)
                tests.push_back({st, source.QuestionTexts(st.key)});
            tables.push_back(ItemsTable(tests));
        }
        // --items alone gives two tables in .xlsx, items and then summary, but one in CSV.
        // ParseArguments refuses both options together for CSV, so that format gets a single
        // table.
        if (inv.summary || (inv.items && xlsx))
            tables.push_back(SummaryTable(stats));
        for (const Table& t : tables) {
            writer->Begin(t.name, t.columns);
            for (const auto& row : t.rows)
                writer->Row(row);
        }
    }
    // Needed on both paths, and the one place where this function learns that writing failed.
    const QString error = writer->Finish();
    if (!error.isEmpty()) {
        err << error << '\n';
        return 1;
    }
    return status;
}

}  // namespace velumar::journal
