// What saving the running test adds to an answer: the text alone, and the
// whole atomic save (write beside, fsync, rename, fsync the folder) on disk.
// The folder is made under the current directory, or under
// VELUMAR_BENCH_DIR, so that it lies on a real disk and not on a tmpfs.
#include "savedtest.h"
#include "testsession.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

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
    AttemptStore store(dir.path());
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
    AttemptStore store(dir.path());
    const SavedTest s = HalfDone();
    if (!dir.isValid() || store.Save(s)) {
        state.SkipWithError("no state to load");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(store.Load(s.surname, s.testName).ok());
}
BENCHMARK(BM_LoadSavedTest)->Unit(benchmark::kMicrosecond);

// What the road does on every answer that does not finish: the answer, the
// snapshot and the save, one after another.
struct StillClock final : Clock {
    double SecondsSinceMidnight() const override { return 36000.0; }
    double MonotonicSeconds() const override { return 5000.0; }
};

Test HundredQuestions()
{
    Test t;
    t.name = QStringLiteral("Итоговый_по_физике");
    t.fingerprint = QByteArray(64, 'c');
    for (int k = 1; k <= 100; ++k) {
        Question q;
        q.text = QStringLiteral("Вопрос %1").arg(k);
        q.answers = {QStringLiteral("а"), QStringLiteral("б"), QStringLiteral("в"),
                     QStringLiteral("г")};
        q.rightAnswerLine = QString::number(k % 4 + 1);
        q.rightAnswer = k % 4 + 1;
        t.questions.push_back(q);
    }
    return t;
}

void BM_AnswerAndSave(benchmark::State& state)
{
    QTemporaryDir dir(BenchFolder() + QStringLiteral("/savedtest-bench-XXXXXX"));
    AttemptStore store(dir.path());
    StillClock clock;
    StdRandom random;
    std::unique_ptr<TestSession> session;
    int answered = 0;
    for (auto _ : state) {
        if (!session || answered >= 98) {
            state.PauseTiming();
            session = std::make_unique<TestSession>(HundredQuestions(), clock, random);
            session->SetSurname(QStringLiteral("Константинопольская"));
            session->Begin();
            session->StartClock();
            answered = 0;
            state.ResumeTiming();
        }
        session->Answer(answered % 4);
        ++answered;
        if (store.Save(session->Snapshot()))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_AnswerAndSave)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
