#include "commandline.h"

#include "filter.h"
#include "tables.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <cstdio>

namespace velumar::journal {

namespace {

const QString kExport = QStringLiteral("export");

}  // namespace

bool WantsExport(const QStringList& arguments)
{
    for (const QString& a : arguments)
        if (a == QStringLiteral("--export") || a.startsWith(QStringLiteral("--export=")) ||
            a == QStringLiteral("--help") || a == QStringLiteral("-h"))
            return true;
    return false;
}

int RunExport(const QStringList& arguments)
{
    QTextStream err(stderr);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Выгрузка журнала результатов в .xlsx или CSV."));
    parser.addOption({kExport, QStringLiteral("Записать таблицу в ФАЙЛ (.xlsx или .csv)."),
                      QStringLiteral("ФАЙЛ")});
    parser.addOption({QStringLiteral("items"),
                      QStringLiteral("Выгрузить разбор по вопросам вместо результатов.")});
    parser.addOption({QStringLiteral("test"), QStringLiteral("Только тест с этим названием."),
                      QStringLiteral("НАЗВАНИЕ")});
    parser.addPositionalArgument(QStringLiteral("ПАПКА"),
                                 QStringLiteral("Папки классов с журналами."),
                                 QStringLiteral("ПАПКА..."));
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(arguments)) {
        err << parser.errorText() << '\n';
        return 2;
    }
    if (parser.isSet(help)) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    const QStringList folders = parser.positionalArguments();
    const QString path = parser.value(kExport);
    if (path.isEmpty() || folders.isEmpty()) {
        err << QStringLiteral(
            "Как вызывать: velumar-journal --export ФАЙЛ.xlsx|ФАЙЛ.csv "
            "[--items] [--test НАЗВАНИЕ] ПАПКА...\n");
        return 2;
    }
    const Classroom room = LoadClassrooms(folders);
    int status = 0;
    for (const FolderReport& f : room.folders) {
        if (!f.error.isEmpty()) {
            err << f.error << '\n';
            status = 1;
        }
        if (f.damaged || f.newer)
            err << QStringLiteral(
                       "%1: пропущено испорченных строк журнала: %2, строк более "
                       "новой версии: %3\n")
                       .arg(f.path)
                       .arg(f.damaged)
                       .arg(f.newer);
    }
    Filter filter;
    filter.testName = parser.value(QStringLiteral("test"));
    Table table;
    if (parser.isSet(QStringLiteral("items"))) {
        std::vector<ItemsOfTest> tests;
        for (const TestKey& key : TestsIn(room.results)) {
            if (!filter.testName.isEmpty() && key.testName != filter.testName)
                continue;
            tests.push_back({ComputeStats(key, RecordsOf(room.results, key)),
                             QuestionTexts(ClassFolders(folders), key.testName, key.fingerprint)});
        }
        table = ItemsTable(tests);
    } else {
        table = ResultsTable(room, Select(room, filter));
    }
    const QString error = SaveTable(path, table);
    if (!error.isEmpty()) {
        err << error << '\n';
        return 1;
    }
    return status;
}

}  // namespace velumar::journal
