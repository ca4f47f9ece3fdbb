// This PC's seat in the lab: the exam service's side of the lab's link. The
// service has no network and no database client; it asks the link (a small
// unit of its own beside it) over a local socket whether a test may begin,
// sends every state on the commit path, and leaves records in an outbox in
// the guarded folder, which the link ships once each.
//
// Local first: every answer is committed to the guarded folder before
// anything here runs. The database lost costs the pupil no answer; it only
// stops a test from moving to another PC until what this PC holds is in.
#pragma once

#include "classfolder.h"
#include "labwire.h"
#include "savedtest.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace velumar::guard {

// What the lab refuses a begin with, for the pupil.
QString LabOfflineRefusal();
QString LabBusyRefusal(const QString& computer);
// The lab gave the test, but this PC cannot keep it.
QString LabUnsavedRefusal();
// What a PC whose test went on elsewhere tells its pupil.
QString LabMovedRefusal();

// The order in which a test's states follow each other: every answer and
// every hint moves it on, and so does the clock between them.
qint64 StateSeq(const SavedTest& state);

// The link's socket, asked one line at a time. A link that does not answer
// within the wait counts as the database lost for a few seconds, so that the
// pupils of a PC whose link hangs wait once, not at every answer.
class LinkClient {
public:
    explicit LinkClient(std::string socketPath);
    ~LinkClient();
    LinkClient(const LinkClient&) = delete;
    LinkClient& operator=(const LinkClient&) = delete;

    // The reply line, or nothing when there is no link or it is too slow.
    // With `awaitLink`, a link that is not listening yet is waited for too.
    std::optional<QByteArray> Ask(const QByteArray& line, int waitMs, bool awaitLink = false);
    // Several lines within one wait: each reply in the order of the lines,
    // nothing for those that did not come back in time.
    std::vector<std::optional<QByteArray>> AskAll(const QList<QByteArray>& lines, int waitMs,
                                                  bool awaitLink = false);
    // Whether a request would be tried now (no backoff after a failure).
    bool Reachable() const;
    // Has the link ship the outbox now: `waitMs` 0 only rings, more waits
    // until the database has it (true) or the wait is over.
    bool Ring(int waitMs);

private:
    bool Connect();
    void Fail();

    std::string path_;
    int fd_ = -1;
    long long quietUntilMs_ = 0;
};

class LabSeat {
public:
    // `folderFd` is the guarded folder (duplicated); the lab's files live in
    // a hidden folder of it that no listing shows.
    LabSeat(int folderFd, std::string linkSocket);
    ~LabSeat();
    LabSeat(const LabSeat&) = delete;
    LabSeat& operator=(const LabSeat&) = delete;

    // At a begin that is not the PC's own running test.
    labwire::Claimed Claim(const QString& login, const QString& test, const QByteArray& fingerprint,
                           const QString& surname);
    // The hold this PC keeps on the account's test, kept across restarts.
    bool Keep(const QString& login, const QString& test, const labwire::Hold& hold);
    std::optional<labwire::Hold> HoldOf(const QString& login, const QString& test) const;
    void Forget(const QString& login, const QString& test);

    // Sends the state on its way: Ok once the database holds it (or a later
    // one), Fenced when another PC holds the test now, Offline when it waits
    // here. A test with no hold (begun before the lab) is Ok at once.
    labwire::Stored Ship(const QString& login, const SavedTest& state, int waitMs);
    // Several tests' states on their way at once, within one wait: each
    // answer as Ship's, in the order given.
    struct Outgoing {
        QString login;
        SavedTest state;
    };
    std::vector<labwire::Stored> ShipAll(const std::vector<Outgoing>& states, int waitMs);
    // Whether the database has this state of the test, or a later one.
    bool Shipped(const QString& login, const SavedTest& state) const;
    bool LinkReachable() const { return link_.Reachable(); }

    // A record for the database, kept in the outbox until the link has
    // shipped it; its key is its bytes', so a second try sends it once.
    // `logLine`, when given, is the same test's line of the results log.
    // With `waitMs`, until the database has it (or the wait is over).
    bool Enqueue(const QByteArray& journalLine, const QString& logLine = QString(), int waitMs = 0);
    int Outboxed() const;
    // Has the link ship the outbox now, waiting as LinkClient::Ring does.
    bool Ring(int waitMs) { return link_.Ring(waitMs); }
    // The record is in the folder's journal too: the test is over here.
    void Ended(const QByteArray& journalLine);

private:
    int Subfolder(const char* name) const;

    int fd_ = -1;
    LinkClient link_;
    QHash<QString, qint64> shipped_;  // by hold: the last seq the database has
};

// The guarded folder with the lab beside it: the journal's records also go
// to the outbox (before the folder's own journal, so that none is lost
// between the two); everything else is the folder's.
class LabFolder final : public ClassFolder {
public:
    LabFolder(ClassFolder& local, LabSeat& seat) : local_(local), seat_(seat) {}

    QStringList ListTests() override { return local_.ListTests(); }
    LoadError OpenTest(const QString& name, Test* test) override
    {
        return local_.OpenTest(name, test);
    }
    AppendOutcome AppendLog(const QString& line) override { return local_.AppendLog(line); }
    AppendOutcome AppendJournal(const QByteArray& recordLine) override;
    AttemptStore& states() override { return local_.states(); }
    bool WritesAlone() const override { return local_.WritesAlone(); }

private:
    ClassFolder& local_;
    LabSeat& seat_;
};

}  // namespace velumar::guard
