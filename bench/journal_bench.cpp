// The teacher's journal at a school's scale: loading a class folder and its
// statistics, and what the pupil's finish pays for writing one record.
#include "classroom.h"
#include "finishrecord.h"
#include "journal_records.h"
#include "journalrecord.h"
#include "resultlog.h"
#include "stats.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

using namespace velumar::journal;

namespace {

using bench::Pupil;

// The pupil's write: open for appending, lock, one write, fsync, close.
bool Append(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // Zeroed l_start and l_len, counted from SEEK_SET, cover the whole file however long it grows.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_SETLKW waits for another holder instead of failing. The chain stops at the first failure,
    // so nothing is written without the lock, and a short write counts as failed. The fsync puts
    // the disk's own time into the figure; the close below releases the lock.
    bool ok = ::fcntl(fd, F_SETLKW, &lock) == 0 &&
              ::write(fd, bytes.constData(), bytes.size()) == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void BM_LoadAndStatistics(benchmark::State& state)
{
    QTemporaryDir dir;
    if (!bench::WriteJournal(dir.path(), static_cast<int>(state.range(0))))
        state.SkipWithError("cannot write the journal");
    // The folder is read afresh each round, so the time covers reading, parsing and the statistics
    // of every test found.
    for (auto _ : state) {
        const Classroom room = LoadClassrooms({dir.path()});
        int items = 0;
        for (const TestKey& key : TestsIn(room.results))
            items += static_cast<int>(ComputeStats(key, RecordsOf(room.results, key)).items.size());
        benchmark::DoNotOptimize(items);
        // A loader that dropped records would look faster, so a count other than the one written
        // marks the run as failed.
        if (room.results.size() != static_cast<size_t>(state.range(0)))
            state.SkipWithError("records lost");
    }
    // Complexity(oN) fits the times of the three sizes against this N.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadAndStatistics)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The parts of the above, to see where the time goes.
void BM_ParseOnly(benchmark::State& state)
{
    // Built in memory before the loop, so neither the disk nor the making of records is timed.
    const QByteArray bytes = bench::JournalOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseJournal(bytes).records.size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseOnly)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_StatisticsOnly(benchmark::State& state)
{
    std::mt19937 rng(7);
    std::vector<Result> results;
    for (int i = 0; i < state.range(0); ++i)
        results.push_back({Source::Journal, 0, Pupil(rng, i)});
    for (auto _ : state) {
        int items = 0;
        for (const TestKey& key : TestsIn(results))
            items += static_cast<int>(ComputeStats(key, RecordsOf(results, key)).items.size());
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(BM_StatisticsOnly)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RecordLineAndAppend(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(kJournalFileName);
    std::mt19937 rng(7);
    const Record r = Pupil(rng, 1);
    // Puts the header in first, so that the timed appends all meet a file that already has
    // content.
    Append(path, JournalHeader());
    for (auto _ : state) {
        // Formatting the line is timed together with the append; BM_RecordLine gives the
        // formatting alone, and the difference is the file's share.
        if (!Append(path, RecordLine(r)))
            state.SkipWithError("cannot append");
    }
}
BENCHMARK(BM_RecordLineAndAppend)->Unit(benchmark::kMicrosecond);

// What the pupil's finish pays for the journal: the record of a 100-question
// session with the computer, the login and the time, and the program's own
// append (no-link open, checks, one lock try, one write, sync) into an
// existing journal.
void BM_FinishJournalRecord(benchmark::State& state)
{
    QTemporaryDir dir;
    velumar::Result result;
    result.testName = QStringLiteral("Природа");
    result.fingerprint = QByteArray(64, 'a');
    result.surname = QStringLiteral("Петров");
    result.total = result.asked = 100;
    result.right = 80;
    result.grade = 4;
    // The last flag is false for every fifth question, 20 of 100, which agrees with the 80 right
    // set above.
    for (int i = 0; i < 100; ++i)
        result.questions.push_back({i, i % 4 + 1, false, i % 5 != 0});
    for (auto _ : state) {
        // Made inside the loop because a finish pays for looking up the seat and building the
        // record too. The folder starts empty, so only the first round meets no journal.
        const Record r = velumar::JournalRecordOf(result, velumar::CurrentSeat());
        const velumar::AppendOutcome o =
            velumar::AppendLineTo(dir.path(), kJournalFileName, RecordLine(r), JournalHeader(), 0);
        if (!o.ok())
            state.SkipWithError(o.message.toStdString().c_str());
    }
}
BENCHMARK(BM_FinishJournalRecord)->Unit(benchmark::kMicrosecond);

void BM_RecordLine(benchmark::State& state)
{
    std::mt19937 rng(7);
    const Record r = Pupil(rng, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(RecordLine(r));
}
BENCHMARK(BM_RecordLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
