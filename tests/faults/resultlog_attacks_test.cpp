// The results log in a class folder every pupil can write to: what another
// pupil plants in place of the log is refused, nothing outside the log is
// touched, and a log the program creates stays usable by the whole class.
// The pupils are throwaway accounts the tests become in a child process.
#include "logwriter.h"
#include "mustrun.h"
#include "resultlog.h"
#include "rules.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velumar;
using Kind = AppendOutcome::Kind;
using faults::Account;
using faults::kPupilA;
using faults::kPupilB;

namespace {

const QString kLine = QStringLiteral("Петров Оценка 4 Время 12 минут 5 секунд");
// Built from kLine, which must stay above it: constants in one file are initialised from top to
// bottom.
const QByteArray kLineBytes = faults::Cp1251(kLine) + "\r\n";
const QByteArray kVictimsOwn = "export PATH=/usr/bin:/bin\n";
constexpr int kLockWaitMs = 200;
constexpr qint64 kBoundMs = 2000;  // a refusal is immediate; this is generous

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

struct stat StatOf(const QString& path)
{
    // lstat() looks at the entry itself and does not follow a link, which is what the tests on
    // planted links need. A missing file comes back all zero, so its size reads as 0 and callers
    // need no separate check.
    struct stat st {};
    if (::lstat(Native(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

// A folder set up as root: the mode (with any sticky or setgid bit) and owner.
bool Prepare(const QString& folder, mode_t mode, uid_t owner, gid_t group)
{
    // The owner is set first, so chmod() has the last word on the mode bits.
    return ::chown(Native(folder).constData(), owner, group) == 0 &&
           ::chmod(Native(folder).constData(), mode) == 0;
}

bool WriteOwned(const QString& path, const QByteArray& bytes, mode_t mode, Account who)
{
    // Runs as root and sets owner and mode after writing, so an existing file can be reused: its
    // bytes, owner and mode are all replaced.
    faults::WriteAll(path, bytes);
    return ::chown(Native(path).constData(), who.uid, who.gid) == 0 &&
           ::chmod(Native(path).constData(), mode) == 0;
}

// One append of kLine by `who`, in a child, bounded in time.
faults::ChildOutcome AppendAs(Account who, const QString& folder, mode_t umask = 022)
{
    return faults::AppendInChild(kLine, folder, kLockWaitMs,
                                 [who, umask] { return faults::Become(who, umask); });
}

class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Changing owners and becoming two different users is possible only for root.
        if (::geteuid() != 0)
            VELUMAR_MUST_RUN_OR_SKIP("needs root to play two pupils");
        ASSERT_TRUE(classDir_.isValid());
        folder = classDir_.path();
        // The pupils must be able to walk to the temporary folders.
        for (QDir up = QFileInfo(folder).dir(); !up.isRoot(); up.cdUp()) {
            // An account needs the execute bit on every folder above the class folder to reach it.
            // The class folder itself is left out, because each test gives it a mode of its own
            // with Prepare().
            if ((StatOf(up.path()).st_mode & S_IXOTH) == 0)
                VELUMAR_MUST_RUN_OR_SKIP(up.path().toStdString() << " is closed to other accounts");
        }
        log = QDir(folder).filePath(kLogFileName);
    }

    QTemporaryDir classDir_;
    QString folder, log;
};

// One row of the table below: how to plant the thing, and which kind and which word the refusal
// must carry. The word is there because several rows share a kind and only the message tells them
// apart.
struct Attack {
    const char* name;
    // Plants the thing in place of the log, as pupil A would.
    std::function<bool(const QString& log, const QString& home)> plant;
    Kind kind;
    QString word;  // what the message must say
};

bool PlantLink(const QString& target, const QString& log)
{
    // lchown() gives the link itself to pupil A. A plain chown() would follow it and change the
    // owner of the victim's file, or fail on a link that leads nowhere.
    return ::symlink(Native(target).constData(), Native(log).constData()) == 0 &&
           ::lchown(Native(log).constData(), kPupilA.uid, kPupilA.gid) == 0;
}

bool PlantSocket(const QString& log)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = Native(log);
    // The path has to be strictly shorter than the field, so that the zeroed structure still ends
    // it with a null byte.
    if (fd < 0 || path.size() >= static_cast<qsizetype>(sizeof addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // bind() is what creates the entry in the folder. It stays there after the descriptor is
    // closed, so the append meets a socket with nobody behind it.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

TEST_F(SharedFolder, WhatAnotherPupilPlantsIsRefusedAndNothingElseIsTouched)
{
    const QString link = QStringLiteral("подменён ссылкой");
    const Attack attacks[] = {
        {"link to the victim's own file",
         [](const QString& l, const QString& h) { return PlantLink(h + "/profile", l); },
         Kind::Symlink, link},
        {"link to a file only root may read",
         [](const QString& l, const QString& h) { return PlantLink(h + "/root-only", l); },
         Kind::Symlink, link},
        {"dangling link",
         [](const QString& l, const QString& h) { return PlantLink(h + "/made-by-victim", l); },
         Kind::Symlink, link},
        {"link to itself", [](const QString& l, const QString&) { return PlantLink(l, l); },
         Kind::Symlink, link},
        {"link to a FIFO",
         [](const QString& l, const QString& h) {
             // The FIFO is made in the victim's home and only the link stands in the class folder,
             // so the expected answer is about the link and not about what it leads to.
             return ::mkfifo(Native(h + "/fifo").constData(), 0666) == 0 &&
                    PlantLink(h + "/fifo", l);
         },
         Kind::Symlink, link},
        {"FIFO",
         [](const QString& l, const QString&) {
             return ::mkfifo(Native(l).constData(), 0666) == 0 &&
                    ::chown(Native(l).constData(), kPupilA.uid, kPupilA.gid) == 0;
         },
         Kind::NotAFile, QStringLiteral("каналом")},
        {"socket", [](const QString& l, const QString&) { return PlantSocket(l); }, Kind::NotAFile,
         QStringLiteral("сокетом")},
        {"folder", [](const QString& l, const QString&) { return QDir().mkdir(l); }, Kind::NotAFile,
         QStringLiteral("папкой")},
        {"another pupil's file that only he can read back",
         [](const QString& l, const QString&) { return WriteOwned(l, "", 0622, kPupilA); },
         Kind::Foreign, QStringLiteral("принадлежит другому пользователю")},
        {"hard link to the victim's own file",
         [](const QString& l, const QString& h) {
             // Both names share one inode owned by pupil B, who is also the one appending. Neither
             // the owner nor the mode gives this away, so the refusal has to come from the entry
             // being a hard link.
             return ::link(Native(h + "/profile").constData(), Native(l).constData()) == 0;
         },
         Kind::Foreign, QStringLiteral("жёсткая ссылка")},
    };
    for (const Attack& a : attacks) {
        SCOPED_TRACE(a.name);
        // A class folder, and the victim's own files outside it.
        QTemporaryDir fresh, freshHome;
        ASSERT_TRUE(fresh.isValid() && freshHome.isValid());
        const QString f = fresh.path(), h = freshHome.path(), l = QDir(f).filePath(kLogFileName);
        ASSERT_TRUE(Prepare(f, 01777, 0, 0));
        ASSERT_TRUE(Prepare(h, 0755, kPupilB.uid, kPupilB.gid));
        // Pupil B may write to this file, so an append that followed the link would succeed and
        // show up as changed contents. The permissions would not stop it.
        ASSERT_TRUE(WriteOwned(h + "/profile", kVictimsOwn, 0644, kPupilB));
        ASSERT_TRUE(WriteOwned(h + "/root-only", "secret\n", 0600, Account{0, 0}));
        ASSERT_TRUE(a.plant(l, h));
        // Taken after planting and before the append, to be compared with the same entry
        // afterwards.
        const struct stat planted = StatOf(l);

        QElapsedTimer clock;
        clock.start();
        const faults::ChildOutcome got = AppendAs(kPupilB, f);
        ASSERT_TRUE(got.ran) << got.setupError.toStdString();
        // Opening a FIFO for writing normally blocks until somebody reads from it. The time limit
        // makes such a wait a failure even if a refusal comes in the end.
        EXPECT_LT(clock.elapsed(), kBoundMs);
        EXPECT_EQ(got.outcome.kind, a.kind) << got.outcome.message.toStdString();
        EXPECT_TRUE(got.outcome.message.contains(a.word)) << got.outcome.message.toStdString();
        EXPECT_TRUE(got.outcome.message.contains(u"«Itog.mp3»"_qs));

        EXPECT_EQ(faults::ReadAll(h + "/profile"), kVictimsOwn);
        EXPECT_EQ(faults::ReadAll(h + "/root-only"), "secret\n");
        // Creating a file through the dangling link would put it in the victim's home, so its
        // absence shows that the link was not followed on creation either.
        EXPECT_FALSE(QFileInfo::exists(h + "/made-by-victim"));
        const struct stat after = StatOf(l);
        // The same inode number means the entry was left in place. Deleting the planted thing and
        // writing a new log would otherwise look like a harmless outcome.
        EXPECT_EQ(after.st_ino, planted.st_ino) << "the planted entry was replaced";
        EXPECT_EQ(after.st_size, planted.st_size);
        // The log's name must be the one entry, so no temporary or substitute file is left beside
        // it. QDir::System is needed for sockets, FIFOs and broken links to be listed.
        EXPECT_EQ(QDir(f).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{kLogFileName});
    }
}

TEST_F(SharedFolder, LogsThatBelongToTheClassAreAppendedTo)
{
    constexpr Account kRoot{0, 0};
    // The third case is the counterpart of the refused file in the test above. Both are pupil A's
    // with mode 0622, which pupil B cannot read, but here A also owns the folder, and that makes
    // the log acceptable.
    const struct {
        const char* name;
        Account folderOwner;
        Account logOwner;
        mode_t logMode;
    } cases[] = {
        {"left by another pupil's append when the log was missing", kRoot, kPupilA, 0666},
        {"made by root", kRoot, kRoot, 0666},
        {"the folder owner's, write-only for the class", kPupilA, kPupilA, 0622},
        {"the pupil's own", kRoot, kPupilB, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed for each case, so the log is created anew under the owner and mode that the case
        // asks for.
        QFile::remove(log);
        ASSERT_TRUE(Prepare(folder, 01777, c.folderOwner.uid, c.folderOwner.gid));
        ASSERT_TRUE(WriteOwned(log, "A\r\n", c.logMode, c.logOwner));
        const faults::ChildOutcome got = AppendAs(kPupilB, folder);
        ASSERT_TRUE(got.ran) << got.setupError.toStdString();
        EXPECT_TRUE(got.outcome.ok()) << got.outcome.message.toStdString();
        EXPECT_EQ(faults::ReadAll(log), "A\r\n" + kLineBytes);
    }
}

// A log the program creates gets the folder's read and write bits whatever
// the creator's umask, so that the next pupil can append too.
TEST_F(SharedFolder, NewLogTakesTheFoldersBitsSoTheNextPupilCanAppend)
{
    constexpr Account kRoot{0, 0};
    // `expected` is the folder's mode with only the read and write bits kept: 01733 gives 0622 and
    // 02770 gives 0660. The last two folders give others no write bit, so there the second pupil
    // must fail.
    const struct {
        const char* name;
        mode_t folderMode;
        Account owner;
        gid_t group;
        mode_t expected;
        bool nextPupilMay;
    } cases[] = {
        {"class folder 1777", 01777, kRoot, 0, 0666, true},
        {"group folder 2770", 02770, kRoot, faults::kClassGroup, 0660, true},
        {"sticky group folder 3770", 03770, kRoot, faults::kClassGroup, 0660, true},
        {"drop box 1733: pupils write, only the owner reads", 01733, kRoot, 0, 0622, true},
        {"own folder 0755", 0755, kPupilA, kPupilA.gid, 0644, false},
        {"private folder 0700", 0700, kPupilA, kPupilA.gid, 0600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log);
        ASSERT_TRUE(Prepare(folder, c.folderMode, c.owner.uid, c.group));
        // The umask 077 is the strictest a pupil is likely to have. Left to act on a plain 0666,
        // it would give 0600 and shut everyone else out of the log.
        const faults::ChildOutcome first = AppendAs(kPupilA, folder, 077);
        ASSERT_TRUE(first.ran) << first.setupError.toStdString();
        ASSERT_TRUE(first.outcome.ok()) << first.outcome.message.toStdString();
        const struct stat st = StatOf(log);
        EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << (st.st_mode & 07777);
        EXPECT_EQ(st.st_uid, kPupilA.uid);
        // A setgid folder passes its group on to new files. Pupil A's own group is a different
        // one, so finding the class group here shows that the inheritance was kept.
        if (c.folderMode & S_ISGID) {
            EXPECT_EQ(st.st_gid, faults::kClassGroup);
        }

        const faults::ChildOutcome next = AppendAs(kPupilB, folder, 077);
        ASSERT_TRUE(next.ran) << next.setupError.toStdString();
        EXPECT_EQ(next.outcome.ok(), c.nextPupilMay) << next.outcome.message.toStdString();
        // A refused second append must leave the first line exactly as it was, with no partial
        // record behind it.
        EXPECT_EQ(faults::ReadAll(log), c.nextPupilMay ? kLineBytes + kLineBytes : kLineBytes);
    }
}

// Pupils may append to a log they cannot read; the missing end of a
// hand-edited last line is then left alone, since it cannot be seen.
TEST_F(SharedFolder, WriteOnlyLogIsAppendedTo)
{
    // The log belongs to root with mode 0622, so a pupil may write but not read. With "note" at
    // the end, the pupil's record joins straight on to it, while root can see the missing end and
    // puts CR LF in first.
    const struct {
        const char* name;
        Account who;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"ended lines, pupil", kPupilB, "A\r\n", "A\r\n" + kLineBytes},
        {"teacher's note without an end, pupil", kPupilB, "A\r\nnote", "A\r\nnote" + kLineBytes},
        {"teacher's note without an end, owner who can read", Account{0, 0}, "A\r\nnote",
         "A\r\nnote\r\n" + kLineBytes},
    };
    ASSERT_TRUE(Prepare(folder, 0755, 0, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteOwned(log, c.before, 0622, Account{0, 0}));
        const faults::ChildOutcome got = AppendAs(c.who, folder);
        ASSERT_TRUE(got.ran) << got.setupError.toStdString();
        EXPECT_TRUE(got.outcome.ok()) << got.outcome.message.toStdString();
        EXPECT_EQ(faults::ReadAll(log), c.after);
    }
}

// A SIGTERM or Ctrl+C that comes while the record is being written acts only
// once the record is in. A huge record makes the write long enough to be hit.
TEST(ResultLogSignals, TerminationDuringTheWriteWaitsForTheRecord)
{
    // 64 << 20 is 67108864 bytes.
    constexpr qsizetype kRecord = 64 << 20;
    constexpr int kTries = 5;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        bool hitMidWrite = false;
        // Whether the signal lands inside the write is a matter of timing, so an attempt that
        // missed is repeated with a new folder and a new child.
        for (int attempt = 0; attempt < kTries && !hitMidWrite; ++attempt) {
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const QString path = QDir(dir.path()).filePath(QStringLiteral("big"));
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::alarm(30);
                // The two bytes kept back are for CR LF, so the whole record is exactly kRecord
                // bytes and the final size can be compared directly.
                QByteArray record(kRecord - 2, 'x');
                record.append("\r\n");
                AppendLineTo(dir.path(), QStringLiteral("big"), record, QByteArray(), 1000);
                ::_exit(0);
            }
            // Wait for the first bytes, then signal at once.
            const QDeadlineTimer deadline(10000);
            off_t seen = 0;
            while (!deadline.hasExpired()) {
                // Stays 0 while the file does not exist yet, so the loop covers both waiting for
                // the file and waiting for its first bytes.
                seen = StatOf(path).st_size;
                if (seen > 0)
                    break;
                ::usleep(20);
            }
            ::kill(pid, sig);
            // Until it is waited for here, the child keeps its process id even if it has already
            // exited, so the signal above could not reach an unrelated process.
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            const off_t final = StatOf(path).st_size;
            // Either nothing was seen before the deadline, or the record was already whole when
            // the signal went out. Neither says anything about a signal in the middle of a write.
            if (seen == 0 || seen >= kRecord)
                continue;  // missed the write; try again
            hitMidWrite = true;
            // The signal must still end the child once the record is in. A normal exit would mean
            // that it had been swallowed, not postponed.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
            EXPECT_EQ(final, kRecord) << "the record was torn at " << seen;
        }
        // Without a hit there is nothing to judge, so the test is reported as skipped and not as
        // passed. This leaves the whole test, so the signals still to come are not tried either.
        if (!hitMidWrite)
            GTEST_SKIP() << "the write was never caught under way in " << kTries << " tries";
    }
}

}  // namespace
