// What saving the running test adds to an answer: the text alone, and the
// whole atomic save (write beside, fsync, rename, fsync the folder) on disk.
// The folder is made under the current directory, or under
// VELUMAR_BENCH_DIR, so that it lies on a real disk and not on a tmpfs.
#include "savedtest.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace velumar;

namespace {

// A 100-question test half done: the largest state a pupil really leaves.
SavedTest HalfDone()
{
    SavedTest s;
    s.testName = QStringLiteral("Итоговый_по_физике");
    s.fingerprint = QByteArray(64, 'c');
    s.surname = QStringLiteral("Константинопольская");
    for (int k = 0; k < 100; ++k)
        s.order.push_back((k * 37) % 100);
    s.position = 51;
    for (int p = 1; p < 51; ++p)
        s.answers.push_back(p % 4 + 1);
    s.right = 30;
    s.hinted = {3, 17, 40};
    s.hintsLeft = 12;
    s.minutes = 14;
    s.seconds = 33;
    s.savedAt = QDateTime::currentDateTimeUtc();
    s.savedAt.setTime(
        QTime(s.savedAt.time().hour(), s.savedAt.time().minute(), s.savedAt.time().second()));
    return s;
}

QString BenchFolder()
{
    const QByteArray env = qgetenv("VELUMAR_BENCH_DIR");
    return env.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(env);
}

void BM_SerializeSavedTest(benchmark::State& state)
{
    const SavedTest s = HalfDone();
    for (auto _ : state)
        benchmark::DoNotOptimize(SerializeSavedTest(s));
}
BENCHMARK(BM_SerializeSavedTest)->Unit(benchmark::kMicrosecond);

void BM_ParseSavedTest(benchmark::State& state)
{
    const QByteArray text = SerializeSavedTest(HalfDone());
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseSavedTest(text).ok());
}
BENCHMARK(BM_ParseSavedTest)->Unit(benchmark::kMicrosecond);

void BM_SaveTest(benchmark::State& state)
{
    QTemporaryDir dir(BenchFolder() + QStringLiteral("/savedtest-bench-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no folder for the bench");
        return;
    }
    UnfinishedTests store(dir.path());
    SavedTest s = HalfDone();
    for (auto _ : state) {
        s.seconds = (s.seconds + 1) % 60;
        if (store.Save(s))
            state.SkipWithError("save failed");
    }
    state.SetLabel(dir.path().toStdString());
}
BENCHMARK(BM_SaveTest)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_LoadSavedTest(benchmark::State& state)
{
    QTemporaryDir dir(BenchFolder() + QStringLiteral("/savedtest-bench-XXXXXX"));
    UnfinishedTests store(dir.path());
    const SavedTest s = HalfDone();
    if (!dir.isValid() || store.Save(s)) {
        state.SkipWithError("no state to load");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(store.Load(s.surname, s.testName).ok());
}
BENCHMARK(BM_LoadSavedTest)->Unit(benchmark::kMicrosecond);

}  // namespace
