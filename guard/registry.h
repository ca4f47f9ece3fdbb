// Every pupil's test the service keeps: one live attempt per account and
// test, whoever connects and whatever surname is typed; the clock of each
// kept running whether or not anybody watches; the records of the ended ones
// written as soon as the log and journal let them.
#pragma once

#include "accountlimits.h"
#include "attempt.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <variant>
#include <vector>

namespace velumar::guard {

class LabSeat;

// How often the service moves every clock on and retries unwritten records.
inline constexpr int kTickMs = 250;

class Registry {
public:
    Registry(ClassFolder& folder, const Clock& clock, Random& random, AccountBounds bounds = {});

    // A start after a stop or a crash: records left unwritten are written,
    // and every test an account left running goes on. `takerOf` names the
    // account of a saved test.
    void Resume(const std::function<Taker(const QString& account)>& takerOf);

    // The account's running test `name`, if it has one.
    std::shared_ptr<Attempt> Live(const QString& account, const QString& name) const;

    struct Begun {
        std::shared_ptr<Attempt> attempt;
        bool continued = false;  // the account's running test, not a fresh one
    };
    // Goes on with the account's running test `name`, or begins a fresh one
    // when the account's bounds allow: `opened` as loaded when the pupil
    // opened it, or loaded now when nullptr. A refusal is the message for the
    // pupil and whether it was a bound (rather than the test or the surname).
    struct Refused {
        QString message;
        bool bound = false;
    };
    std::variant<Begun, Refused> Begin(const Taker& taker, const QString& name, const Test* opened,
                                       const QString& surname);

    // In the lab: begins are claimed from the database and every state is
    // sent on the commit path. `lab` outlives the registry.
    void SetLab(LabSeat* lab) { lab_ = lab; }
    // After a request changed `attempt` (and it is committed here): the
    // lab is told. Empty when the test goes on (or waits here for the
    // database); otherwise the test went on elsewhere, it is dropped from
    // this PC, and this is the message for the pupil.
    QString Committed(const std::shared_ptr<Attempt>& attempt, int waitMs = kShipWaitMs);
    // The service's round: between the two, Committed() only notes what to
    // send, and ShipRound() sends every state of the round at once, within
    // one wait, before the replies go out. A test that went on elsewhere is
    // Gone() afterwards.
    void OpenRound() { round_ = true; }
    void ShipRound();
    // Whether `attempt` was dropped because another PC holds it now.
    bool Gone(const std::shared_ptr<Attempt>& attempt) const;
    // How long an answer's reply waits for the database before it goes out
    // anyway (the state is committed here and goes later).
    static constexpr int kShipWaitMs = 1000;

    // One round of the timer: every running test ticked, the ended ones
    // moved on to their records, each unwritten record tried once.
    void Tick();
    // An attempt that a request has just ended: its record is tried once
    // now, after the reply has gone out.
    void TryRecord(const std::shared_ptr<Attempt>& attempt);
    // A change of the store the round's commit could not make durable,
    // mapped to the attempts whose state or record it was (for the
    // service's journal): a running test's failed save warns its pupil;
    // an ended test's state that a failed round did not remove goes once
    // its record is written. The records are written from memory anyway.
    std::vector<std::shared_ptr<Attempt>> Unkept(const UnkeptChange& change);
    // Before the service stops: every running test saved as it stands.
    void SaveAll();

    AccountLimits& limits() { return limits_; }
    int live() const { return static_cast<int>(live_.size()); }
    int unwritten() const { return static_cast<int>(ended_.size()); }

private:
    struct Kept {
        QString owner;  // StateOwner() of the account
        QString name;
        std::shared_ptr<Attempt> attempt;
    };
    // The states go by account in the service, whatever surname is typed.
    static QString OwnerOf(const QString& account);
    int LiveOf(const QString& account) const;
    void MoveEnded();
    static QString StateFileOf(const Attempt& attempt);
    // Each state in leftStates_ whose test's record is written goes, unless
    // a test of its name has begun since and owns the file.
    void RemoveLeftStates();
    // The lab's part of a begin: empty when it may go on, else the refusal.
    // `found` is what this PC holds of the account's test; it becomes the
    // lab's state when that is the one to go on from.
    std::optional<Refused> Claim(const Taker& taker, const Test& test, const QString& surname,
                                 SavedTestOrProblem* found);
    void Drop(const std::shared_ptr<Attempt>& attempt);
    // States the database lacks, sent again while the link answers.
    void ShipPending();
    // An ended test's record and log line into the lab's outbox, once.
    void ShipEnded(const Attempt& attempt, int waitMs);

    ClassFolder& folder_;
    const Clock& clock_;
    Random& random_;
    AccountLimits limits_;
    std::vector<Kept> live_;
    std::vector<std::shared_ptr<Attempt>> ended_;  // records not written yet
    // States the start found and could not go on with, by file name: what a
    // begin of that account and test finds, until it begins afresh.
    QHash<QString, SavedTestOrProblem> left_;
    // Ended tests' states that a failed round kept, by file name.
    QSet<QString> leftStates_;
    LabSeat* lab_ = nullptr;
    unsigned ticks_ = 0;
    std::unordered_set<const Attempt*> shippedEnded_;  // of ended_, queued for the lab
    std::vector<std::shared_ptr<Attempt>> gone_;       // went on elsewhere
    bool round_ = false;
    std::vector<std::shared_ptr<Attempt>> roundShips_;  // changed in this round
    bool roundRing_ = false;                            // a record queued in this round
};

}  // namespace velumar::guard
