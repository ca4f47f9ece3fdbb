// The teacher's window over a school's years: from opening the folder to the
// table, the chart and the question table of the chosen test on screen.
#include "journalrecord.h"
#include "journalwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

using namespace velumar::journal;

namespace {

QByteArray Journal(int records)
{
    std::mt19937 rng(7);
    QByteArray bytes = JournalHeader();
    for (int i = 0; i < records; ++i) {
        Record r;
        r.when = QDateTime(QDate(2020, 9, 1).addDays(i / 60), QTime(8, 0).addSecs(i % 60 * 300),
                           Qt::OffsetFromUTC, 3 * 3600);
        r.testName = QStringLiteral("Тест по теме %1").arg(i % 8);
        r.fingerprint = Fingerprint(r.testName.toUtf8());
        r.computer = QStringLiteral("pc%1").arg(i % 15);
        r.login = QStringLiteral("uchenik");
        r.surname = QStringLiteral("Фамилия%1").arg(i % 900);
        r.questions = r.asked = 30;
        for (int k = 1; k <= 30; ++k) {
            const bool right = rng() % 3 != 0;
            r.answers.push_back({k, right ? 1 : 2, right});
            r.right += right;
        }
        r.percent = r.right * 100 / 30;
        r.grade = r.percent < 50 ? 2 : r.percent < 75 ? 3 : r.percent < 90 ? 4 : 5;
        bytes += RecordLine(r);
    }
    return bytes;
}

void BM_WindowOpenAndChooseTest(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray bytes = Journal(static_cast<int>(state.range(0)));
    QFile f(QDir(dir.path()).filePath(kJournalFileName));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        state.SkipWithError("cannot write the journal");
    f.close();
    for (auto _ : state) {
        JournalWindow w;
        w.OpenFolders({dir.path()});
        w.findChild<QComboBox*>(QStringLiteral("testFilter"))->setCurrentIndex(1);
        w.show();
        QApplication::processEvents();
        if (w.ChosenStats().records != state.range(0) / 8)
            state.SkipWithError("wrong selection");
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WindowOpenAndChooseTest)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;  // keep the remembered folders out of the user's settings
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
