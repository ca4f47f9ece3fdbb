// How long the test logic takes for the things a pupil waits on: loading a
// full test, drawing the order, one answer click, one clock tick.
#include "clock.h"
#include "loader.h"
#include "random.h"
#include "resultlog.h"
#include "rules.h"
#include "testsession.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace velumar;

namespace {

// A full test: 100 questions of realistic length, CR LF, in the given code page.
QByteArray HundredQuestions(bool utf8)
{
    QString text;
    for (int k = 1; k <= kMaxQuestions; ++k) {
        text +=
            QStringLiteral("Вопрос %1: какой из ответов ниже верен для этого вопроса?\r\n").arg(k);
        for (int a = 1; a <= 4; ++a)
            text +=
                QStringLiteral("Ответ %1 к вопросу %2, несколько слов пояснения\r\n").arg(a).arg(k);
        text += QString::number(k % 4 + 1) + QStringLiteral("\r\n");
    }
    if (utf8)
        return text.toUtf8();
    QStringEncoder to("windows-1251");
    return to.encode(text);
}

void BM_ReadTest(benchmark::State& state)
{
    const bool utf8 = state.range(0) != 0;
    QByteArray bytes = HundredQuestions(utf8);
    Test test;
    for (auto _ : state) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const LoadError e = ReadTest(buffer, QStringLiteral("тест"), &test);
        benchmark::DoNotOptimize(e.kind);
    }
    if (test.questions.size() != kMaxQuestions)
        state.SkipWithError("the prepared test did not load");
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetLabel(utf8 ? "UTF-8" : "Windows-1251");
}
BENCHMARK(BM_ReadTest)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LoadTestFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("Физика"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the test file");
            return;
        }
        f.write(HundredQuestions(false));
    }
    Test test;
    for (auto _ : state) {
        const LoadError e = LoadTestFile(path, &test);
        benchmark::DoNotOptimize(e.kind);
    }
    if (test.questions.size() != kMaxQuestions)
        state.SkipWithError("the prepared test did not load");
}
BENCHMARK(BM_LoadTestFile)->Unit(benchmark::kMicrosecond);

void BM_DrawOrder(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    StdRandom random;
    random.Seed(43210.5);
    for (auto _ : state) {
        std::vector<int> order = DrawOrder(count, random);
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_DrawOrder)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);

class SteppingClock final : public Clock {
public:
    double SecondsSinceMidnight() const override { return now_; }
    double MonotonicSeconds() const override { return now_ += 0.25; }

private:
    mutable double now_ = 1000.0;
};

// A loaded 100-question test, started, on the first question.
struct RunningTest {
    RunningTest()
    {
        QByteArray bytes = HundredQuestions(false);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        ReadTest(buffer, QStringLiteral("тест"), &test);
        Restart();
    }
    // Never the last question nor the last minute: the finish is not what is timed.
    void Restart()
    {
        session.reset();
        session.emplace(test, clock, random);
        session->SetSurname(QStringLiteral("Петров"));
        benchmark::DoNotOptimize(session->Begin());
        session->StartClock();
    }
    Test test;
    SteppingClock clock;
    StdRandom random;
    std::optional<TestSession> session;
};

void BM_AnswerClick(benchmark::State& state)
{
    RunningTest run;
    int answer = 0, asked = 1;
    bool finished = false;
    for (auto _ : state) {
        if (asked >= kMaxQuestions - 1) {
            state.PauseTiming();
            run.Restart();
            asked = 1;
            state.ResumeTiming();
        }
        const AnswerOutcome out = run.session->Answer(answer);
        benchmark::DoNotOptimize(out.next.text.constData());
        finished = finished || out.ending != Ending::Running;
        answer = (answer + 1) % 4;
        ++asked;
    }
    if (finished)
        state.SkipWithError("the test finished during the benchmark");
}
BENCHMARK(BM_AnswerClick);

void BM_ClockTick(benchmark::State& state)
{
    RunningTest run;
    int ticks = 0;
    bool finished = false;
    for (auto _ : state) {
        // Keep clear of the time limit: its tick would run the finish.
        if (++ticks >= (kTimeLimitMinutes - 1) * 60 * 4) {
            state.PauseTiming();
            run.Restart();
            ticks = 0;
            state.ResumeTiming();
        }
        const TickOutcome out = run.session->Tick();
        benchmark::DoNotOptimize(out.status.minutes);
        finished = finished || out.ending != Ending::Running;
    }
    if (finished)
        state.SkipWithError("the test finished during the benchmark");
}
BENCHMARK(BM_ClockTick);

// One result line into the log on the local disk, nobody else writing: the
// folder, the no-link open, the checks, the lock, the line-end look, the
// write with the signals held and the sync. The folder is on the same disk
// as the temporary folder (set TMPDIR to measure another one).
void BM_AppendResult(benchmark::State& state)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const QString line = QStringLiteral("Петров Оценка 4 Время 12 минут 5 секунд");
    for (auto _ : state) {
        const AppendOutcome o = AppendResult(line, dir.path());
        if (!o.ok()) {
            state.SkipWithError(o.message.toStdString().c_str());
            break;
        }
    }
}
BENCHMARK(BM_AppendResult)->Unit(benchmark::kMicrosecond);

}  // namespace
