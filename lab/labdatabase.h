// The lab's database as the PCs, the teacher's programs and velumar-lab see
// it: one connection, one call per thing to do, errors as values. QtCore and
// libpq only; the guard never links it (its link process does).
//
// Every write a PC makes can be repeated after a lost reply: a claim from the
// PC holding the test gives the same attempt, a state is kept by (attempt,
// sequence number), a record by its key. Nothing waits longer than the
// connection's timeouts: a link that went silent is an Unreachable error
// within seconds, not minutes.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velumar::lab {

// The version of the schema this program writes and reads.
inline constexpr int kSchemaVersion = 5;
inline const QString kDatabaseName = QStringLiteral("velumar");
// A PC's role is this prefix and its computer's name.
inline const QString kComputerRolePrefix = QStringLiteral("velumar_pc_");

struct LabError {
    enum class Kind {
        None,
        Unreachable,  // no connection, or it broke: try again later, the write may or may not have
                      // landed
        Busy,         // the test is held by another PC (`computer` says which), silent or not
        Stale,        // the test continued on another PC (`computer`): this PC's writes are refused
        Finished,     // the test has ended; no more states
        Conflict,     // another state or record under the same number or key
        NotFound,
        Refused,    // no right to do it: not a computer of the lab, or not the teacher
        Invalid,    // the database refused the values
        Schema,     // the schema is missing, or of another version
        Throttled,  // this PC began as many new tests in the last minute as the lab allows
        Other,
    };
    Kind kind = Kind::None;
    QString message;      // the server's or libpq's text, for the log; not for pupils
    QString computer;     // Busy, Stale: the PC holding the test
    bool silent = false;  // Busy: the lab has not heard from that PC past the lease

    explicit operator bool() const { return kind != Kind::None; }
};

template <class T>
struct LabResult {
    T value{};
    LabError error;

    bool ok() const { return !error; }
};

// What a PC gets when it claims an account's test.
struct Claim {
    qint64 attempt = 0;   // the attempt's id in the lab
    int number = 0;       // the account's n-th test of this name
    qint64 epoch = 0;     // give it with every write of this attempt
    QString fingerprint;  // of the test version the attempt runs
    QDateTime begunAt;    // UTC; the deadline is counted from it
    qint64 seq = 0;       // of the state the lab holds; 0 when none
    QByteArray state;     // the SavedTest bytes the lab holds; empty when none
    QString takenFrom;    // the PC the test continued from; empty when not taken over
    QDateTime serverNow;  // the server's clock at the claim, UTC
};

struct PublishedTest {
    QString name;
    QString fingerprint;
    QDateTime publishedAt;
};

enum class RecordKind { Journal, Log };

// A journal record as the teacher reads it.
struct JournalRow {
    qint64 id = 0;
    QString computer;   // the PC that added it (or the folder's, when imported)
    QString className;  // the class folder it was imported from; empty for a PC's
    QByteArray line;    // one journal line (RecordLine), CR LF included or not
    QDateTime addedAt;
};

struct ComputerStatus {
    QString name;
    QDateTime addedAt, joinedAt, lastSeen;  // null when never
    int running = 0;                        // tests held now
};

struct RunningTest {
    qint64 attempt = 0;
    QString computer;
    QString account;
    QString testName;
    int number = 0;
    QDateTime begunAt;
    QDateTime savedAt;
    bool held = false;
    // Held by a PC the lab has not heard from for longer than the lease: the
    // test goes on there without the database, or that PC is off.
    bool pcSilent = false;
    QByteArray state;     // the SavedTest bytes the lab holds; empty when none
    QDateTime serverNow;  // the server's clock at the read, UTC
};

// A time a PC could not reach the lab, as the PC tells it once it is back.
struct Outage {
    QString computer;
    QDateTime began, ended;  // UTC, by the PC's clock
    int refusedBegins = 0;   // begins the PC refused meanwhile
    int offlineTests = 0;    // tests that went on without the lab, then caught up
};

// What the teacher's release found: the PC the test was on, and whether that
// PC still held it (false: its pupil had left it, or it was freed already).
struct FreedTest {
    QString computer;
    bool wasHeld = false;
};

class LabDatabase {
public:
    ~LabDatabase();
    LabDatabase(const LabDatabase&) = delete;
    LabDatabase& operator=(const LabDatabase&) = delete;

    // Connects by a libpq connection string or URI. Timeouts that notice a
    // dead link within seconds are added unless the string sets its own; a
    // slow query is never cut by them. `stop`, once set, makes every wait of
    // this connection (the connect, a reply) give up within a tenth of a
    // second, as Unreachable: for an owner that is going away. It must
    // outlive the connection.
    static LabResult<std::unique_ptr<LabDatabase>> Open(const QString& conninfo,
                                                        const std::atomic<bool>* stop = nullptr);

    // Creates the database `conninfo` names (kDatabaseName when it names
    // none) where missing, connecting to the server's "postgres" database to
    // do it; true when it was made now.
    static LabResult<bool> CreateDatabase(const QString& conninfo);

    // The schema's version in this database; 0 when there is none.
    LabResult<int> SchemaVersion();
    // Creates the roles and takes the schema to `upTo` (as the database's
    // owner or a superuser). A newer schema is left alone and reported as
    // Schema.
    LabResult<int> Migrate(int upTo = kSchemaVersion);

    // ---- a PC's calls (its computer is the role it logged in as)
    LabResult<QDateTime> Heartbeat();
    LabResult<QString> Joined();  // the computer's name
    LabResult<std::vector<PublishedTest>> PublishedTests();
    LabResult<QByteArray> TestBytes(const QString& fingerprint);
    // `fingerprint` and `begunAt` count only for a new attempt; `begunAt`
    // null takes the server's clock. A test another PC holds is Busy however
    // long that PC has been silent: it moves only when that PC releases it
    // or the teacher frees it (FreeTest).
    LabResult<Claim> ClaimTest(const QString& account, const QString& testName,
                               const QString& fingerprint, const QDateTime& begunAt = {});
    // True when stored now, false when the lab had it (or a later one) already.
    LabResult<bool> SaveState(qint64 attempt, qint64 epoch, qint64 seq, const QByteArray& state);
    // Several states in one statement, one round trip: each SaveState's
    // answer in order. Any one refused refuses the whole call (nothing of it
    // stored); the caller then sends them one by one.
    struct StateToSave {
        qint64 attempt = 0, epoch = 0, seq = 0;
        QByteArray state;
    };
    LabResult<std::vector<bool>> SaveStates(const std::vector<StateToSave>& states);
    LabResult<bool> ReleaseTest(qint64 attempt, qint64 epoch);
    // True when added now, false when this very record was there already.
    // A journal record of an attempt ends it. `attempt` 0: no attempt.
    LabResult<bool> AddRecord(const QString& key, RecordKind kind, const QByteArray& line,
                              qint64 attempt = 0, qint64 epoch = 0);
    // Tells the lab of an outage of this PC. True when noted now, false when
    // the lab had it already (a report sent again): keyed by its begin.
    LabResult<bool> ReportOutage(const Outage& outage);
    // Changes the password of the role logged in (join does it once, so that
    // the one-time credential is spent). Sent as a SCRAM verifier, never in clear.
    LabError ChangeOwnPassword(const QString& password);

    // ---- the teacher's calls
    LabResult<QString> PublishTest(const QString& name, const QByteArray& bytes);
    // Takes the test off the class's list; false when it was not on it.
    LabResult<bool> WithdrawTest(const QString& name);
    // The bytes of a test version ever published; empty when none has them.
    LabResult<QByteArray> PublishedVersion(const QString& fingerprint);
    LabResult<std::vector<JournalRow>> JournalAfter(qint64 afterId, int limit = 0);
    // Every journal record after `afterId` in the order added, given to `row`
    // a few thousand at a time: the lab's years are never held at once. The
    // row lives for the call.
    LabError ForEachJournalRow(qint64 afterId, const std::function<void(const JournalRow&)>& row);
    // The same for the records of either kind (the log's lines: RecordKind::Log).
    LabError ForEachRecord(RecordKind kind, qint64 afterId,
                           const std::function<void(const JournalRow&)>& row);
    LabResult<std::vector<ComputerStatus>> Computers();
    LabResult<std::vector<RunningTest>> RunningTests();
    // The latest `perComputer` outages of each PC, by PC, latest first.
    LabResult<std::vector<Outage>> Outages(int perComputer = 5);
    // Frees the account's live test of this name from the PC holding it: that
    // PC's writes are refused from now on, and any PC may claim it at once.
    // NotFound when the account has no live test of this name, or (with
    // `attempt`) when that attempt is no longer the live one.
    LabResult<FreedTest> FreeTest(const QString& account, const QString& testName,
                                  qint64 attempt = 0);

    // ---- the admin's calls
    // Makes the computer's role with this password; fails when it exists.
    LabError AddComputer(const QString& name, const QString& password);
    // A new password for a computer of the lab (its PC was installed anew);
    // NotFound when there is no such computer.
    LabError ResetComputer(const QString& name, const QString& password);
    // Makes a teacher's login role (a password, or none for local peer login).
    LabError AddTeacher(const QString& login, const QString& password);
    // Adds journal lines of a class folder once: each under a key made of its
    // bytes and its place among equal lines. Returns how many were new.
    LabResult<int> ImportJournal(
        const QString& className,
        const std::vector<std::pair<QString, QByteArray>>& computerAndLine);
    // For the tests and the admin: after how long without a call a PC is
    // shown as not heard from (its tests stay on it all the same).
    LabError SetLeaseSeconds(int seconds);
    // How many new attempts one PC may make a minute (120 by default).
    LabError SetNewAttemptsPerMinute(int count);

    // ---- notifications (velumar_records, velumar_tests, velumar_attempts)
    LabError Listen(const QString& channel);
    // The socket to wait on for notifications; -1 when not connected.
    int Socket() const;
    // Reads what arrived without waiting; the channels notified, in order.
    LabResult<QStringList> TakeNotifications();
    // Waits up to `timeoutMs` for a notification; the channels notified.
    LabResult<QStringList> WaitNotifications(int timeoutMs);

    // Runs one statement of the admin's (velumar-lab, the tests).
    LabError Execute(const QString& sql);

    // The server's identity as the connection sees it, for messages.
    QString Where() const;

private:
    struct Conn;
    explicit LabDatabase(std::unique_ptr<Conn> conn);
    std::unique_ptr<Conn> conn_;
};

// A password of 24 random letters and digits, from the kernel's random.
QString RandomPassword();

// The role name for a computer's name; empty when the name is not one a
// computer may have (lowercase letters, digits, '-'; 1..40, not '-' first).
QString ComputerRole(const QString& computer);

}  // namespace velumar::lab
