// The teacher's window over a school's years: from opening the folder to the
// table, the chart and the question table of the chosen test on screen.
#include "journal_records.h"
#include "journalrecord.h"
#include "journalwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace velumar::journal;

namespace {

void BM_WindowOpenAndChooseTest(benchmark::State& state)
{
    QTemporaryDir dir;
    if (!bench::WriteJournal(dir.path(), static_cast<int>(state.range(0))))
        state.SkipWithError("cannot write the journal");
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
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// One keystroke in the surname filter with a test chosen: the table and the
// test's figures are redone.
void BM_SurnameKeystroke(benchmark::State& state)
{
    QTemporaryDir dir;
    if (!bench::WriteJournal(dir.path(), static_cast<int>(state.range(0))))
        state.SkipWithError("cannot write the journal");
    JournalWindow w;
    w.OpenFolders({dir.path()});
    w.findChild<QComboBox*>(QStringLiteral("testFilter"))->setCurrentIndex(1);
    auto* surname = w.findChild<QLineEdit*>(QStringLiteral("surnameFilter"));
    bool odd = false;
    for (auto _ : state) {
        surname->setText(odd ? QStringLiteral("Фамилия1") : QString());
        odd = !odd;
    }
}
BENCHMARK(BM_SurnameKeystroke)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
