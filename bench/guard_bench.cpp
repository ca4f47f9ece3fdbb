// The guarded mode's cost to the pupil: starting the helper, and one request
// of the test window carried to it and back.
#include "remotesession.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// A folder with one test of `questions` questions.
class Folder {
public:
    explicit Folder(int questions)
    {
        QByteArray text;
        for (int k = 1; k <= questions; ++k) {
            text += "Question " + QByteArray::number(k) + "\r\n";
            for (int a = 1; a <= 4; ++a)
                text += "Answer " + QByteArray::number(a) + "\r\n";
            text += QByteArray::number(k % 4 + 1) + "\r\n";
        }
        QFile f(dir_.filePath(QStringLiteral("Test")));
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            std::abort();
    }
    QStringList Args() const { return {QStringLiteral("--folder"), dir_.path()}; }

private:
    QTemporaryDir dir_;
};

const QString kHelper = QStringLiteral(VELUMAR_GUARD_PROGRAM);

std::unique_ptr<velumar::RemoteSession> Running(const Folder& folder)
{
    QString error;
    auto session = velumar::RemoteSession::Start(kHelper, folder.Args(), &error);
    if (!session || !session->Open(QStringLiteral("Test")).isEmpty())
        std::abort();
    // A surname of its own each time: the helper would continue a left test.
    static int pupils = 0;
    session->SetSurname(QStringLiteral("Bench%1").arg(++pupils));
    session->Begin();
    return session;
}

// Start, greet, list, quit: what the list waits for at start-up.
void BM_GuardStartUp(benchmark::State& state)
{
    const Folder folder(30);
    for (auto _ : state) {
        QString error;
        auto session = velumar::RemoteSession::Start(kHelper, folder.Args(), &error);
        benchmark::DoNotOptimize(session->ListTests());
        session.reset();
    }
}
BENCHMARK(BM_GuardStartUp)->Unit(benchmark::kMillisecond);

// One answer that does not end the test; a new test when one ends.
void BM_GuardAnswer(benchmark::State& state)
{
    const Folder folder(100);
    auto session = Running(folder);
    int answered = 0;
    for (auto _ : state) {
        if (answered == 99) {
            state.PauseTiming();
            session = Running(folder);
            answered = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(session->Answer(1));
        ++answered;
    }
}
BENCHMARK(BM_GuardAnswer)->Unit(benchmark::kMicrosecond);

// One 250 ms tick of the test window.
void BM_GuardTick(benchmark::State& state)
{
    const Folder folder(100);
    auto session = Running(folder);
    for (auto _ : state)
        benchmark::DoNotOptimize(session->Tick());
}
BENCHMARK(BM_GuardTick)->Unit(benchmark::kMicrosecond);

}  // namespace
