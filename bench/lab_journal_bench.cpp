// The teacher's window over the lab's database (a server of the bench's own):
// from opening the lab to the painted table, and from a PC's record to its
// row on screen.
#include "journal_records.h"
#include "journalwindow.h"
#include "labdatabase.h"
#include "labserver.h"
#include "labsource.h"
#include "newlab.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>

using namespace velumar::journal;
using velumar::lab::LabDatabase;

namespace {

// One server for the whole run; it only grows, so the sizes go up.
struct Lab {
    labtest::LabServer server;
    std::unique_ptr<LabDatabase> admin, pc;
    QString teacher;
    int records = 0;

    bool Up()
    {
        if (admin)
            return true;
        if (!server.problem().empty())
            return false;
        admin = std::move(labtest::NewLab(server).value);
        if (!admin)
            return false;
        const QString password = velumar::lab::RandomPassword();
        admin->AddComputer(QStringLiteral("bench-pc"), password);
        admin->AddTeacher(QStringLiteral("uchitel"), QStringLiteral("bench-pw"));
        pc = std::move(LabDatabase::Open(QString::fromStdString(server.tcpConninfo(
                                             "velumar_pc_bench-pc", password.toStdString())))
                           .value);
        teacher = QString::fromStdString(server.tcpConninfo("uchitel", "bench-pw"));
        return pc != nullptr;
    }
    // The lab holds `n` records of the made-up school, as PCs' own.
    bool Fill(int n)
    {
        if (!Up())
            return false;
        std::mt19937 rng(7);
        std::vector<std::pair<QString, QByteArray>> lines;
        for (int i = records; i < n; ++i) {
            const Record r = bench::Pupil(rng, i);
            lines.emplace_back(r.computer, RecordLine(r));
        }
        // Imported without a class: the rows the PCs' records make.
        auto added = admin->ImportJournal(QString(), lines);
        if (!added.ok())
            return false;
        records = std::max(records, n);
        return true;
    }
};

Lab& TheLab()
{
    static Lab lab;
    return lab;
}

void BM_LabWindowOpen(benchmark::State& state)
{
    Lab& lab = TheLab();
    if (!lab.Fill(static_cast<int>(state.range(0)))) {
        state.SkipWithError("no lab");
        return;
    }
    for (auto _ : state) {
        JournalWindow w;
        w.OpenSource(std::make_unique<LabSource>(lab.teacher));
        w.show();
        auto* table = w.findChild<QTableView*>(QStringLiteral("results"));
        // The lab is read away from the window's thread: until its rows are in.
        QElapsedTimer limit;
        limit.start();
        while (table->model()->rowCount() < state.range(0) && limit.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        table->viewport()->repaint();
        QApplication::processEvents();
        if (table->model()->rowCount() < state.range(0))
            state.SkipWithError("rows missing");
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LabWindowOpen)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A PC adds a record; the time until the open window shows its row.
void BM_LabRecordToShown(benchmark::State& state)
{
    Lab& lab = TheLab();
    if (!lab.Fill(static_cast<int>(state.range(0)))) {
        state.SkipWithError("no lab");
        return;
    }
    JournalWindow w;
    w.OpenSource(std::make_unique<LabSource>(lab.teacher));
    w.show();
    auto* table = w.findChild<QTableView*>(QStringLiteral("results"));
    std::mt19937 rng(11);
    int n = 0;
    for (auto _ : state) {
        Record r = bench::Pupil(rng, 0);
        r.when = QDateTime::currentDateTime();  // the newest: on top
        const int before = table->model()->rowCount();
        const auto start = std::chrono::steady_clock::now();
        lab.pc->AddRecord(QStringLiteral("live-%1-%2").arg(state.range(0)).arg(++n),
                          velumar::lab::RecordKind::Journal, RecordLine(r));
        QElapsedTimer limit;
        limit.start();
        while (table->model()->rowCount() == before && limit.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        table->viewport()->repaint();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (table->model()->rowCount() == before)
            state.SkipWithError("the record never showed");
        state.SetIterationTime(took.count());
    }
}
BENCHMARK(BM_LabRecordToShown)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// What the records take on the server's disk, per record, indexes included.
void BM_LabRecordBytes(benchmark::State& state)
{
    Lab& lab = TheLab();
    if (!lab.Fill(100000)) {
        state.SkipWithError("no lab");
        return;
    }
    const std::string info = lab.server.adminConninfo();
    PGconn* c = PQconnectdb(info.c_str());
    double bytes = 0, rows = 0;
    for (auto _ : state) {
        PGresult* r = PQexec(c,
                             "SELECT pg_total_relation_size('velumar.records'), count(*)"
                             " FROM velumar.records");
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            bytes = std::atof(PQgetvalue(r, 0, 0));
            rows = std::atof(PQgetvalue(r, 0, 1));
        }
        PQclear(r);
    }
    PQfinish(c);
    if (rows > 0)
        state.counters["bytes_per_record"] = bytes / rows;
}
BENCHMARK(BM_LabRecordBytes)->Iterations(1);

}  // namespace
