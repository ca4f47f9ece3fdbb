/*
 * Runs a test in the pupil's own program by passing the calls on to an Attempt over the class
 * folder. Open puts a loaded test into opened_; Begin makes attempt_ from it and empties opened_,
 * so a further attempt needs another Open. Until a Begin has succeeded, the calls about the
 * attempt answer with empty or default values.
 */
#include "localsession.h"

namespace velumar {

LocalSession::LocalSession(std::unique_ptr<ClassFolder> folder, QString path, const Clock& clock,
                           Random& random)
    : folder_(std::move(folder)), path_(std::move(path)), clock_(clock), random_(random)
{
}

std::unique_ptr<PupilSession> LocalSession::InFolder(const QString& path, const Clock& clock,
                                                     Random& random)
{
    return std::make_unique<LocalSession>(std::make_unique<FolderByPath>(path), path, clock,
                                          random);
}

LocalSession::~LocalSession() = default;

QStringList LocalSession::ListTests()
{
    return folder_->ListTests();
}

QString LocalSession::Open(const QString& name)
{
    Test test;
    // On an error the test opened before, if there was one, stays in opened_.
    if (const LoadError error = folder_->OpenTest(name, &test))
        return error.message;
    opened_ = std::move(test);
    return QString();
}

std::variant<QuestionView, QString> LocalSession::Begin(const QString& surname)
{
    if (!opened_)
        return QStringLiteral("Тест не выбран.");
    Taker taker;  // no account: the states go by surname
    auto made = Attempt::Begin(*folder_, *opened_, surname, taker, clock_, random_);
    // A refusal leaves opened_ set and attempt_ as it was, so Begin can be called again without
    // another Open.
    if (auto* refusal = std::get_if<QString>(&made))
        return *refusal;
    attempt_ = std::move(std::get<std::unique_ptr<Attempt>>(made));
    opened_.reset();
    return attempt_->question();
}

QString LocalSession::notice() const
{
    return attempt_ ? attempt_->notice() : QString();
}

QString LocalSession::TakeSaveWarning()
{
    return attempt_ ? attempt_->TakeSaveWarning() : QString();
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

const Result& LocalSession::result() const
{
    // Returns a reference, so the empty result is a member and not a temporary.
    return attempt_ ? attempt_->result() : empty_;
}

RecordState LocalSession::WriteRecord()
{
    if (!attempt_)
        return RecordState();
    const RecordState state = attempt_->WriteRecord();
    // The exchange runs only when the record was written, so a failed write leaves the flag unset
    // for a later call; after that the left records are tried once per session.
    if (state.kind == RecordState::Kind::Written && !std::exchange(leftTried_, true))
        Attempt::WriteLeftRecords(*folder_);  // what earlier runs here left
    return state;
}

}  // namespace velumar
