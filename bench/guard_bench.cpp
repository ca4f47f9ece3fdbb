// The guarded mode's cost to the pupil, through the real socket to the real
// service: one answer, its state committed to the folder before the reply;
// one tick of the test window; connecting up to the first list.
//
//   build/bench/velumar_guard_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
// (the median is the figure). Run it as root: the service then runs as
// nobody, as it refuses root, and each test is begun by an account of its
// own, as the service bounds the begins of one account.
#include "remotesession.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A folder with one test of `questions` questions, the service serving it.
class Served {
public:
    explicit Served(int questions)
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
        f.close();
        const std::string folder = dir_.path().toStdString();
        socket_ = folder + "/socket";
        const bool root = ::geteuid() == 0;
        uid_ = root ? 65534 : ::getuid();
        // Every account reaches the socket beside the test; nobody else writes.
        if (::chmod(folder.c_str(), 0755) != 0 ||
            (root && std::system(("chown -R 65534:65534 '" + folder + "'").c_str()) != 0))
            std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                         ::setresuid(65534, 65534, 65534) != 0))
                ::_exit(120);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a bench that dies takes it along
            ::execl(VELUMAR_GUARD_PROGRAM, VELUMAR_GUARD_PROGRAM, "--socket", socket_.c_str(),
                    "--folder", folder.c_str(), static_cast<char*>(nullptr));
            ::_exit(121);
        }
        struct stat st {};
        for (int i = 0; i < 200 && ::stat(socket_.c_str(), &st) != 0; ++i)
            ::usleep(10'000);
        ::usleep(50'000);  // bound before it listens
    }
    ~Served()
    {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // As `account` when root (the service counts begins per account, and
    // the kernel names the account at connect), else as this process.
    std::unique_ptr<velumar::RemoteSession> Connect(uid_t account = 0) const
    {
        const bool other = ::geteuid() == 0 && account != 0;
        if (other && ::setresuid(static_cast<uid_t>(-1), account, static_cast<uid_t>(-1)) != 0)
            std::abort();
        QString error;
        auto session = velumar::RemoteSession::Start(QString::fromStdString(socket_), uid_, &error);
        if (other && ::setresuid(static_cast<uid_t>(-1), 0, static_cast<uid_t>(-1)) != 0)
            std::abort();
        if (!session) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            std::abort();
        }
        return session;
    }
    // A fresh test, of a fresh account each time.
    std::unique_ptr<velumar::RemoteSession> Running() const
    {
        static uid_t accounts = 61000;
        auto session = Connect(++accounts);
        if (!session->Open(QStringLiteral("Test")).isEmpty())
            std::abort();
        if (!std::holds_alternative<velumar::QuestionView>(
                session->Begin(QStringLiteral("Bench"))) ||
            session->broken()) {
            std::fprintf(stderr, "%s\n", session->failure().toUtf8().constData());
            std::abort();
        }
        return session;
    }

private:
    QTemporaryDir dir_;
    std::string socket_;
    uid_t uid_ = 0;
    pid_t pid_ = -1;
};

// Connect, greet, list, quit: what the list waits for at start-up.
void BM_GuardConnect(benchmark::State& state)
{
    const Served served(30);
    for (auto _ : state) {
        auto session = served.Connect();
        benchmark::DoNotOptimize(session->ListTests());
    }
}
BENCHMARK(BM_GuardConnect)->Unit(benchmark::kMicrosecond);

// One answer that does not end the test, its state committed before the
// reply; a new test when one ends.
void BM_GuardAnswer(benchmark::State& state)
{
    const Served served(100);
    auto session = served.Running();
    int answered = 0;
    for (auto _ : state) {
        if (session->ending() != velumar::Ending::Running || answered == 99) {
            state.PauseTiming();
            session.reset();
            session = served.Running();
            answered = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(session->Answer(1));
        ++answered;
    }
}
BENCHMARK(BM_GuardAnswer)->Unit(benchmark::kMicrosecond);

// One 250 ms tick of the test window: the clock read from the service.
// A connection takes so many requests at most; a new one before that.
void BM_GuardTick(benchmark::State& state)
{
    const Served served(100);
    auto session = served.Running();
    int ticks = 0;
    for (auto _ : state) {
        if (++ticks == 10'000) {
            state.PauseTiming();
            session = served.Running();
            ticks = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(session->Tick());
    }
}
BENCHMARK(BM_GuardTick)->Unit(benchmark::kMicrosecond);

}  // namespace
