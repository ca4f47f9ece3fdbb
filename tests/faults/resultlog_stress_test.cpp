// Many pupils finishing at once: every line of every writer must land whole.
#include "logwriter.h"
#include "resultlog.h"
#include "rules.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace velumar;

namespace {

// Forks the writers, lets them append to one log together, and checks the result line by line. A
// pipe serves as the starting gate, and the log is the only thing the writers share after that.
// The parent must reap every child before it reads the log, or lines still being written would
// look lost. Each line found is looked up among the 64 x 500 = 32000 expected ones, which tells
// damage, repeats and wrong order apart.
constexpr int kWriters = 64;
constexpr int kLinesEach = 500;

QString StressLine(int writer, int n)
{
    return QStringLiteral("Писатель%1_%2 Оценка 5 Время 1 минут 2 секунд").arg(writer).arg(n);
}

struct Written {
    int writer;
    int n;
};

}  // namespace

TEST(ResultLogStress, SixtyFourWritersAtOnceLeaveEveryLineWholeAndOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // All writers wait on the gate and start together when it closes.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork: " << errno;
            break;  // the gate still opens for those already started
        }
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            // The read returns 0 only when every copy of the write end is closed, the parent's and
            // each child's. A signal must not let a writer through early.
            while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
            }
            for (int n = 0; n < kLinesEach; ++n) {
                // A generous wait: this checks the lines, not how fair the lock is.
                const AppendOutcome o = AppendResult(StressLine(w, n), dir.path(), 60000);
                // Leaving by _exit skips destructors, so a child does not delete the temporary
                // folder the others still use.
                if (!o.ok())
                    ::_exit(10 + static_cast<int>(o.kind));
            }
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    ::close(gate[0]);
    QElapsedTimer clock;
    clock.start();
    ::close(gate[1]);

    for (size_t w = 0; w < pids.size(); ++w) {
        int status = 0;
        while (::waitpid(pids[w], &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "writer " << w << " failed, status " << status
            << " (exit 10 + outcome kind when an append failed)";
    }
    const qint64 ms = clock.elapsed();
    RecordProperty("append_ms", static_cast<int>(ms));

    QHash<QByteArray, Written> expected;
    for (int w = 0; w < kWriters; ++w)
        for (int n = 0; n < kLinesEach; ++n)
            expected.insert(faults::Cp1251(StressLine(w, n)), {w, n});

    const QByteArray log = faults::ReadAll(QDir(dir.path()).filePath(kLogFileName));
    ASSERT_TRUE(log.endsWith("\r\n"));
    QList<QByteArray> lines = log.split('\n');
    // The check above guarantees that this last piece is empty, so no partial line is dropped
    // unseen.
    lines.removeLast();  // after the final LF

    std::vector<int> lastOf(kWriters, -1);
    QList<QByteArray> damaged, duplicated, outOfOrder;
    QHash<QByteArray, bool> seen;
    for (QByteArray& line : lines) {
        if (!line.endsWith('\r')) {
            damaged.append(line);
            continue;
        }
        line.chop(1);
        const auto it = expected.constFind(line);
        if (line.contains('\r') || it == expected.cend()) {
            damaged.append(line);
            continue;
        }
        if (seen.contains(line)) {
            duplicated.append(line);
            continue;
        }
        seen.insert(line, true);
        // One writer's lines keep the order it wrote them in.
        if (it->n <= lastOf[it->writer])
            outOfOrder.append(line);
        // Set even after a line out of order: for 0, 2, 1, 3 only the 1 is reported.
        lastOf[it->writer] = it->n;
    }
    EXPECT_TRUE(damaged.isEmpty())
        << damaged.size()
        << " damaged or interleaved lines, first: " << damaged.value(0).toHex().constData();
    EXPECT_TRUE(duplicated.isEmpty()) << duplicated.size() << " duplicated lines";
    EXPECT_TRUE(outOfOrder.isEmpty()) << outOfOrder.size() << " lines out of their writer's order";
    // One line lost and another doubled would still give 32000 lines in all, but only 31999
    // distinct ones here.
    EXPECT_EQ(seen.size(), kWriters * kLinesEach) << "lines missing";
    EXPECT_EQ(lines.size(), kWriters * kLinesEach);
    std::printf("%d writers x %d lines appended in %lld ms\n", kWriters, kLinesEach,
                static_cast<long long>(ms));
}
