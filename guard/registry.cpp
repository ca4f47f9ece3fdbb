#include "registry.h"

#include "labseat.h"
#include "surname.h"

#include <algorithm>
#include <cstdio>

namespace velumar::guard {

Registry::Registry(ClassFolder& folder, const Clock& clock, Random& random, AccountBounds bounds)
    : folder_(folder), clock_(clock), random_(random), limits_(bounds)
{
}

namespace {

// The states go by account in the service, whatever surname is typed.
QString OwnerOf(const QString& account)
{
    return StateOwner(account, QString());
}

}  // namespace

std::shared_ptr<Attempt> Registry::Live(const QString& account, const QString& name) const
{
    const QString owner = OwnerOf(account);
    for (const Kept& kept : live_) {
        if (kept.owner == owner && kept.name == name && kept.attempt->ending() == Ending::Running)
            return kept.attempt;
    }
    return nullptr;
}

int Registry::LiveOf(const QString& account) const
{
    const QString owner = OwnerOf(account);
    return static_cast<int>(std::count_if(live_.begin(), live_.end(), [&](const Kept& kept) {
        return kept.owner == owner && kept.attempt->ending() == Ending::Running;
    }));
}

std::variant<Registry::Begun, Registry::Refused> Registry::Begin(const Taker& taker,
                                                                 const QString& name,
                                                                 const Test* opened,
                                                                 const QString& surname)
{
    if (std::shared_ptr<Attempt> running = Live(taker.account, name))
        return Begun{std::move(running), true};
    const QString bound =
        limits_.RefuseBegin(taker.account, LiveOf(taker.account), clock_.MonotonicSeconds());
    if (!bound.isEmpty())
        return Refused{bound, true};
    Test loaded;
    if (opened == nullptr) {
        if (const LoadError error = folder_.OpenTest(name, &loaded))
            return Refused{error.message, false};
        opened = &loaded;
    }
    if (lab_) {
        // A surname the test would refuse claims nothing in the lab.
        if (const QString refusal = SurnameRefusal(NormalizeSurname(surname)); !refusal.isEmpty())
            return Refused{refusal, false};
        if (std::optional<Refused> refused = Claim(taker, *opened, surname))
            return *refused;
    }
    auto begun = Attempt::Begin(folder_, *opened, surname, taker, clock_, random_);
    if (QString* refusal = std::get_if<QString>(&begun))
        return Refused{*refusal, false};
    std::shared_ptr<Attempt> attempt(std::move(std::get<std::unique_ptr<Attempt>>(begun)));
    live_.push_back({OwnerOf(taker.account), name, attempt});
    MoveEnded();  // a test may end at once (a state found with no time left)
    return Begun{std::move(attempt), false};
}

std::optional<Registry::Refused> Registry::Claim(const Taker& taker, const Test& test,
                                                 const QString& surname)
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
        const QString owner = OwnerOf(taker.account);
        const SavedTestOrProblem here = folder_.states().Load(owner, test.name);
        if (!here.ok() || here.value.attempt != state.attempt ||
            StateSeq(here.value) < StateSeq(state)) {
            if (folder_.states().Save(state))
                return refuse(LabUnsavedRefusal(), "the lab's state of it cannot be saved here");
        }
    }
    if (!lab_->Keep(taker.login, test.name, claimed.hold))
        return refuse(LabUnsavedRefusal(), "its hold cannot be saved in the class folder");
    // A new attempt is the account's n-th of this test across the lab, not
    // on this PC alone: this PC's count is brought up to the one before it.
    const QString owner = OwnerOf(taker.account);
    if (claimed.state.isEmpty() && claimed.hold.number > 1 &&
        folder_.states().Load(owner, test.name).problem.kind == SavedTestProblem::Kind::Missing) {
        for (int i = 0; i < claimed.hold.number && i < 1000; ++i) {
            if (folder_.states().NextAttemptNumber(owner, test.name) >= claimed.hold.number - 1)
                break;
        }
    }
    return std::nullopt;
}

QString Registry::Committed(const std::shared_ptr<Attempt>& attempt, int waitMs)
{
    if (!lab_ || !attempt || Gone(attempt))
        return {};
    const QString name = attempt->result().testName;
    if (attempt->ending() != Ending::Running) {
        // The ended test's record leaves for the database before the reply.
        ShipEnded(*attempt, waitMs);
        return {};
    }
    const SavedTestOrProblem state = folder_.states().Load(attempt->owner(), name);
    if (!state.ok())
        return {};
    if (lab_->Ship(attempt->taker().login, state.value, waitMs) != labwire::Stored::Fenced)
        return {};
    Drop(attempt);
    return LabMovedRefusal();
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
    const std::vector<Kept> live = live_;
    for (const Kept& kept : live) {
        const SavedTestOrProblem state = folder_.states().Load(kept.owner, kept.name);
        const QString login = kept.attempt->taker().login;
        if (!state.ok() || lab_->Shipped(login, state.value))
            continue;
        const labwire::Stored stored = lab_->Ship(login, state.value, kShipWaitMs);
        if (stored == labwire::Stored::Fenced)
            Drop(kept.attempt);
        else if (stored == labwire::Stored::Offline)
            break;
    }
}

void Registry::ShipEnded(const Attempt& attempt, int waitMs)
{
    if (!lab_ || !shippedEnded_.insert(&attempt).second)
        return;
    const QString name = attempt.result().testName;
    for (const FinishedTest& f : folder_.states().ListFinished()) {
        if (f.owner == attempt.owner() && f.testName == name &&
            f.attempt == std::max(1, attempt.attemptNumber()) && !f.journalLine.isEmpty())
            lab_->Enqueue(f.journalLine, f.logLine, waitMs);
    }
}

void Registry::MoveEnded()
{
    for (auto it = live_.begin(); it != live_.end();) {
        if (it->attempt->ending() == Ending::Running) {
            ++it;
            continue;
        }
        // A test the clock ended: its record and log line to the lab too.
        ShipEnded(*it->attempt, 0);
        ended_.push_back(std::move(it->attempt));
        it = live_.erase(it);
    }
}

void Registry::Tick()
{
    for (Kept& kept : live_)
        kept.attempt->Tick();
    MoveEnded();
    // Once a second: what the database lacks goes as soon as it answers.
    if (lab_ && ++ticks_ % 4 == 0)
        ShipPending();
    // Each tried once, without a wait: a log another program holds costs
    // this round nothing and is tried again on the next.
    for (auto it = ended_.begin(); it != ended_.end();) {
        if ((*it)->WriteRecord().kind == RecordState::Kind::Written) {
            shippedEnded_.erase(it->get());
            it = ended_.erase(it);
        } else {
            ++it;
        }
    }
}

void Registry::TryRecord(const std::shared_ptr<Attempt>& attempt)
{
    MoveEnded();
    const auto it = std::find(ended_.begin(), ended_.end(), attempt);
    if (it != ended_.end() && (*it)->WriteRecord().kind == RecordState::Kind::Written) {
        shippedEnded_.erase(it->get());
        ended_.erase(it);
    }
}

void Registry::SaveAll()
{
    for (Kept& kept : live_)
        kept.attempt->SaveNow();
    MoveEnded();
    for (const std::shared_ptr<Attempt>& attempt : ended_)
        attempt->WriteRecord();
}

}  // namespace velumar::guard
