// The results log when the folder or the file fights back: each fault gives
// its own outcome and a Russian message, leaves the earlier lines as they
// were, and once the fault is gone the same line goes in.
#include "logwriter.h"
#include "resultlog.h"
#include "rules.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <ostream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velumar;
using Kind = AppendOutcome::Kind;

namespace {

// Drives AppendResult against a log that cannot be written, then against the same log once it can.
// The parameterised test writes a case's starting bytes, calls the fault's arrange step, appends
// through faults::AppendInChild under the handicap that step returned, compares outcome and file
// bytes, then mends and appends from the test process itself. The starting bytes must go in before
// arrange, which may take away write permission or measure the file. A second test holds the lock
// and appends with no wait at all.
const QString kLine = QStringLiteral("Петров Оценка 4 Время 12 минут 5 секунд");
const QByteArray kEarlier =
    faults::Cp1251(QStringLiteral("Иванова Оценка 5 Время 20 минут 41 секунд\r\n"
                                  "Сидоров Оценка 3 Время 30 минут 0 секунд\r\n"));
constexpr int kLockWaitMs = 200;

// The two halves work as a pair: arrange runs in the test process, and the function it returns is
// handed to AppendInChild. An empty function means there is no handicap; a returned text says why
// the handicap could not be set up.
struct Fault {
    // Sets the fault up in the folder; returns what the writer must run under.
    std::function<std::function<QString()>(const QString& folder)> arrange;
    // Takes the fault away again.
    std::function<void(const QString& folder)> mend;
};

struct FaultCase {
    const char* name;
    QByteArray before;  // the log's bytes ahead of the fault; null: no log file
    Fault fault;
    Kind kind;
    int error;  // expected errno, 0 when any will do
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

QString LogPath(const QString& folder)
{
    return QDir(folder).filePath(kLogFileName);
}

bool HasCyrillic(const QString& text)
{
    for (QChar c : text) {
        // The range runs from А to я. Ё (0x0401) and ё (0x0451) lie outside it, so a text with no
        // other Cyrillic letter would not count.
        if (c.unicode() >= 0x0410 && c.unicode() <= 0x044F)
            return true;
    }
    return false;
}

// Mode bits do not stop root; the writer then runs as nobody.
std::function<QString()> AsUnprivileged()
{
    // The rights are dropped only when the returned function is called. Dropping them here would
    // take them from the test process, which still has to mend the folder and retry.
    return [] { return faults::DropRootIfAny(); };
}

Fault ReadOnlyFolder()
{
    // Mode 0555 lets the writer enter the folder but create nothing in it, so the missing log
    // cannot be made.
    return {[](const QString& folder) {
                ::chmod(QFile::encodeName(folder).constData(), 0555);
                return AsUnprivileged();
            },
            [](const QString& folder) { ::chmod(QFile::encodeName(folder).constData(), 0755); }};
}

Fault ReadOnlyLog()
{
    // QTemporaryDir makes its folder for the owner alone. Opening it to 0755 lets another user
    // reach the log, so that the refusal comes from the file's own mode 0444 and not from the
    // folder.
    return {[](const QString& folder) {
                ::chmod(QFile::encodeName(folder).constData(), 0755);
                ::chmod(QFile::encodeName(LogPath(folder)).constData(), 0444);
                return AsUnprivileged();
            },
            [](const QString& folder) {
                ::chmod(QFile::encodeName(LogPath(folder)).constData(), 0644);
            }};
}

Fault NameTakenByFolder()
{
    // A folder under the log's name cannot be opened for writing, hence EISDIR in the case table.
    // The mend uses rmdir, which works only while that folder is still empty.
    return {[](const QString& folder) {
                QDir(folder).mkdir(kLogFileName);
                return std::function<QString()>();
            },
            [](const QString& folder) { QDir(folder).rmdir(kLogFileName); }};
}

Fault NameTakenByPipe()
{
    // Nobody reads this pipe, so a plain blocking write-only open would hang until a reader came.
    // The case therefore also shows that the writer gets an answer back.
    return {[](const QString& folder) {
                ::mkfifo(QFile::encodeName(LogPath(folder)).constData(), 0644);
                return std::function<QString()>();
            },
            [](const QString& folder) { QFile::remove(LogPath(folder)); }};
}

// The file may grow by a few bytes only: the write starts, then fails.
Fault DiskFullMidLine()
{
    return {
        [](const QString& folder) {
            const qint64 size = QFileInfo(LogPath(folder)).size();
            // The limit is set inside the returned function because it lowers the hard limit too,
            // which an unprivileged process cannot raise again. Set in arrange, it would also hit
            // the retry; kept here, it leaves nothing to mend.
            return std::function<QString()>([size] {
                // kLine takes 39 bytes in Windows-1251 and 41 with its line end, so ten spare
                // bytes stop it partway. After a 41-byte log without a line end the limit is 51.
                const rlimit limit{static_cast<rlim_t>(size + 10), static_cast<rlim_t>(size + 10)};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return QStringLiteral("setrlimit: %1").arg(errno);
                return QString();
            });
        },
        [](const QString&) {}};
}

Fault LockedByAnotherProgram()
{
    // Both lambdas need the same holder, and std::function takes only copyable targets, so the
    // unique_ptr sits behind a shared_ptr. Copies of the case share that one slot too.
    auto holder = std::make_shared<std::unique_ptr<faults::LockHolder>>();
    return {
        [holder](const QString& folder) {
            *holder = std::make_unique<faults::LockHolder>(LogPath(folder));
            // Without the lock the append would simply succeed and blame the writer. A handicap
            // that fails turns this into a setup error instead.
            if (!(*holder)->holding())
                return std::function<QString()>([] { return QStringLiteral("no lock holder"); });
            return std::function<QString()>();
        },
        [holder](const QString&) { holder->reset(); }};
}

class ResultLogFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ResultLogFault, ReportsKeepsEarlierLinesAndRetrySucceeds)
{
    const FaultCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    const QString log = LogPath(folder);
    // The test is for null, not empty: an empty but non-null array would still be passed to
    // WriteAll.
    if (!c.before.isNull())
        faults::WriteAll(log, c.before);

    const std::function<QString()> handicap = c.fault.arrange(folder);
    QElapsedTimer clock;
    clock.start();
    const faults::ChildOutcome got = faults::AppendInChild(kLine, folder, kLockWaitMs, handicap);
    const qint64 waited = clock.elapsed();
    // Mending comes first because GTEST_SKIP and FAIL both return at once, and QTemporaryDir
    // cannot empty a folder left read-only. Only a failed change of user is skipped; other setup
    // errors fail.
    if (!got.ran) {
        c.fault.mend(folder);
        if (got.setupError.startsWith(QStringLiteral("cannot become uid")))
            GTEST_SKIP() << "running as root and " << got.setupError.toStdString();
        FAIL() << "could not run the writer: " << got.setupError.toStdString();
    }

    EXPECT_EQ(got.outcome.kind, c.kind) << "errno " << got.outcome.error;
    if (c.error != 0) {
        EXPECT_EQ(got.outcome.error, c.error);
    }
    EXPECT_TRUE(HasCyrillic(got.outcome.message)) << got.outcome.message.toStdString();
    EXPECT_TRUE(got.outcome.message.contains(kLogFileName)) << got.outcome.message.toStdString();
    // The measured time includes starting the child, so the upper bound is loose while the lower
    // one is exactly the wait asked for.
    if (c.kind == Kind::Locked) {
        EXPECT_GE(waited, kLockWaitMs) << "gave up before the wait was over";
        EXPECT_LT(waited, 5000) << "the wait is not bounded";
    }
    // isFile is false for the folder and the pipe as well, so those may still stand here; only a
    // regular file counts as written.
    if (c.before.isNull()) {
        EXPECT_FALSE(QFileInfo(log).isFile()) << "something was written in place of the log";
    } else {
        EXPECT_EQ(faults::ReadAll(log), c.before) << "earlier lines changed or a partial line left";
    }

    c.fault.mend(folder);
    const AppendOutcome retry = AppendResult(kLine, folder, kLockWaitMs);
    EXPECT_TRUE(retry.ok()) << retry.message.toStdString();
    // Builds the expected bytes from the case. For the hand-edited line that is 41 + 2 + 39 + 2 =
    // 84 bytes; a missing log gets no leading line end.
    QByteArray after = c.before.isNull() ? QByteArray() : c.before;
    if (!after.isEmpty() && !after.endsWith('\n'))
        after += "\r\n";  // a hand-edited last line gets its end first
    after += faults::Cp1251(kLine) + "\r\n";
    EXPECT_EQ(faults::ReadAll(log), after);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ResultLogFault,
    ::testing::Values(
        FaultCase{"ReadOnlyFolder", QByteArray(), ReadOnlyFolder(), Kind::ReadOnly, EACCES},
        FaultCase{"ReadOnlyLogFile", kEarlier, ReadOnlyLog(), Kind::ReadOnly, EACCES},
        FaultCase{"NameTakenByFolder", QByteArray(), NameTakenByFolder(), Kind::NotAFile, EISDIR},
        FaultCase{"NameTakenByPipe", QByteArray(), NameTakenByPipe(), Kind::NotAFile, 0},
        FaultCase{"DiskFullMidLine", kEarlier, DiskFullMidLine(), Kind::NoSpace, EFBIG},
        FaultCase{"DiskFullAfterHandEditedLine",
                  faults::Cp1251(QStringLiteral("Иванова Оценка 5 Время 20 минут 41 секунд")),
                  DiskFullMidLine(), Kind::NoSpace, EFBIG},
        FaultCase{"LockedByAnotherProgram", kEarlier, LockedByAnotherProgram(), Kind::Locked, 0}),
    [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// A window retries from a timer: with no wait the answer must come at once,
// and say who holds the log.
TEST(ResultLogLock, NoWaitAnswersAtOnceAndNamesTheHolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = LogPath(dir.path());
    faults::WriteAll(log, kEarlier);
    faults::LockHolder holder(log);
    ASSERT_TRUE(holder.holding());

    QElapsedTimer clock;
    clock.start();
    const AppendOutcome o = AppendResult(kLine, dir.path(), 0);
    const qint64 took = clock.elapsed();
    EXPECT_EQ(o.kind, Kind::Locked);
    EXPECT_LT(took, 50) << "a try without waiting took " << took << " ms";
    EXPECT_TRUE(o.message.contains(QStringLiteral("заперт другой программой")))
        << o.message.toStdString();
    EXPECT_TRUE(o.message.contains(QStringLiteral("процесс %1").arg(holder.pid())))
        << o.message.toStdString();
    EXPECT_EQ(faults::ReadAll(log), kEarlier);

    // The next try again has no wait, so it passes only if the lock is already free when Release
    // returns.
    holder.Release();
    EXPECT_TRUE(AppendResult(kLine, dir.path(), 0).ok());
    EXPECT_EQ(faults::ReadAll(log), kEarlier + faults::Cp1251(kLine) + "\r\n");
}

}  // namespace
