#include "registry.h"

#include "surname.h"

#include <algorithm>

namespace velumar::guard {

QString Registry::OwnerOf(const QString& account)
{
    return StateOwner(account, QString());
}

// Folder, clock and random source are kept by reference and must outlive the registry.
Registry::Registry(ClassFolder& folder, const Clock& clock, Random& random, AccountBounds bounds)
    : folder_(folder), clock_(clock), random_(random), limits_(bounds)
{
}

// An ended attempt can stay in live_ until MoveEnded() runs, so the ending is checked besides
// owner and name.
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
    // Nothing of it is on disk but what the start could not go on with: the
    // service's own states are all in memory.
    const QString file = SavedTestFileName(OwnerOf(taker.account), opened->name);
    SavedTestOrProblem found = left_.value(file);
    if (!left_.contains(file))
        found.problem.kind = SavedTestProblem::Kind::Missing;
    if (lab_) {
        // A surname the test would refuse claims nothing in the lab.
        if (const QString refusal = SurnameRefusal(NormalizeSurname(surname)); !refusal.isEmpty())
            return Refused{refusal, false};
        if (std::optional<Refused> refused = Claim(taker, *opened, surname, &found))
            return *refused;
    }
    auto begun = Attempt::Begin(folder_, *opened, found, surname, taker, clock_, random_);
    if (QString* refusal = std::get_if<QString>(&begun))
        return Refused{*refusal, false};
    left_.remove(file);  // begun afresh over it, or gone on from it
    std::shared_ptr<Attempt> attempt(std::move(std::get<std::unique_ptr<Attempt>>(begun)));
    live_.push_back({OwnerOf(taker.account), name, attempt});
    MoveEnded();  // a test may end at once (a state found with no time left)
    return Begun{std::move(attempt), false};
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
    RemoveLeftStates();
}

void Registry::TryRecord(const std::shared_ptr<Attempt>& attempt)
{
    MoveEnded();
    const auto it = std::find(ended_.begin(), ended_.end(), attempt);
    if (it != ended_.end() && (*it)->WriteRecord().kind == RecordState::Kind::Written) {
        shippedEnded_.erase(it->get());
        ended_.erase(it);
    }
    RemoveLeftStates();
}

QString Registry::StateFileOf(const Attempt& attempt)
{
    return SavedTestFileName(attempt.owner(), attempt.result().testName);
}

std::vector<std::shared_ptr<Attempt>> Registry::Unkept(const UnkeptChange& change)
{
    std::vector<std::shared_ptr<Attempt>> whose;
    const auto learn = [&](const std::shared_ptr<Attempt>& attempt) {
        const bool running = attempt->ending() == Ending::Running;
        if (change.fileName == StateFileOf(*attempt)) {
            if (running && change.kind != UnkeptChange::Kind::NotRemoved)
                attempt->NotSaved(change.error);
            else if (!running && change.kind == UnkeptChange::Kind::NotRemoved)
                leftStates_.insert(change.fileName);
            whose.push_back(attempt);
        } else if (!running && change.fileName == attempt->record().fileName) {
            // Its file missing is then no sign that another program wrote it.
            if (change.kind == UnkeptChange::Kind::NotReplaced)
                attempt->RecordNotKept();
            whose.push_back(attempt);
        }
    };
    for (const Kept& kept : live_)
        learn(kept.attempt);
    for (const std::shared_ptr<Attempt>& attempt : ended_)
        learn(attempt);
    return whose;
}

void Registry::RemoveLeftStates()
{
    for (auto it = leftStates_.begin(); it != leftStates_.end();) {
        bool running = false;
        bool unwritten = false;
        for (const Kept& kept : live_) {
            if (StateFileOf(*kept.attempt) != *it)
                continue;
            running = running || kept.attempt->ending() == Ending::Running;
            unwritten = unwritten || kept.attempt->ending() != Ending::Running;
        }
        for (const std::shared_ptr<Attempt>& attempt : ended_) {
            unwritten = unwritten || (StateFileOf(*attempt) == *it &&
                                      attempt->recordState().kind != RecordState::Kind::Written);
        }
        if (unwritten) {
            ++it;
            continue;
        }
        // A test of the name begun since owns the file now.
        if (!running)
            folder_.states().RemoveFile(*it);
        it = leftStates_.erase(it);
    }
}

void Registry::SaveAll()
{
    for (Kept& kept : live_)
        kept.attempt->SaveNow();
    MoveEnded();
    for (const std::shared_ptr<Attempt>& attempt : ended_)
        attempt->WriteRecord();
    RemoveLeftStates();
}

}  // namespace velumar::guard
