// How long the test logic takes for the things a pupil waits on: loading a
// full test, drawing the order, one answer click, one clock tick.
#include "answers.h"
#include "interfaces.h"
#include "loader.h"
#include "resultlog.h"
#include "start.h"
#include "testclock.h"
#include "teststate.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Модуль1;

namespace {

// A full test: 100 questions of realistic length, CR LF, in the given code page.
QByteArray HundredQuestions(bool utf8)
{
    QString text;
    for (int k = 1; k <= kMaxQuestions; ++k) {
        text += QStringLiteral("Вопрос %1: какой из ответов ниже верен для этого вопроса?\r\n").arg(k);
        for (int a = 1; a <= 4; ++a)
            text += QStringLiteral("Ответ %1 к вопросу %2, несколько слов пояснения\r\n").arg(a).arg(k);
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
    auto s = std::make_unique<TestState>();
    for (auto _ : state) {
        s->QuestionCount = 0;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const LoadError e = ReadTest(*s, buffer, QStringLiteral("тест"));
        benchmark::DoNotOptimize(e.kind);
    }
    if (s->QuestionCount != kMaxQuestions)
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
    auto s = std::make_unique<TestState>();
    for (auto _ : state) {
        s->QuestionCount = 0;
        const LoadError e = LoadTestFile(*s, path);
        benchmark::DoNotOptimize(e.kind);
    }
    if (s->QuestionCount != kMaxQuestions)
        state.SkipWithError("the prepared test did not load");
}
BENCHMARK(BM_LoadTestFile)->Unit(benchmark::kMicrosecond);

void BM_DrawOrder(benchmark::State& state)
{
    auto s = std::make_unique<TestState>();
    s->QuestionCount = static_cast<int16_t>(state.range(0));
    StdRandom random;
    random.Seed(43210.5);
    for (auto _ : state) {
        DrawOrder(*s, random);
        benchmark::DoNotOptimize(s->Order.data());
    }
}
BENCHMARK(BM_DrawOrder)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);

class NoView final : public TestView {
public:
    void SetBarRange(Bar, float, float) override {}
    void SetBarValue(Bar, float) override {}
    void SetQuestion(const QString& q, const std::array<QString, 4>& a) override
    {
        benchmark::DoNotOptimize(q.constData());
        benchmark::DoNotOptimize(a.data());
    }
    void SetStatus(const QString& clock, const QString&, const QString& position,
                   const QString&) override
    {
        benchmark::DoNotOptimize(clock.constData());
        benchmark::DoNotOptimize(position.constData());
    }
};

class NoUi final : public Ui {
public:
    QString InputBox(const QString&, const QString&, const QString&) override { return {}; }
    void MessageBox(const QString&, const QString&) override {}
    void ShowTestWindow() override {}
    void CloseTestWindow() override { finished = true; }
    void ShowResultsWindow() override {}
    void ResultNotLogged(const QString&, const AppendOutcome&) override {}
    bool finished = false;
};

// A loaded 100-question test in its window, on the first question.
std::unique_ptr<TestState> RunningTest()
{
    auto s = std::make_unique<TestState>();
    QByteArray bytes = HundredQuestions(false);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ReadTest(*s, buffer, QStringLiteral("тест"));
    StdRandom random;
    random.Seed(1.0);
    DrawOrder(*s, random);
    s->TimeLimit = kTimeLimitMinutes;
    s->Position = 1;
    return s;
}

void BM_AnswerClick(benchmark::State& state)
{
    auto s = RunningTest();
    NoView view;
    NoUi ui;
    int answer = 0;
    for (auto _ : state) {
        // Never the last question: the finish would write the results log.
        if (s->Position >= s->QuestionCount - 1) {
            s->Position = 1;
            s->CorrectCount = 0;
        }
        benchmark::DoNotOptimize(AnswerClick(*s, view, ui, answer));
        answer = (answer + 1) % 4;
    }
    if (ui.finished)
        state.SkipWithError("the test finished during the benchmark");
}
BENCHMARK(BM_AnswerClick);

class SteppingClock final : public Clock {
public:
    double SecondsSinceMidnight() const override { return now_; }
    double MonotonicSeconds() const override { return now_ += 0.25; }

private:
    mutable double now_ = 1000.0;
};

void BM_ClockTick(benchmark::State& state)
{
    auto s = RunningTest();
    SteppingClock clock;
    StartClock(*s, clock);
    NoView view;
    NoUi ui;
    for (auto _ : state) {
        // Keep clear of the time limit: its tick would run the finish.
        if (s->Minutes >= kTimeLimitMinutes - 1)
            s->Minutes = 0;
        benchmark::DoNotOptimize(ClockTick(*s, clock, view, ui));
    }
    if (ui.finished)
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
