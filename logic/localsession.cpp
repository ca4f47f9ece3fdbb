/*
 * Runs a test inside the program by forwarding calls to one Attempt, which Begin creates.
 * SetSurname has to come first, as Begin hands the stored surname to the attempt. While attempt_
 * is null the calls give neutral values, and WriteRecord reports a failure. WriteLeftRecords works
 * on the folder and needs no attempt.
 */
#include "localsession.h"

#include <cerrno>

namespace velumar {

LocalSession::LocalSession(ClassFolder& folder, Test test, const Clock& clock, Random& random)
    : folder_(folder), test_(std::move(test)), clock_(clock), random_(random)
{
}

LocalSession::~LocalSession() = default;

QuestionView LocalSession::Begin()
{
    Taker taker;  // no account: the states go by surname
    auto made = Attempt::Begin(folder_, test_, surname_, taker, clock_, random_);
    // When no attempt could be made, attempt_ stays as it was and the caller gets an empty view.
    if (auto* a = std::get_if<std::unique_ptr<Attempt>>(&made)) {
        attempt_ = std::move(*a);
        return attempt_->question();
    }
    return QuestionView();
}

AnswerOutcome LocalSession::Answer(int index)
{
    return attempt_ ? attempt_->Answer(index) : AnswerOutcome();
}

TickOutcome LocalSession::Tick()
{
    return attempt_ ? attempt_->Tick() : TickOutcome();
}

int LocalSession::HintsLeft() const
{
    return attempt_ ? attempt_->hintsLeft() : 0;
}

QString LocalSession::TakeHint()
{
    return attempt_ ? attempt_->TakeHint().value_or(QString()) : QString();
}

Ending LocalSession::ending() const
{
    return attempt_ ? attempt_->ending() : Ending::Running;
}

// Returns a reference, so the fallback has to be a member; a temporary would dangle.
const Result& LocalSession::result() const
{
    return attempt_ ? attempt_->result() : empty_;
}

QString LocalSession::notice() const
{
    return attempt_ ? attempt_->notice() : QString();
}

QString LocalSession::TakeSaveWarning()
{
    return attempt_ ? attempt_->TakeSaveWarning() : QString();
}

AppendOutcome LocalSession::WriteRecord()
{
    // A default AppendOutcome reads as written, so having no attempt must be reported as a
    // failure.
    if (!attempt_)
        return {AppendOutcome::Kind::WriteFailed, 0, QString()};
    const RecordState state = attempt_->WriteRecord();
    switch (state.kind) {
        case RecordState::Kind::Written:
            return {};
        case RecordState::Kind::Pending:
            // Pending with no failure cannot be returned as it is: an ok outcome would tell the
            // caller the record was written.
            if (state.failure.ok()) {  // another program of this folder writes it now
                return {AppendOutcome::Kind::Locked, EAGAIN,
                        QStringLiteral("результат записывает другая программа")};
            }
            return state.failure;
        case RecordState::Kind::None:
        case RecordState::Kind::Failed:
            break;
    }
    return state.failure;
}

void LocalSession::WriteLeftRecords()
{
    Attempt::WriteLeftRecords(folder_);
}

}  // namespace velumar
