// What a start finds of the last run: records it left unwritten, and the
// tests its accounts left running. Runs before the first connection.
#include "attempt.h"

namespace velumar {

int Attempt::WriteLeftRecords(ClassFolder& folder)
{
    int left = 0;
    for (const FinishedTest& f : folder.states().ListFinished()) {
        // A running test that ended before the crash took its state away.
        if (SavedTestOrProblem s = folder.states().Load(f.owner, f.testName);
            s.ok() && s.value.attempt == f.attempt)
            folder.states().Remove(f.owner, f.testName);
        if (WriteFinished(folder, f.fileName).kind != RecordState::Kind::Written)
            ++left;
    }
    return left;
}

std::vector<std::unique_ptr<Attempt>> Attempt::ResumeAll(
    ClassFolder& folder, const std::function<Taker(const QString& account)>& takerOf,
    const Clock& clock, Random& random, QHash<QString, SavedTestOrProblem>* left)
{
    std::vector<std::unique_ptr<Attempt>> resumed;
    for (const UnfinishedEntry& e : folder.states().List()) {
        const SavedTestOrProblem found = AttemptStore::Found(e);
        const auto stays = [&] {
            if (left)
                left->insert(e.fileName, found);
        };
        if (!e.state.ok() || e.state.value.account.isEmpty()) {
            stays();  // the teacher's checker lists and removes damaged ones
            continue;
        }
        const SavedTest& s = e.state.value;
        const Taker taker = takerOf(s.account);
        // A test that vanished or no longer loads ends here; a changed one
        // is recorded as abandoned by Make().
        Test test;
        if (folder.OpenTest(s.testName, &test)) {
            Attempt abandoned(folder, clock);
            abandoned.taker_ = taker;
            abandoned.Abandon(s);
            continue;
        }
        bool abandoned = false;
        auto made =
            Make(folder, std::move(test), found, s.surname, taker, clock, random, true, &abandoned);
        if (auto* a = std::get_if<std::unique_ptr<Attempt>>(&made))
            resumed.push_back(std::move(*a));
        else if (!abandoned)
            stays();
    }
    return resumed;
}

}  // namespace velumar
