// The lab's database against a real server: the schema and its upgrade, the
// claims, states and records of several PCs, the rights of each role, TLS.
#include "labdatabase.h"
#include "labserver.h"
#include "newlab.h"
#include "worker.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

using namespace velumar::lab;
using Kind = LabError::Kind;

namespace {

// Sixty-four letters a. Claims take it as a test's fingerprint although no test in the suite is
// published under it, and PublishedTestsReachThePcsByFingerprint counts on TestBytes finding
// nothing for it.
const QString kFingerprint(64, QLatin1Char('a'));

// The tests share one server and one lab, and what a test writes stays there for the next. So each
// test uses computer, teacher and account names of its own, filters the rows it reads back where
// others may have added some, and puts lab-wide settings back at its end. Tests that need a schema
// of another version create a separate database on the same server.
class LabDatabaseTest : public ::testing::Test {
protected:
    // Runs once before the first test. A failed ASSERT returns from this function alone, with
    // server_ already set, which is why SetUp asks the server about its state again.
    static void SetUpTestSuite()
    {
        server_ = new labtest::LabServer;
        ASSERT_EQ(server_->problem(), "");
        const auto lab = labtest::NewLab(*server_);
        ASSERT_TRUE(lab.ok()) << lab.error.message.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so no body has to check server_
    // for null or for a server that did not start.
    void SetUp() override { ASSERT_TRUE(server_ && server_->problem().empty()); }

    // Opens a new connection at each call. In the form Admin()->Call() the connection is a
    // temporary that closes at the end of the statement, so it neither stays open between steps
    // nor is shared between threads. The check is an EXPECT because ASSERT can only be used in
    // functions that return void.
    static std::unique_ptr<LabDatabase> Admin()
    {
        auto db = LabDatabase::Open(QString::fromStdString(server_->adminConninfo()));
        EXPECT_TRUE(db.ok()) << db.error.message.toStdString();
        return std::move(db.value);
    }
    // A new computer of the lab, logged in over TLS as its own role.
    static std::unique_ptr<LabDatabase> Computer(const QString& name)
    {
        const QString password = RandomPassword();
        // A LabError converts to true when it holds an error, so EXPECT_FALSE and ASSERT_FALSE
        // around a call that returns one mean that the call succeeded.
        EXPECT_FALSE(Admin()->AddComputer(name, password));
        // The role that a computer logs in with is not its bare name but what ComputerRole makes
        // of it; a teacher logs in under the name as given.
        return Login(ComputerRole(name), password);
    }
    // A new teacher of the lab, logged in over TLS under that name.
    static std::unique_ptr<LabDatabase> Teacher(const QString& name)
    {
        const QString password = RandomPassword();
        EXPECT_FALSE(Admin()->AddTeacher(name, password));
        return Login(name, password);
    }
    // Goes over TCP with a password, unlike Admin, so the server applies its login rules for that
    // role. After a failed login the EXPECT lets the test go on, which is why tests that depend on
    // a teacher assert the returned pointer first.
    static std::unique_ptr<LabDatabase> Login(const QString& role, const QString& password)
    {
        auto db = LabDatabase::Open(QString::fromStdString(
            server_->tcpConninfo(role.toStdString(), password.toStdString())));
        EXPECT_TRUE(db.ok()) << db.error.message.toStdString();
        return std::move(db.value);
    }

    // Owned by the suite, not by a test object: gtest builds a new fixture for each test, while
    // the server has to outlive them all. Created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static labtest::LabServer* server_;
};

labtest::LabServer* LabDatabaseTest::server_ = nullptr;

TEST_F(LabDatabaseTest, MigrateIsAtTheLatestVersionAndRunsAgainAsANoOp)
{
    auto admin = Admin();
    // The lab comes from NewLab already at the latest version; nothing in this test has migrated
    // it yet.
    EXPECT_EQ(admin->SchemaVersion().value, kSchemaVersion);
    // A second init (or two at once) changes nothing and keeps what is there.
    auto pc = Computer(QStringLiteral("mig-1"));
    // The thread only counts its failures, and the count is checked after the join. It opens its
    // own Admin connection because a libpq connection must not be used by two threads at once.
    std::atomic<int> failures = 0;
    std::thread other([&] {
        if (!Admin()->Migrate().ok())
            ++failures;
    });
    // Runs while the other thread may be migrating the same database. Whichever comes second must
    // find nothing to do and still report the current version, not an error about objects that
    // exist.
    auto again = admin->Migrate();
    other.join();
    EXPECT_TRUE(again.ok()) << again.error.message.toStdString();
    EXPECT_EQ(again.value, kSchemaVersion);
    EXPECT_EQ(failures, 0);
    // The computer was added before the two migrations; a heartbeat that still works shows that
    // its role, rights and row came through them.
    EXPECT_TRUE(pc->Heartbeat().ok());
}

TEST_F(LabDatabaseTest, ANewerSchemaIsLeftAlone)
{
    // Works in a database of its own, since a version of 99 in the shared lab would make it
    // unusable for the other tests. CREATE DATABASE is sent from a connection to the postgres
    // database, as the new one cannot be connected to yet.
    auto postgres = LabDatabase::Open(QString::fromStdString(server_->adminConninfo("postgres")));
    ASSERT_FALSE(postgres.value->Execute(QStringLiteral("CREATE DATABASE velumar_newer")));
    auto db = LabDatabase::Open(QString::fromStdString(server_->adminConninfo("velumar_newer")));
    ASSERT_TRUE(db.value->Migrate().ok());
    // Stands for a server that a newer program has already upgraded. Migrate must answer with a
    // Schema error and leave the number at 99; writing its own lower version there would have
    // later upgrades run again over a schema that already has them.
    ASSERT_FALSE(
        db.value->Execute(QStringLiteral("UPDATE velumar.schema_version SET version = 99")));
    auto r = db.value->Migrate();
    EXPECT_EQ(r.error.kind, Kind::Schema);
    EXPECT_EQ(db.value->SchemaVersion().value, 99);
}

TEST_F(LabDatabaseTest, AnUpgradeKeepsWhatTheOlderSchemaHeld)
{
    auto postgres = LabDatabase::Open(QString::fromStdString(server_->adminConninfo("postgres")));
    ASSERT_FALSE(postgres.value->Execute(QStringLiteral("CREATE DATABASE velumar_old")));
    auto db = LabDatabase::Open(QString::fromStdString(server_->adminConninfo("velumar_old")));
    // Migrate with an argument stops at that version and returns it, which lets the test fill an
    // old schema using the same calls as in a current one.
    ASSERT_EQ(db.value->Migrate(1).value, 1);
    const QString password = RandomPassword();
    ASSERT_FALSE(db.value->AddComputer(QStringLiteral("up-1"), password));
    // Roles belong to the whole PostgreSQL server but the lab's tables to one database, so the
    // login has to name velumar_old; this connection then stays open across both upgrades below.
    auto pc = LabDatabase::Open(QString::fromStdString(
        server_->tcpConninfo(ComputerRole(QStringLiteral("up-1")).toStdString(),
                             password.toStdString(), "velumar_old")));
    ASSERT_TRUE(pc.ok()) << pc.error.message.toStdString();
    ASSERT_TRUE(pc.value->AddRecord(QStringLiteral("old"), RecordKind::Journal, "old line").value);
    // A test running while the server is upgraded from version 3.
    ASSERT_EQ(db.value->Migrate(3).value, 3);
    // The attempt begins and saves its state under sequence number 7 before the last upgrade. All
    // of that has to be found again afterwards: the attempt id, epoch 1, number 7, the state's
    // bytes and the start time.
    auto running =
        pc.value->ClaimTest(QStringLiteral("kuzina"), QStringLiteral("Дроби"), kFingerprint);
    ASSERT_TRUE(running.ok()) << running.error.message.toStdString();
    ASSERT_TRUE(pc.value->SaveState(running.value.attempt, 1, 7, "answered seven").value);
    auto up = db.value->Migrate();
    ASSERT_TRUE(up.ok()) << up.error.message.toStdString();
    EXPECT_EQ(up.value, kSchemaVersion);
    auto rows = db.value->JournalAfter(0);
    ASSERT_EQ(rows.value.size(), 1u);
    EXPECT_EQ(rows.value[0].line, QByteArray("old line"));
    // A record sent by a PC carries no class name. Qt compares a null and an empty QString as
    // equal, so this accepts either.
    EXPECT_EQ(rows.value[0].className, QString());
    EXPECT_TRUE(pc.value->AddRecord(QStringLiteral("new"), RecordKind::Journal, "new line").value);
    // The running test goes on where it was, on its PC.
    auto again =
        pc.value->ClaimTest(QStringLiteral("kuzina"), QStringLiteral("Дроби"), kFingerprint);
    ASSERT_TRUE(again.ok()) << again.error.message.toStdString();
    // The claim comes from the PC that already holds the test, so it resumes instead of taking
    // over: the epoch stays at 1. An epoch of 2 here would turn away the writes that the pupil's
    // PC still sends under 1.
    EXPECT_EQ(again.value.attempt, running.value.attempt);
    EXPECT_EQ(again.value.epoch, 1);
    EXPECT_EQ(again.value.seq, 7);
    EXPECT_EQ(again.value.state, QByteArray("answered seven"));
    EXPECT_EQ(again.value.begunAt, running.value.begunAt);
    // Ends the attempt with its journal record, naming the attempt and epoch from before the
    // upgrade, so a test that was running during it can also be finished.
    EXPECT_TRUE(pc.value
                    ->AddRecord(QStringLiteral("k/journal"), RecordKind::Journal, "its line",
                                running.value.attempt, 1)
                    .value);
}

TEST_F(LabDatabaseTest, OneLiveTestPerAccountAcrossPcsAndTakeoverFencesTheOldPc)
{
    auto pc1 = Computer(QStringLiteral("fence-1"));
    auto pc2 = Computer(QStringLiteral("fence-2"));
    const QString account = QStringLiteral("ivanov");
    const QString test = QStringLiteral("Дроби");

    // The epoch is what fences the PCs from each other. A new attempt has epoch 1, each move to
    // another PC raises it, and every write names the epoch it was claimed under. Here it goes
    // from 1 on fence-1 to 2 on fence-2, after which anything sent with 1 is Stale.
    auto first = pc1->ClaimTest(account, test, kFingerprint);
    ASSERT_TRUE(first.ok()) << first.error.message.toStdString();
    EXPECT_EQ(first.value.number, 1);
    EXPECT_EQ(first.value.epoch, 1);
    EXPECT_EQ(first.value.seq, 0);
    EXPECT_TRUE(first.value.state.isEmpty());
    EXPECT_TRUE(first.value.takenFrom.isEmpty());
    const qint64 id = first.value.attempt;

    // A lost reply, claimed again from the same PC: the same attempt and epoch.
    auto retry = pc1->ClaimTest(account, test, kFingerprint);
    ASSERT_TRUE(retry.ok());
    EXPECT_EQ(retry.value.attempt, id);
    EXPECT_EQ(retry.value.epoch, 1);
    EXPECT_EQ(retry.value.begunAt, first.value.begunAt);

    // The same account on another PC while the first is heard from.
    auto busy = pc2->ClaimTest(account, test, kFingerprint);
    // Busy also names the PC that holds the test, so the pupil can be told where it is open.
    EXPECT_EQ(busy.error.kind, Kind::Busy);
    EXPECT_EQ(busy.error.computer, QStringLiteral("fence-1"));

    // States by sequence number, each once.
    struct Case {
        // A repeated write is no error but returns false, so a PC that lost the reply can send it
        // again without harm. Only different bytes under a used number are a Conflict. The last
        // row sends number 1 after 2 was stored; the takeover below then still finds number 2 and
        // "state two".
        qint64 seq;
        QByteArray state;
        bool stored;
        Kind error;
    } cases[] = {
        {1, "state one", true, Kind::None},
        {1, "state one", false, Kind::None},        // the same write again
        {1, "state other", false, Kind::Conflict},  // another state under its number
        {2, "state two", true, Kind::None},
        {1, "state one", false, Kind::None},  // an old write retried late: not taken back
    };
    for (const Case& c : cases) {
        auto r = pc1->SaveState(id, 1, c.seq, c.state);
        EXPECT_EQ(r.error.kind, c.error) << c.seq << " " << c.state.constData();
        // The value means something only when the call succeeded; for the Conflict row just the
        // kind of error is compared.
        if (r.ok()) {
            EXPECT_EQ(r.value, c.stored) << c.seq << " " << c.state.constData();
        }
    }

    // The pupil left PC 1: PC 2 continues from the state the lab holds.
    ASSERT_TRUE(pc1->ReleaseTest(id, 1).ok());
    // PC 2 gives no fingerprint and gets back the one the attempt was begun with. The questions of
    // a running attempt are therefore settled by its beginning, not by what the next PC happens to
    // have.
    auto taken = pc2->ClaimTest(account, test, QString());
    ASSERT_TRUE(taken.ok()) << taken.error.message.toStdString();
    EXPECT_EQ(taken.value.attempt, id);
    EXPECT_EQ(taken.value.epoch, 2);
    EXPECT_EQ(taken.value.seq, 2);
    EXPECT_EQ(taken.value.state, QByteArray("state two"));
    EXPECT_EQ(taken.value.takenFrom, QStringLiteral("fence-1"));
    EXPECT_EQ(taken.value.begunAt, first.value.begunAt);  // the same deadline
    EXPECT_EQ(taken.value.fingerprint, kFingerprint);

    // Whatever PC 1 still sends is refused, never merged.
    auto s = pc1->SaveState(id, 1, 3, "late state");
    // Stale names the PC that has the test now, so the old one can say where it went. The same
    // answer is expected for a state, a journal record and a release.
    EXPECT_EQ(s.error.kind, Kind::Stale);
    EXPECT_EQ(s.error.computer, QStringLiteral("fence-2"));
    EXPECT_EQ(
        pc1->AddRecord(QStringLiteral("k-late"), RecordKind::Journal, "late", id, 1).error.kind,
        Kind::Stale);
    // A late release must not pass either: it would free the test while the pupil is working on PC
    // 2.
    EXPECT_EQ(pc1->ReleaseTest(id, 1).error.kind, Kind::Stale);
    // Nor can it claim it back.
    EXPECT_EQ(pc1->ClaimTest(account, test, kFingerprint).error.kind, Kind::Busy);

    // PC 2's journal record ends the attempt, once.
    auto added = pc2->AddRecord(QStringLiteral("rec-1"), RecordKind::Journal, "line", id, 2);
    ASSERT_TRUE(added.ok()) << added.error.message.toStdString();
    EXPECT_TRUE(added.value);
    // The attempt is already finished, yet the same record under the same key is not refused: it
    // returns false, as a record that is there. A PC that lost the reply to its final record can
    // so repeat it safely.
    auto again = pc2->AddRecord(QStringLiteral("rec-1"), RecordKind::Journal, "line", id, 2);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value);
    EXPECT_EQ(
        pc2->AddRecord(QStringLiteral("rec-2"), RecordKind::Journal, "line", id, 2).error.kind,
        Kind::Conflict);  // a second journal record of one attempt
    // The end closes the attempt to states and to another journal record, but a log entry under
    // the same attempt and epoch is still added.
    EXPECT_TRUE(pc2->AddRecord(QStringLiteral("log-1"), RecordKind::Log, "log", id, 2).value);
    // PC 2 holds the current epoch, so the refusal is Finished and not Stale: the test is over,
    // not moved elsewhere.
    EXPECT_EQ(pc2->SaveState(id, 2, 3, "after the end").error.kind, Kind::Finished);

    // A new test of the same name is the account's second attempt.
    auto next = pc1->ClaimTest(account, test, kFingerprint);
    // Nobody has to free a finished test: PC 1, refused as Busy a moment ago, gets a new attempt
    // at once. It counts as number 2 of this account and test, with an epoch that starts again at
    // 1.
    ASSERT_TRUE(next.ok());
    EXPECT_NE(next.value.attempt, id);
    EXPECT_EQ(next.value.number, 2);
    EXPECT_EQ(next.value.epoch, 1);
}

TEST_F(LabDatabaseTest, ASilentPcKeepsItsTestsUntilTheTeacherFreesThem)
{
    auto pc1 = Computer(QStringLiteral("lease-1"));
    auto pc2 = Computer(QStringLiteral("lease-2"));
    // The lease holds for the whole lab, so the last line of the test sets it back to 30 seconds.
    // One second here keeps the waits short: a sleep of 1500 ms is enough to be past it.
    ASSERT_FALSE(Admin()->SetLeaseSeconds(1));
    const QString account = QStringLiteral("petrov");
    const QString test = QStringLiteral("Степени");
    auto first = pc1->ClaimTest(account, test, kFingerprint);
    ASSERT_TRUE(first.ok());
    const qint64 id = first.value.attempt;
    ASSERT_TRUE(pc1->SaveState(id, 1, 1, "answered two").ok());
    // PC 1 went dark past the lease (a cut cable looks the same as a PC
    // switched off): its pupil may be answering there still.
    QThread::msleep(1500);
    // Silence alone never hands a test over. The claim is still Busy, and the silent flag just
    // adds that the holder has not been heard from within the lease, so that a person can decide.
    auto silent = pc2->ClaimTest(account, test, kFingerprint);
    EXPECT_EQ(silent.error.kind, Kind::Busy);
    EXPECT_EQ(silent.error.computer, QStringLiteral("lease-1"));
    EXPECT_TRUE(silent.error.silent);
    // Its cable back: it catches up with what its pupil answered meanwhile.
    ASSERT_TRUE(pc1->Heartbeat().ok());
    // One heartbeat clears the flag: the answer stays Busy but is no longer silent.
    auto heard = pc2->ClaimTest(account, test, kFingerprint);
    EXPECT_EQ(heard.error.kind, Kind::Busy);
    EXPECT_FALSE(heard.error.silent);
    // Nobody took the test in the meantime, so PC 1's epoch of 1 is still good and the answer
    // given offline is stored as number 2. Had silence been enough for a takeover, this write
    // would have been refused and the answer lost.
    EXPECT_TRUE(pc1->SaveState(id, 1, 2, "answered three offline").value);
    // The teacher frees it: PC 2 goes on from all of it.
    ASSERT_TRUE(Admin()->FreeTest(account, test).ok());
    auto taken = pc2->ClaimTest(account, test, kFingerprint);
    ASSERT_TRUE(taken.ok()) << taken.error.message.toStdString();
    EXPECT_EQ(taken.value.attempt, id);
    EXPECT_EQ(taken.value.state, QByteArray("answered three offline"));
    EXPECT_EQ(taken.value.takenFrom, QStringLiteral("lease-1"));
    EXPECT_EQ(taken.value.begunAt, first.value.begunAt);
    // After the takeover PC 1 is fenced off as after a release, although it was the teacher and
    // not PC 1 that gave the test up.
    EXPECT_EQ(pc1->SaveState(id, 1, 3, "late on PC 1").error.kind, Kind::Stale);
    // Now PC 2 is the silent one: PC 1 cannot take the test back either.
    QThread::msleep(1500);
    // PC 1 is heard from first, so that PC 2 is the one past the lease when the claim is made; the
    // refusal is then not due to PC 1's own silence.
    ASSERT_TRUE(pc1->Heartbeat().ok());
    EXPECT_EQ(pc1->ClaimTest(account, test, kFingerprint).error.kind, Kind::Busy);
    ASSERT_FALSE(Admin()->SetLeaseSeconds(30));
}

TEST_F(LabDatabaseTest, OnePcMakesOnlySoManyNewAttemptsAMinute)
{
    auto flood = Computer(QStringLiteral("flood-1"));
    auto other = Computer(QStringLiteral("flood-2"));
    // A limit for each PC, not for the lab: flood-1 uses up its three below while flood-2 can
    // still begin one. Set for the whole lab, it is raised to 120 at the end.
    ASSERT_FALSE(Admin()->SetNewAttemptsPerMinute(3));
    const QString test = QStringLiteral("Поток");
    std::vector<qint64> made;
    for (int i = 0; i < 3; ++i) {
        // Three different accounts, since a second claim of the same one would resume its attempt
        // and not count as new.
        auto c = flood->ClaimTest(QStringLiteral("made-up-%1").arg(i), test, kFingerprint);
        ASSERT_TRUE(c.ok()) << i << c.error.message.toStdString();
        made.push_back(c.value.attempt);
    }
    // The rows run in order after those three attempts. An empty begunAt gives no start time; the
    // row with one an hour back shows that the limit counts by the lab's clock and not by the time
    // the PC states. Resuming made-up-0 adds no attempt and passes.
    struct Case {
        const char* what;
        LabDatabase* pc;
        QString account;
        QDateTime begunAt;
        Kind error;
    } cases[] = {
        {"a fourth new one", flood.get(), QStringLiteral("made-up-3"), {}, Kind::Throttled},
        {"a fourth begun an hour ago by its word", flood.get(), QStringLiteral("made-up-4"),
         QDateTime::currentDateTimeUtc().addSecs(-3600), Kind::Throttled},
        {"its own attempt claimed again", flood.get(), QStringLiteral("made-up-0"), {}, Kind::None},
        {"another PC's new one", other.get(), QStringLiteral("made-up-5"), {}, Kind::None},
    };
    for (const Case& c : cases) {
        auto r = c.pc->ClaimTest(c.account, test, kFingerprint, c.begunAt);
        EXPECT_EQ(r.error.kind, c.error) << c.what << ": " << r.error.message.toStdString();
    }
    // A test moved to it is not a new attempt.
    ASSERT_TRUE(Admin()->FreeTest(QStringLiteral("made-up-5"), test).ok());
    // The attempt made-up-5 was begun by flood-2, so taking it over passes although flood-1 is at
    // its limit.
    EXPECT_TRUE(flood->ClaimTest(QStringLiteral("made-up-5"), test, kFingerprint).ok());
    ASSERT_FALSE(Admin()->SetNewAttemptsPerMinute(120));
    // The account refused as the fourth goes through as soon as the limit is raised, without a
    // wait for the minute to pass: the limit is read at each claim.
    EXPECT_TRUE(flood->ClaimTest(QStringLiteral("made-up-3"), test, kFingerprint).ok());
}

TEST_F(LabDatabaseTest, TheSameAccountBeginningOneTestOnManyPcsAtOnceGetsOneAttempt)
{
    constexpr int kPcs = 12;
    // The connections are opened before any thread starts. Logging in takes far longer than a
    // claim, and inside the threads it would spread the claims out until they hardly met.
    std::vector<std::unique_ptr<LabDatabase>> pcs;
    for (int i = 0; i < kPcs; ++i)
        pcs.push_back(Computer(QStringLiteral("race-%1").arg(i)));
    // Three counters keep the losers apart: a PC that came too late must hear Busy, as it would
    // without a race. A database error that leaks out of two claims colliding would land in other
    // and fail the test.
    std::atomic<int> claimed = 0, busy = 0, other = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kPcs; ++i)
        threads.emplace_back([&, i] {
            // Each thread uses the connection at its own index, so no connection is shared. The
            // index is captured by value because the loop variable moves on while the thread runs.
            auto r = pcs[static_cast<size_t>(i)]->ClaimTest(QStringLiteral("sidorov"),
                                                            QStringLiteral("Корни"), kFingerprint);
            (r.ok() ? claimed : r.error.kind == Kind::Busy ? busy : other)++;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(claimed, 1);
    EXPECT_EQ(busy, kPcs - 1);
    EXPECT_EQ(other, 0);
}

TEST_F(LabDatabaseTest, RecordsAreAddedOnceByKeyAndArriveAsNotifications)
{
    auto pc = Computer(QStringLiteral("rec-pc"));
    auto teacher = Teacher(QStringLiteral("uchitel"));
    ASSERT_TRUE(teacher);
    // Has to come before the records are added: PostgreSQL delivers a notification only to
    // sessions that are already listening on its channel.
    ASSERT_FALSE(teacher->Listen(QStringLiteral("velumar_records")));
    auto before = teacher->JournalAfter(0);
    ASSERT_TRUE(before.ok()) << before.error.message.toStdString();
    // The journal may hold records of other tests, so the later read starts after the last id seen
    // here.
    const qint64 last = before.value.empty() ? 0 : before.value.back().id;

    // A key stands for one kind and one line. Sending all three again is a repeat and returns
    // false; the same key with another line or another kind is a Conflict. The key import:x:1 is
    // refused as Invalid before it can pass for an imported line.
    struct Case {
        const char* key;
        RecordKind kind;
        QByteArray line;
        bool added;
        Kind error;
    } cases[] = {
        {"a", RecordKind::Journal, "journal a", true, Kind::None},
        {"a", RecordKind::Journal, "journal a", false, Kind::None},
        {"a", RecordKind::Journal, "journal other", false, Kind::Conflict},
        {"a", RecordKind::Log, "journal a", false, Kind::Conflict},
        {"b", RecordKind::Log, "log b", true, Kind::None},
        {"import:x:1", RecordKind::Journal, "forged import", false, Kind::Invalid},
    };
    for (const Case& c : cases) {
        auto r = pc->AddRecord(QString::fromLatin1(c.key), c.kind, c.line);
        EXPECT_EQ(r.error.kind, c.error) << c.key;
        if (r.ok()) {
            EXPECT_EQ(r.value, c.added) << c.key;
        }
    }
    QStringList woke;
    // Notifications arrive on their own time, and a wait may end with none. Up to ten waits of 100
    // ms give them about a second, and the loop ends as soon as the channel has been named.
    for (int i = 0; i < 10 && !woke.contains(QStringLiteral("velumar_records")); ++i) {
        auto n = teacher->WaitNotifications(100);
        ASSERT_TRUE(n.ok());
        woke += n.value;
    }
    EXPECT_TRUE(woke.contains(QStringLiteral("velumar_records")));
    auto rows = teacher->JournalAfter(last);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows.value.size(), 1u);  // the journal's only; the log line is not a record
    EXPECT_EQ(rows.value[0].line, QByteArray("journal a"));
    EXPECT_EQ(rows.value[0].computer, QStringLiteral("rec-pc"));
}

TEST_F(LabDatabaseTest, EachRoleReachesOnlyWhatItIsFor)
{
    auto pc = Computer(QStringLiteral("rights-pc"));
    // Gives the journal a row, so that the statements below which try to change or delete records
    // have something to act on.
    ASSERT_TRUE(pc->AddRecord(QStringLiteral("r1"), RecordKind::Journal, "a record").ok());
    auto teacher = Teacher(QStringLiteral("rights_teacher"));
    ASSERT_TRUE(teacher);
    auto admin = Admin();

    // Each row is one statement sent by one role. Order matters for the teacher: the test has to
    // be published before it can be withdrawn. The function calls are listed beside the tables
    // because a PC that cannot read or write a table could still reach it through a function that
    // may.
    struct Case {
        const char* who;
        const char* sql;
        bool allowed;
    } cases[] = {
        {"pc", "SELECT * FROM velumar.records", false},
        {"pc", "SELECT * FROM velumar.attempts", false},
        {"pc", "SELECT * FROM velumar.test_versions", false},
        {"pc",
         "INSERT INTO velumar.records (computer, key, kind, line) VALUES ('x','y','journal','z')",
         false},
        {"pc", "UPDATE velumar.attempts SET epoch = 1", false},
        {"pc", "DELETE FROM velumar.records", false},
        {"pc", "SELECT velumar.publish_test('Подделка', 'x')", false},
        {"pc", "SELECT velumar.my_computer()", false},
        {"pc", "SELECT velumar.held_attempt(1, 1)", false},
        {"pc", "SELECT velumar.free_test('a', 'b')", false},
        {"pc", "CREATE TABLE velumar.mine (x int)", false},
        {"pc", "CREATE TABLE public.mine (x int)", false},
        {"pc", "SELECT velumar.withdraw_test('Права')", false},
        {"pc", "SELECT * FROM velumar.outages", false},
        {"pc",
         "INSERT INTO velumar.outages (computer, began_at, ended_at, refused_begins, "
         "offline_tests) VALUES ('rights-pc', now(), now(), 0, 0)",
         false},
        {"pc", "SELECT velumar.report_outage(now(), now(), 0, 0)", true},
        {"teacher", "SELECT count(*) FROM velumar.records", true},
        {"teacher", "SELECT count(*) FROM velumar.attempts", true},
        {"teacher", "SELECT velumar.publish_test('Права', 'вопрос')", true},
        {"teacher", "SELECT velumar.withdraw_test('Права')", true},
        {"teacher", "SELECT count(*) FROM velumar.outages", true},
        {"teacher", "DELETE FROM velumar.outages", false},
        {"teacher", "SELECT velumar.report_outage(now(), now(), 0, 0)", false},
        {"teacher", "DELETE FROM velumar.records", false},
        {"teacher", "UPDATE velumar.records SET line = 'x'", false},
        {"teacher", "SELECT velumar.add_record('t', 'journal', 'x')", false},
        {"teacher", "SELECT velumar.claim_test('a', 'b', repeat('a', 64))", false},
        // Nobody rewrites the journal, not even the owner.
        {"admin", "DELETE FROM velumar.records", false},
        {"admin", "UPDATE velumar.records SET line = 'x'", false},
        {"admin", "TRUNCATE velumar.records CASCADE", false},
    };
    for (const Case& c : cases) {
        LabDatabase* db = std::string(c.who) == "pc"        ? pc.get()
                          : std::string(c.who) == "teacher" ? teacher.get()
                                                            : admin.get();
        // Sent as UTF-8 because some statements carry Russian names.
        const LabError e = db->Execute(QString::fromUtf8(c.sql));
        EXPECT_EQ(!e, c.allowed) << c.who << ": " << c.sql << ": " << e.message.toStdString();
        if (e) {
            // A mistyped statement or a missing table would fail too. Asking for Refused makes
            // sure that it was the role's rights, or the guard on the journal, that stopped it.
            EXPECT_EQ(e.kind, Kind::Refused) << c.who << ": " << c.sql;
        }
    }
    // A teacher is no computer: the PC's calls refuse it.
    EXPECT_EQ(teacher->Heartbeat().error.kind, Kind::Refused);
    EXPECT_EQ(teacher->JournalAfter(0).ok(), true);
    // The PC adds to the journal but cannot read it, so pupils' results do not come back to the
    // class computers.
    EXPECT_EQ(pc->JournalAfter(0).error.kind, Kind::Refused);
}

TEST_F(LabDatabaseTest, AnOutageIsNotedOnceUnderThePcThatReportsIt)
{
    auto one = Computer(QStringLiteral("withdraw-out-1"));
    auto two = Computer(QStringLiteral("withdraw-out-2"));
    // The time has an odd number of milliseconds on purpose: the rows read back are compared with
    // it exactly, so a store that cut it to seconds would fail.
    const QDateTime began = QDateTime::fromMSecsSinceEpoch(1'798'000'000'123, Qt::UTC);
    // The record names withdraw-out-2, yet both PCs send it. If the lab believed the name, the
    // first report would be filed under the wrong PC and the one from withdraw-out-2 would then
    // look like a repeat.
    const Outage outage{QStringLiteral("withdraw-out-2"), began, began.addSecs(120), 2, 1};
    // Sent again after a lost reply: the same row. The name given is no
    // PC's to choose: the lab takes the role's.
    EXPECT_TRUE(one->ReportOutage(outage).value);
    EXPECT_FALSE(one->ReportOutage(outage).value);
    EXPECT_TRUE(two->ReportOutage(outage).value);
    ASSERT_TRUE(one->ReportOutage({{}, began.addSecs(-600), began.addSecs(-590), 0, 3}).ok());
    // Each row has a single thing wrong: an end before the beginning, or a count below zero. An
    // outage that ends when it begins is valid by itself, so the last two rows are refused for
    // their counts alone.
    struct Bad {
        QDateTime from, to;
        int refused, offline;
    } bad[] = {{began, began.addSecs(-1), 0, 0}, {began, began, -1, 0}, {began, began, 0, -1}};
    for (const Bad& b : bad)
        EXPECT_EQ(one->ReportOutage({{}, b.from, b.to, b.refused, b.offline}).error.kind,
                  Kind::Invalid);

    auto all = Admin()->Outages();
    ASSERT_TRUE(all.ok()) << all.error.message.toStdString();
    // Only this test's computers are kept, as the shared lab can hold outages that others
    // reported.
    std::vector<std::tuple<QString, QDateTime, int, int>> mine;
    for (const Outage& o : all.value)
        if (o.computer.startsWith(QStringLiteral("withdraw-out-")))
            mine.emplace_back(o.computer, o.began, o.refusedBegins, o.offlineTests);
    // Also fixes the order: by computer, and within one the newest first, so began comes before
    // the outage 600 seconds earlier. The repeated report adds no row.
    const std::vector<std::tuple<QString, QDateTime, int, int>> expected{
        {QStringLiteral("withdraw-out-1"), began, 2, 1},
        {QStringLiteral("withdraw-out-1"), began.addSecs(-600), 0, 3},
        {QStringLiteral("withdraw-out-2"), began, 2, 1}};
    EXPECT_EQ(mine, expected);
    int latest = 0;
    // The argument limits the rows for each computer, not in total: withdraw-out-1 has two outages
    // and withdraw-out-2 one, and a limit of 1 gives one of each, 2 together. A limit on the whole
    // list would give at most 1.
    for (const Outage& o : Admin()->Outages(1).value)
        latest += o.computer.startsWith(QStringLiteral("withdraw-out-"));
    EXPECT_EQ(latest, 2);
}

TEST_F(LabDatabaseTest, PublishedTestsReachThePcsByFingerprint)
{
    auto pc = Computer(QStringLiteral("pub-pc"));
    auto teacher = Teacher(QStringLiteral("pub_teacher"));
    ASSERT_TRUE(teacher);
    // Listening starts before the first version is published; a notification sent earlier would
    // not reach this session.
    ASSERT_FALSE(pc->Listen(QStringLiteral("velumar_tests")));
    // The second version is the first with a question added. Both go out under one name, so the
    // fingerprint is all that tells them apart.
    const QByteArray v1 = "Сколько будет 2+2?\n4\n3\n5\n6\n1\n",
                     v2 = v1 + "Ещё?\nда\nнет\n-\n-\n1\n";
    auto f1 = teacher->PublishTest(QStringLiteral("Сложение"), v1);
    ASSERT_TRUE(f1.ok()) << f1.error.message.toStdString();
    auto f2 = teacher->PublishTest(QStringLiteral("Сложение"), v2);
    ASSERT_TRUE(f2.ok());
    EXPECT_NE(f1.value, f2.value);
    auto listed = pc->PublishedTests();
    ASSERT_TRUE(listed.ok());
    // The list offers a test once, in its latest version, although both versions are kept; found
    // would be 2 if each version were listed.
    int found = 0;
    for (const PublishedTest& t : listed.value)
        if (t.name == QStringLiteral("Сложение")) {
            ++found;
            EXPECT_EQ(t.fingerprint, f2.value);
        }
    EXPECT_EQ(found, 1);
    // An attempt begun on the first version still finds its bytes.
    EXPECT_EQ(pc->TestBytes(f1.value).value, v1);
    EXPECT_EQ(pc->TestBytes(f2.value).value, v2);
    EXPECT_EQ(pc->TestBytes(kFingerprint).error.kind, Kind::NotFound);
    EXPECT_TRUE(pc->WaitNotifications(1000).value.contains(QStringLiteral("velumar_tests")));
    // Names that could not be a file of the class folder are refused.
    for (const char* bad : {"", "../x", ".hidden", "a/b"})
        EXPECT_EQ(teacher->PublishTest(QString::fromUtf8(bad), v1).error.kind, Kind::Invalid)
            << bad;
}

TEST_F(LabDatabaseTest, ImportAddsAFoldersJournalOnce)
{
    auto admin = Admin();
    // Equal lines have to be told apart by how many times they occur, not only by their text. The
    // first import adds 3, the same list again 0, and with one line more 1; matching by text alone
    // would have added 2 at first and lost a pupil's record.
    const std::vector<std::pair<QString, QByteArray>> lines{
        {QStringLiteral("pc-old"), "2;line one"},
        {QStringLiteral("pc-old"), "2;line two"},
        {QStringLiteral("pc-old"), "2;line two"},  // two equal records are two records
    };
    auto first = admin->ImportJournal(QStringLiteral("7Б"), lines);
    ASSERT_TRUE(first.ok()) << first.error.message.toStdString();
    EXPECT_EQ(first.value, 3);
    auto second = admin->ImportJournal(QStringLiteral("7Б"), lines);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value, 0);
    auto grown = lines;
    grown.push_back({QStringLiteral("pc-old"), "2;line three"});
    EXPECT_EQ(admin->ImportJournal(QStringLiteral("7Б"), grown).value, 1);
    auto rows = admin->JournalAfter(0);
    ASSERT_EQ(rows.value.size(), 4u);
    EXPECT_EQ(rows.value[0].className, QStringLiteral("7Б"));
    EXPECT_EQ(rows.value[0].computer, QStringLiteral("pc-old"));
    // Streamed the same, in the order added.
    std::vector<QByteArray> streamed;
    // Starts after the id given, so "2;line one" is not among the streamed lines.
    ASSERT_FALSE(admin->ForEachJournalRow(rows.value[0].id, [&](const JournalRow& r) {
        // A constructor that takes pointer and length makes a deep copy. Copying the QByteArray
        // itself could share bytes that are gone once the callback returns.
        streamed.emplace_back(r.line.constData(), r.line.size());  // the row lives for the call
        EXPECT_EQ(r.className, QStringLiteral("7Б"));
    }));
    // The extra parentheses keep the commas in the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(streamed, (std::vector<QByteArray>{"2;line two", "2;line two", "2;line three"}));
}

TEST_F(LabDatabaseTest, TlsIsVerifiedAndAPasswordChangeSpendsTheOldOne)
{
    const QString password = RandomPassword();
    ASSERT_FALSE(Admin()->AddComputer(QStringLiteral("tls-pc"), password));
    const std::string role = ComputerRole(QStringLiteral("tls-pc")).toStdString();
    const std::string good = server_->tcpConninfo(role, password.toStdString());
    // The options are appended to a good string, since libpq lets a later keyword replace an
    // earlier one. With hostaddr it connects to that address without a name lookup and checks the
    // certificate against host, so the wrong name fails at the certificate and not at DNS. A wrong
    // password and an unknown role get the same answer.
    struct Case {
        std::string conninfo;
        Kind error;
    } cases[] = {
        {good, Kind::None},
        {good + " sslmode=disable", Kind::Refused},  // TCP without TLS: pg_hba refuses it
        {good + " host=wrong-name.invalid hostaddr=127.0.0.1",
         Kind::Unreachable},  // not the certificate's name
        {server_->tcpConninfo(role, "wrong"), Kind::Refused},
        {server_->tcpConninfo("velumar_pc_nobody", password.toStdString()), Kind::Refused},
    };
    for (const Case& c : cases) {
        auto db = LabDatabase::Open(QString::fromStdString(c.conninfo));
        EXPECT_EQ(db.error.kind, c.error) << c.conninfo << ": " << db.error.message.toStdString();
    }
    auto db = LabDatabase::Open(QString::fromStdString(good));
    ASSERT_TRUE(db.ok());
    // The lab knows which computer this is from the role it logged in with; the call passes no
    // name.
    EXPECT_EQ(db.value->Joined().value, QStringLiteral("tls-pc"));
    const QString fresh = RandomPassword();
    ASSERT_FALSE(db.value->ChangeOwnPassword(fresh));
    // The same string opened a connection a few lines above, so the password change is what makes
    // it fail now.
    EXPECT_EQ(LabDatabase::Open(QString::fromStdString(good)).error.kind, Kind::Refused);
    EXPECT_TRUE(
        LabDatabase::Open(QString::fromStdString(server_->tcpConninfo(role, fresh.toStdString())))
            .ok());
}

TEST_F(LabDatabaseTest, ComputerNamesAreCheckedAndNotAddedTwice)
{
    auto admin = Admin();
    // One name for each rule: empty, a leading hyphen, capitals, a space, a semicolon, and one of
    // 41 characters that is too long. They are refused before a role is made from them.
    for (const char* bad :
         {"", "-pc", "PC1", "pc 1", "pc;drop", "a234567890123456789012345678901234567890x"})
        EXPECT_EQ(admin->AddComputer(QString::fromUtf8(bad), QStringLiteral("x")).kind,
                  Kind::Invalid)
            << bad;
    ASSERT_FALSE(admin->AddComputer(QStringLiteral("twice"), QStringLiteral("x")));
    // Comes with another password: adding a name again is a Conflict, not a quiet way to give an
    // existing computer a new password.
    EXPECT_EQ(admin->AddComputer(QStringLiteral("twice"), QStringLiteral("y")).kind,
              Kind::Conflict);
}

// The timeouts that see a dead link in seconds must not cut a live one that
// is slow: the server's kernel answers the probes while its query runs.
TEST_F(LabDatabaseTest, ASlowQueryOutlastsTheTimeoutsThatNoticeADeadLink)
{
    const QString teacher = QStringLiteral("slow-teacher");
    ASSERT_FALSE(Admin()->AddTeacher(teacher, QStringLiteral("slow-pw")));
    const QString conninfo =
        QString::fromStdString(server_->tcpConninfo(teacher.toStdString(), "slow-pw"));
    // The same query runs with the options that LabDatabase sets by itself and with those a PC
    // adds to its connection, because either set could cut it short.
    const struct {
        const char* whose;
        QString options;
    } cases[] = {
        {"the lab's own", QString()},
        {"a PC's link", velumar::lablink::kLinkOptions},
    };
    // Side by side: one wait for both.
    struct Outcome {
        LabError error;
        std::chrono::steady_clock::duration took{};
    };
    // One slot for each thread, in an array that never moves, so the threads need no lock; the
    // slots are read after the joins.
    Outcome outcomes[std::size(cases)];
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(cases); ++i)
        threads.emplace_back([&, i] {
            const auto began = std::chrono::steady_clock::now();
            auto db = LabDatabase::Open(conninfo + cases[i].options);
            // Longer than either user timeout, and than the probes' count.
            outcomes[i].error =
                db.ok() ? db.value->Execute(QStringLiteral("SELECT pg_sleep(6)")) : db.error;
            outcomes[i].took = std::chrono::steady_clock::now() - began;
        });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].whose);
        EXPECT_FALSE(outcomes[i].error) << outcomes[i].error.message.toStdString();
        // Without the lower bound, a query that returned early without an error would pass as one
        // that outlasted the timeouts.
        EXPECT_GE(outcomes[i].took, std::chrono::seconds(6));
    }
}

// A server that takes the connection and never answers, as one whose disk
// hangs: the connect gives up at its timeout, and a stop ends the connect or
// a reply waited for at once.
TEST_F(LabDatabaseTest, AConnectOrAReplyWaitsNoLongerThanItsTimeoutOrAStop)
{
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so bind picks a free one and getsockname below reads back which. A
    // fixed number could be taken on the machine that runs the tests.
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(silent, 8), 0);  // the kernel takes connections; nobody speaks
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&at), &size), 0);
    // Without TLS the client sends its startup message and then waits for the server's first
    // answer, which never comes.
    const QString hung = QStringLiteral("host=127.0.0.1 port=%1 user=x password=y sslmode=disable")
                             .arg(ntohs(at.sin_port));
    const QString sleeper =
        QString::fromStdString(server_->adminConninfo()) + QStringLiteral(" connect_timeout=2");
    using Ms = std::chrono::milliseconds;
    // The lower bound shows that the call really waited and did not fail at once, the upper one
    // what ended it. A connect allowed 30 seconds that ends within 1000 ms was ended by the stop
    // at 300 ms, and so was a query that would sleep for 10 seconds. The bounds leave some room
    // for timers and a busy machine.
    const struct {
        const char* what;
        QString conninfo;
        const char* sql;  // after the connect; null: none
        int stopAfterMs;  // -1: never
        Ms least, most;
    } cases[] = {
        {"a connect, to its timeout", hung + QStringLiteral(" connect_timeout=2"), nullptr, -1,
         Ms(1900), Ms(4000)},
        {"a connect, stopped", hung + QStringLiteral(" connect_timeout=30"), nullptr, 300, Ms(250),
         Ms(1000)},
        {"a reply, stopped", sleeper, "SELECT pg_sleep(10)", 300, Ms(250), Ms(1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before db, so it is destroyed after it: the connection still looks at the flag
        // after Open has returned, as the stopped query shows.
        std::atomic<bool> stop = false;
        std::thread stopper;
        const auto began = std::chrono::steady_clock::now();
        if (c.stopAfterMs >= 0)
            stopper = std::thread([&] {
                std::this_thread::sleep_for(Ms(c.stopAfterMs));
                stop = true;
            });
        auto db = LabDatabase::Open(c.conninfo, &stop);
        LabError e = db.error;
        // In the last case the connect has to succeed, and the error looked at is then the query's
        // instead of the connect's.
        if (c.sql && db.ok())
            e = db.value->Execute(QString::fromLatin1(c.sql));
        // Taken before the join, so that the time the stopper thread sleeps is not counted as
        // waiting by the call.
        const auto took = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - began);
        if (stopper.joinable())
            stopper.join();
        // A timeout and a stop end in the same kind of error, so callers treat both as a lab that
        // cannot be reached.
        EXPECT_EQ(e.kind, Kind::Unreachable) << e.message.toStdString();
        EXPECT_GE(took, c.least);
        EXPECT_LT(took, c.most);
        // Stopped, the connection stays so: nothing waits on it again.
        if (c.sql && db.ok()) {
            // The flag is still set, so the next call has to fail at once too, instead of waiting
            // for the reply of the query left behind.
            const auto again = std::chrono::steady_clock::now();
            EXPECT_EQ(db.value->Heartbeat().error.kind, Kind::Unreachable);
            EXPECT_LT(std::chrono::steady_clock::now() - again, Ms(500));
        }
    }
    ::close(silent);
}

// Last: it stops the server under the suite's feet and starts it again.
TEST_F(LabDatabaseTest, ZLostServerIsUnreachableAndTheConnectionComesBack)
{
    auto pc = Computer(QStringLiteral("crash-pc"));
    // The claim and its first state are stored before the server goes down, and the same attempt
    // and epoch are used again once it is back.
    auto claim = pc->ClaimTest(QStringLiteral("kozlov"), QStringLiteral("Углы"), kFingerprint);
    ASSERT_TRUE(claim.ok());
    ASSERT_TRUE(pc->SaveState(claim.value.attempt, 1, 1, "before").ok());
    server_->Kill9();
    // The write fails with Unreachable, which tells the PC to keep the state and send it again; it
    // does not say whether the lab stored it.
    EXPECT_EQ(pc->SaveState(claim.value.attempt, 1, 2, "during").error.kind, Kind::Unreachable);
    ASSERT_TRUE(server_->Start()) << server_->problem();
    // The retried write lands once; the state saved before the crash is kept.
    auto after = pc->SaveState(claim.value.attempt, 1, 2, "during");
    ASSERT_TRUE(after.ok()) << after.error.message.toStdString();
    // The same pc object is used without a new Open, so it restores its connection by itself. True
    // means that number 2 was stored now and had not been stored during the outage; the repeat
    // below then returns false.
    EXPECT_TRUE(after.value);
    EXPECT_FALSE(pc->SaveState(claim.value.attempt, 1, 2, "during").value);
}

}  // namespace
