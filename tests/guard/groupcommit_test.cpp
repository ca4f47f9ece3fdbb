// The round's commit under the store: nothing under its final name before
// the commit, every change in the order asked, a read of a pending file
// never served stale, a file replaced twice synced once, and on a disk that
// fails, every change that did not get there told by its name.
#include "groupcommit.h"
#include "failingdisk.h"
#include "savedtest.h"

#include "mustrun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

using velumar::AttemptStore;
using velumar::FinishedTest;
using velumar::UnkeptChange;
using velumar::guard::GroupCommit;

namespace {

class Commits : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        store_.SetCommits(&commit_);
    }
    void TearDown() override { store_.SetCommits(nullptr); }
    FinishedTest Finished(const QString& line) const
    {
        return {AttemptStore::NewFinishedFileName(),
                QStringLiteral("Физика"),
                QStringLiteral("1001"),
                1,
                line,
                "запись\n"};
    }
    // Every file of the hidden folder, temporary ones included.
    QStringList Files() const
    {
        return QDir(dir_.filePath(velumar::kUnfinishedFolderName))
            .entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QTemporaryDir dir_;
    AttemptStore store_{dir_.path()};
    GroupCommit commit_;
};

TEST_F(Commits, NothingIsInPlaceBeforeTheCommitAndAllIsAfterIt)
{
    const FinishedTest a = Finished(QStringLiteral("первый"));
    const FinishedTest b = Finished(QStringLiteral("второй"));
    ASSERT_FALSE(store_.SaveFinished(a));
    ASSERT_FALSE(store_.SaveFinished(b));
    ASSERT_FALSE(store_.SaveFinished(a));  // again, in the same round
    EXPECT_FALSE(Files().contains(a.fileName));
    EXPECT_FALSE(Files().contains(b.fileName));
    EXPECT_TRUE(commit_.Commit());
    QStringList both{a.fileName, b.fileName};
    both.sort();
    EXPECT_EQ(Files(), both) << "no temporary file left";
    EXPECT_EQ(commit_.rounds(), 1);
    EXPECT_EQ(commit_.filesSynced(), 2);  // the first bytes of `a` were never synced
    EXPECT_TRUE(commit_.Commit());
    EXPECT_EQ(commit_.rounds(), 1);  // nothing to do, no round
}

TEST_F(Commits, ChangesReachTheDiskInTheOrderAsked)
{
    const FinishedTest kept = Finished(QStringLiteral("старый"));
    ASSERT_FALSE(store_.SaveFinished(kept));
    ASSERT_TRUE(commit_.Commit());

    struct Case {
        const char* what;
        bool removeFirst;  // removed, then written anew; else written, then removed
        bool there;
    };
    for (const Case c : {Case{"removed, then written anew", true, true},
                         Case{"written, then removed", false, false}}) {
        SCOPED_TRACE(c.what);
        FinishedTest f = kept;
        f.logLine = QStringLiteral("новый");
        if (c.removeFirst) {
            store_.RemoveFinished(f);
            store_.SaveFinished(f);
        } else {
            store_.SaveFinished(f);
            store_.RemoveFinished(f);
        }
        ASSERT_TRUE(commit_.Commit());
        EXPECT_EQ(Files().contains(f.fileName), c.there) << Files().join(' ').toStdString();
        EXPECT_EQ(Files().size(), c.there ? 1 : 0) << Files().join(' ').toStdString();
        if (c.there) {
            const std::optional<FinishedTest> read = store_.LoadFinished(f.fileName);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->logLine, QStringLiteral("новый"));
        }
    }
}

TEST_F(Commits, AReadOfAPendingFileWaitsForItsCommit)
{
    const FinishedTest f = Finished(QStringLiteral("свежий"));
    ASSERT_FALSE(store_.SaveFinished(f));
    const std::optional<FinishedTest> read = store_.LoadFinished(f.fileName);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->logLine, QStringLiteral("свежий"));
    EXPECT_TRUE(commit_.empty());
    // The attempt numbers, read and replaced, count on within one round.
    EXPECT_EQ(store_.NextAttemptNumber(QStringLiteral("1001"), QStringLiteral("Физика")), 1);
    EXPECT_EQ(store_.NextAttemptNumber(QStringLiteral("1001"), QStringLiteral("Физика")), 2);
    // And a listing sees the round so far.
    ASSERT_FALSE(store_.SaveFinished(Finished(QStringLiteral("ещё"))));
    EXPECT_EQ(store_.ListFinished().size(), 2);
}

TEST(CommitsOnAFailingDisk, TellEachChangeThatDidNotGetThereAndKeepWhatWasThere)
{
    guardtest::FailingDisk disk;
    if (!disk.problem().empty())
        VELUMAR_MUST_RUN_OR_SKIP(disk.problem());
    AttemptStore store(QString::fromStdString(disk.path()));
    GroupCommit commit;
    std::vector<UnkeptChange> told;
    commit.OnUnkept([&](const UnkeptChange& change) { told.push_back(change); });
    store.SetCommits(&commit);
    const auto finished = [](const QString& line) {
        return FinishedTest{AttemptStore::NewFinishedFileName(),
                            QStringLiteral("Физика"),
                            QStringLiteral("1001"),
                            1,
                            line,
                            "запись\n"};
    };
    const FinishedTest kept = finished(QStringLiteral("старый"));
    const FinishedTest old = finished(QStringLiteral("уходит"));
    ASSERT_FALSE(store.SaveFinished(kept));
    ASSERT_FALSE(store.SaveFinished(old));
    ASSERT_TRUE(commit.Commit());
    ASSERT_TRUE(told.empty());

    ASSERT_TRUE(disk.Fail());
    FinishedTest changed = kept;
    changed.logLine = QStringLiteral("новый");
    const FinishedTest fresh = finished(QStringLiteral("свежий"));
    // Each call is taken: its failure is the commit's to find.
    EXPECT_FALSE(store.SaveFinished(changed));
    EXPECT_FALSE(store.SaveFinished(fresh));
    EXPECT_FALSE(store.RemoveFinished(old));
    EXPECT_FALSE(commit.Commit());
    ASSERT_EQ(told.size(), 3u);
    struct Told {
        QString name;
        UnkeptChange::Kind kind;
        bool errno_;  // the failing call's, or none: held back
    };
    const Told wanted[] = {{kept.fileName, UnkeptChange::Kind::NotReplaced, true},
                           {fresh.fileName, UnkeptChange::Kind::NotReplaced, true},
                           {old.fileName, UnkeptChange::Kind::NotRemoved, false}};
    for (const Told& w : wanted) {
        SCOPED_TRACE(w.name.toStdString());
        const auto it = std::find_if(told.begin(), told.end(),
                                     [&](const UnkeptChange& c) { return c.fileName == w.name; });
        ASSERT_NE(it, told.end());
        EXPECT_EQ(it->kind, w.kind);
        if (w.errno_)
            EXPECT_TRUE(it->error == ENOSPC || it->error == EIO) << it->error;
        else
            EXPECT_EQ(it->error, 0);
    }
    // What was on disk stays as it was, and no temporary file is left.
    const std::optional<FinishedTest> read = store.LoadFinished(kept.fileName);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->logLine, QStringLiteral("старый"));
    EXPECT_FALSE(store.LoadFinished(fresh.fileName));
    EXPECT_TRUE(store.LoadFinished(old.fileName));
    const QStringList files =
        QDir(QString::fromStdString(disk.path()) + "/" + velumar::kUnfinishedFolderName)
            .entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files.size(), 2) << files.join(' ').toStdString();

    // The disk back, the same changes asked again go, and nothing is told.
    disk.Mend();
    told.clear();
    ASSERT_FALSE(store.SaveFinished(fresh));
    ASSERT_FALSE(store.RemoveFinished(old));
    EXPECT_TRUE(commit.Commit());
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(store.LoadFinished(fresh.fileName));
    EXPECT_FALSE(store.LoadFinished(old.fileName));
    store.SetCommits(nullptr);
}

}  // namespace
