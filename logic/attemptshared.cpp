// The attempt in a class folder that other programs share (the open mode's):
// the saved test is looked for at the begin, and a record is read again
// under the folder's lock before each try, since the pupil's program on
// another PC may be writing it. The exam service's folder is its own; there
// only the start comes here, for what the last run left.
#include "attempt.h"

#include "surname.h"

namespace velumar {

std::variant<std::unique_ptr<Attempt>, QString> Attempt::Begin(ClassFolder& folder,
                                                               const QString& name,
                                                               const QString& surname,
                                                               const Taker& taker,
                                                               const Clock& clock, Random& random)
{
    Test test;
    if (const LoadError error = folder.OpenTest(name, &test))
        return error.message;
    return Begin(folder, std::move(test), surname, taker, clock, random);
}

std::variant<std::unique_ptr<Attempt>, QString> Attempt::Begin(ClassFolder& folder, Test test,
                                                               const QString& surname,
                                                               const Taker& taker,
                                                               const Clock& clock, Random& random)
{
    const QString typed = NormalizeSurname(surname);
    if (const QString refusal = SurnameRefusal(typed); !refusal.isEmpty())
        return refusal;
    const SavedTestOrProblem found =
        folder.states().Load(StateOwner(taker.account, typed), test.name);
    return Make(folder, std::move(test), found, surname, taker, clock, random, false);
}

RecordState Attempt::WriteFinished(ClassFolder& folder, const QString& fileName)
{
    AttemptStore& states = folder.states();
    const AttemptStore::WriteLock lock(states);
    if (!lock)
        return {RecordState::Kind::Pending, {}};  // another program writes it right now
    std::optional<FinishedTest> left = states.LoadFinished(fileName);
    if (!left)
        return {RecordState::Kind::Written, {}};  // written by another program
    return WriteKept(folder, *left);
}

}  // namespace velumar
