// The registry's part in the lab: a begin claimed from the database, every
// state sent on the commit path, a test that went on elsewhere dropped. On a
// PC that is no lab seat, Committed() and Gone() return at their first line.
#include "registry.h"

#include "labseat.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace velumar::guard {

std::optional<Registry::Refused> Registry::Claim(const Taker& taker, const Test& test,
                                                 const QString& surname, SavedTestOrProblem* found)
{
    // For the admin's journal: what the pupil was refused, and why.
    const auto refuse = [&](const QString& message, const char* why) {
        std::fprintf(stderr, "velumar-guard: a begin of %s by %s was refused: %s\n",
                     qUtf8Printable(test.name), qUtf8Printable(taker.login), why);
        return Refused{message, true};
    };
    const labwire::Claimed claimed = lab_->Claim(taker.login, test.name, test.fingerprint, surname);
    switch (claimed.kind) {
        case labwire::Claimed::Kind::Go:
            break;
        case labwire::Claimed::Kind::Busy:
            return Refused{LabBusyRefusal(claimed.computer), true};
        case labwire::Claimed::Kind::Refused:
            return refuse(claimed.message, "the lab's database said no");
        case labwire::Claimed::Kind::Offline:
            return refuse(LabOfflineRefusal(), "no lab database");
    }
    if (!claimed.state.isEmpty()) {
        // The test goes on here from the state the database holds, unless
        // this PC has a later one of the same attempt.
        const SavedTestOrProblem held = ParseSavedTest(claimed.state);
        if (!held.ok() || held.value.testName != test.name)
            return refuse(LabUnsavedRefusal(), "the lab's state of it does not read");
        SavedTest state = held.value;
        state.account = taker.account;  // the account's number on this PC
        const SavedTestOrProblem& here = *found;
        if (!here.ok() || here.value.attempt != state.attempt ||
            StateSeq(here.value) < StateSeq(state)) {
            // Kept on disk before the begin goes on from it, as every state.
            if (folder_.states().Save(state))
                return refuse(LabUnsavedRefusal(), "the lab's state of it cannot be saved here");
            *found = SavedTestOrProblem{std::move(state), {}};
        }
    }
    if (!lab_->Keep(taker.login, test.name, claimed.hold))
        return refuse(LabUnsavedRefusal(), "its hold cannot be saved in the class folder");
    // A new attempt is the account's n-th of this test across the lab, not
    // on this PC alone: this PC's count is brought up to the one before it,
    // and left as it is when it is there already.
    if (claimed.state.isEmpty() && claimed.hold.number > 1 &&
        found->problem.kind == SavedTestProblem::Kind::Missing)
        folder_.states().CountAttemptsUpTo(OwnerOf(taker.account), test.name,
                                           claimed.hold.number - 1);
    return std::nullopt;
}

QString Registry::Committed(const std::shared_ptr<Attempt>& attempt, int waitMs)
{
    if (!lab_ || !attempt || Gone(attempt))
        return {};
    if (attempt->ending() != Ending::Running) {
        // The ended test's record leaves for the database before the reply.
        roundRing_ = roundRing_ || round_;
        ShipEnded(*attempt, round_ ? 0 : waitMs);
        return {};
    }
    if (round_) {
        if (std::find(roundShips_.begin(), roundShips_.end(), attempt) == roundShips_.end())
            roundShips_.push_back(attempt);
        return {};
    }
    if (lab_->Ship(attempt->taker().login, attempt->state(), waitMs) != labwire::Stored::Fenced)
        return {};
    Drop(attempt);
    return LabMovedRefusal();
}

void Registry::ShipRound()
{
    round_ = false;
    const std::vector<std::shared_ptr<Attempt>> ships = std::exchange(roundShips_, {});
    if (!lab_)
        return;
    std::vector<std::shared_ptr<Attempt>> sent;
    std::vector<LabSeat::Outgoing> states;
    for (const std::shared_ptr<Attempt>& attempt : ships) {
        if (Gone(attempt) || attempt->ending() != Ending::Running)
            continue;
        sent.push_back(attempt);
        states.push_back({attempt->taker().login, attempt->state()});
    }
    const std::vector<labwire::Stored> stored = lab_->ShipAll(states, kShipWaitMs);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (stored[i] == labwire::Stored::Fenced)
            Drop(sent[i]);
    }
    // The round's ended tests' records, waited for once.
    if (std::exchange(roundRing_, false))
        lab_->Ring(kShipWaitMs);
}

bool Registry::Gone(const std::shared_ptr<Attempt>& attempt) const
{
    return std::find(gone_.begin(), gone_.end(), attempt) != gone_.end();
}

void Registry::Drop(const std::shared_ptr<Attempt>& attempt)
{
    const QString name = attempt->result().testName;
    // Another PC goes on from what the database holds; nothing of this
    // PC's copy is kept or written.
    folder_.states().Remove(attempt->owner(), name);
    lab_->Forget(attempt->taker().login, name);
    live_.erase(std::remove_if(live_.begin(), live_.end(),
                               [&](const Kept& kept) { return kept.attempt == attempt; }),
                live_.end());
    // Held by nobody but this list: no connection can ask about it again.
    gone_.erase(
        std::remove_if(gone_.begin(), gone_.end(),
                       [](const std::shared_ptr<Attempt>& a) { return a.use_count() == 1; }),
        gone_.end());
    gone_.push_back(attempt);
}

void Registry::ShipPending()
{
    if (!lab_ || !lab_->LinkReachable())
        return;
    std::vector<std::shared_ptr<Attempt>> sent;
    std::vector<LabSeat::Outgoing> states;
    for (const Kept& kept : live_) {
        const QString login = kept.attempt->taker().login;
        if (kept.attempt->ending() != Ending::Running ||
            lab_->Shipped(login, kept.attempt->state()))
            continue;
        sent.push_back(kept.attempt);
        states.push_back({login, kept.attempt->state()});
    }
    // All of them within one wait: a slow database costs the round once.
    const std::vector<labwire::Stored> stored = lab_->ShipAll(states, kShipWaitMs);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (stored[i] == labwire::Stored::Fenced)
            Drop(sent[i]);
    }
}

void Registry::ShipEnded(const Attempt& attempt, int waitMs)
{
    if (!lab_ || !shippedEnded_.insert(&attempt).second)
        return;
    const FinishedTest& f = attempt.record();
    if (!f.journalLine.isEmpty())
        lab_->Enqueue(f.journalLine, f.logLine, waitMs);
}

}  // namespace velumar::guard
