#include "attempt.h"

#include "finishrecord.h"
#include "grading.h"
#include "surname.h"

#include <algorithm>

namespace velumar {

namespace {

using Kind = SavedTestProblem::Kind;

QString SaveWarningText(const SavedTestProblem& problem)
{
    QString text = problem.message;
    // An empty message has no first letter to raise.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text + QStringLiteral(
                      ".\n\nТест идёт дальше, но если программа закроется, его придётся начать "
                      "заново.");
}

QString TimeOutNotice(const QString& testName)
{
    return QStringLiteral("Найден незаконченный тест «%1», но его время вышло: тест закончен.")
        .arg(testName);
}

// Where, when and by whom, for the journal.
Seat SeatOf(const Taker& taker)
{
    Seat seat = CurrentSeat();
    // The taker's own details win; an empty one leaves what CurrentSeat() found for this process.
    if (!taker.login.isEmpty())
        seat.login = taker.login;
    if (!taker.computer.isEmpty())
        seat.computer = taker.computer;
    return seat;
}

// One try at what is left of `f`'s record, the log's line first, then the
// journal's: what went in is cleared from `f`, never to be written twice.
// Pending while another program holds a file, Failed for any other reason,
// with the first failure for the pupil.
RecordState WriteOnce(ClassFolder& folder, FinishedTest& f)
{
    AppendOutcome failure;
    if (!f.logLine.isEmpty()) {
        const AppendOutcome line = folder.AppendLog(f.logLine);
        if (line.ok())
            f.logLine.clear();
        else
            failure = line;
    }
    if (!f.journalLine.isEmpty()) {
        const AppendOutcome record = folder.AppendJournal(f.journalLine);
        if (record.ok())
            f.journalLine.clear();
        else if (failure.ok())
            failure = record;
    }
    if (f.logLine.isEmpty() && f.journalLine.isEmpty())
        return {RecordState::Kind::Written, {}};
    return {failure.kind == AppendOutcome::Kind::Locked ? RecordState::Kind::Pending
                                                        : RecordState::Kind::Failed,
            failure};
}

}  // namespace

Attempt::Attempt(ClassFolder& folder, const Clock& clock) : folder_(folder), clock_(clock) {}

Attempt::~Attempt() = default;

RecordState Attempt::WriteKept(ClassFolder& folder, FinishedTest& f)
{
    const FinishedTest before = f;
    const RecordState state = WriteOnce(folder, f);
    if (state.kind == RecordState::Kind::Written)
        folder.states().RemoveFinished(f);
    else if (!(f == before))
        folder.states().SaveFinished(f);  // the written half is never written again
    return state;
}

RecordState Attempt::WriteOwn(ClassFolder& folder, FinishedTest& f)
{
    AttemptStore& states = folder.states();
    const AttemptStore::WriteLock lock(states);
    if (!lock)
        return {RecordState::Kind::Pending, {}};  // another program writes records right now
    const std::optional<QByteArray> now = states.FinishedBytes(f.fileName);
    if (!now)
        return {RecordState::Kind::Written, {}};  // written by another program
    // Another program writes one line at a time and keeps what is left.
    FinishedTest logIn = f;
    logIn.logLine.clear();
    FinishedTest journalIn = f;
    journalIn.journalLine.clear();
    if (*now == SerializeFinishedTest(logIn))
        f = logIn;
    else if (*now == SerializeFinishedTest(journalIn))
        f = journalIn;
    // Any other bytes are no program's of ours: what memory holds goes in.
    const RecordState state = WriteKept(folder, f);
    states.Settle(f.fileName);
    return state;
}

std::variant<std::unique_ptr<Attempt>, QString> Attempt::Begin(ClassFolder& folder, Test test,
                                                               const SavedTestOrProblem& found,
                                                               const QString& surname,
                                                               const Taker& taker,
                                                               const Clock& clock, Random& random)
{
    return Make(folder, std::move(test), found, surname, taker, clock, random, false);
}

std::variant<std::unique_ptr<Attempt>, QString> Attempt::Make(
    ClassFolder& folder, Test test, const SavedTestOrProblem& found, const QString& surname,
    const Taker& taker, const Clock& clock, Random& random, bool onlyContinue, bool* abandoned)
{
    const QString typed = NormalizeSurname(surname);
    if (const QString refusal = SurnameRefusal(typed); !refusal.isEmpty())
        return refusal;
    const QString name = test.name;
    std::unique_ptr<Attempt> a(new Attempt(folder, clock));
    a->taker_ = taker;
    const QString owner = StateOwner(taker.account, typed);
    if (found.problem.kind != Kind::Missing && found.problem.kind != Kind::NoFolder) {
        SavedTestProblem refused = found.problem;
        if (found.ok())
            a->session_ = TestSession::Continue(test, found.value, clock, &refused);
        if (a->session_) {
            // The spelling the test was begun with, whatever was typed now.
            a->number_ = found.value.attempt;
            a->notice_ = ContinuedNotice(name, found.value.position);
        } else {
            if (refused.kind == Kind::TestChanged) {
                a->Abandon(found.value);
                if (abandoned)
                    *abandoned = true;
            }
            a->notice_ = NotContinuedNotice(name, refused.message);
        }
    }
    if (!a->session_ && onlyContinue)
        return a->notice_;
    if (!a->session_) {
        a->session_ = std::make_unique<TestSession>(std::move(test), clock, random);
        a->session_->SetSurname(typed);
        // Accounts are counted; in the open mode pupils share one.
        if (!taker.account.isEmpty()) {
            a->number_ = folder.states().NextAttemptNumber(owner, name);
            a->session_->UseExamClock();
        }
    }
    a->session_->Begin();
    a->session_->StartClock();
    // The service's time went on while it was away: a test may have run out.
    if (a->session_->usesExamClock() && a->session_->Tick().ending != Ending::Running) {
        a->notice_ = TimeOutNotice(name);
        a->Finished();
        return a;
    }
    // From now on no crash or closed program gives a fresh order.
    a->Save();
    return a;
}

QuestionView Attempt::question() const
{
    return session_->question();
}

QString Attempt::TakeSaveWarning()
{
    // Handing the text over empties it, so a second call returns nothing.
    return std::exchange(saveWarning_, QString());
}

Status Attempt::status() const
{
    return session_->status();
}

int Attempt::hintsLeft() const
{
    return session_->HintsLeft();
}

Ending Attempt::ending() const
{
    return session_->ending();
}

const Result& Attempt::result() const
{
    return session_->result();
}

const QString& Attempt::surname() const
{
    return session_->result().surname;
}

QString Attempt::owner() const
{
    return StateOwner(taker_.account, surname());
}

AnswerOutcome Attempt::Answer(int index)
{
    // Read before the session acts, so that Finished() runs once, on the step from running to
    // ended. An answer after the end neither saves nor records again.
    const bool running = ending() == Ending::Running;
    const AnswerOutcome out = session_->Answer(index);
    if (running && out.ending != Ending::Running)
        Finished();
    else if (running)
        Save();
    return out;
}

std::optional<QString> Attempt::TakeHint()
{
    // Refused before the session is touched, so no save follows.
    if (ending() != Ending::Running || hintsLeft() <= 0)
        return std::nullopt;
    const QString line = session_->TakeHint();
    // At once: leaving right after a hint must not give it back.
    Save();
    return line;
}

TickOutcome Attempt::Tick()
{
    const bool running = ending() == Ending::Running;
    const TickOutcome out = session_->Tick();
    // The interval counts from the last save of any cause, so an answer or a hint puts the next
    // timed save off.
    if (running && out.ending != Ending::Running)
        Finished();
    else if (running && clock_.MonotonicSeconds() - lastSave_ >= kSaveEverySeconds)
        Save();
    return out;
}

void Attempt::Save()
{
    if (ending() != Ending::Running)
        return;
    lastSave_ = clock_.MonotonicSeconds();
    saved_ = session_->Snapshot();
    saved_.account = taker_.account;
    saved_.attempt = std::max(1, number_);
    if (const SavedTestProblem problem = folder_.states().Save(saved_))
        Warn(problem);
}

void Attempt::Warn(const SavedTestProblem& problem)
{
    if (!saveWarned_) {
        saveWarned_ = true;
        saveWarning_ = SaveWarningText(problem);
    }
}

void Attempt::NotSaved(int error)
{
    if (ending() == Ending::Running)
        Warn(NotSavedProblem(error));
}

void Attempt::Finished()
{
    const Result& r = result();
    journal::Record record = JournalRecordOf(r, SeatOf(taker_));
    record.attempt = number_;
    // A deadline passed while the service was away: when it passed.
    record.when = record.when.addMSecs(-session_->overdueMs());
    Keep({AttemptStore::NewFinishedFileName(), r.testName, owner(), std::max(1, number_),
          ResultLine(r.surname, r.gradeText, r.minutes, r.seconds), journal::RecordLine(record)});
    // After the record is kept: a crash between the two leaves the state to
    // be dropped at the next start, never a test to be answered again.
    folder_.states().Remove(owner(), r.testName);
}

void Attempt::Abandon(const SavedTest& saved)
{
    // Only the journal hears of it: the log has always held finished tests.
    Result left;
    left.testName = saved.testName;
    left.fingerprint = saved.fingerprint;
    left.surname = saved.surname;
    left.total = static_cast<int>(saved.order.size());
    left.asked = saved.position;
    left.right = saved.right;
    left.grade = GradeOf(saved.right, left.total);
    left.hintsUsed = static_cast<int>(saved.hinted.size());
    left.durationSeconds = saved.usedSeconds();
    journal::Record record = JournalRecordOf(left, SeatOf(taker_));
    record.attempt = saved.account.isEmpty() ? 0 : saved.attempt;
    record.ending = journal::Ending::Abandoned;
    const QString savedOwner = StateOwner(saved.account, saved.surname);
    FinishedTest f{
        AttemptStore::NewFinishedFileName(), saved.testName, savedOwner, saved.attempt, QString(),
        journal::RecordLine(record)};
    folder_.states().SaveFinished(f);
    folder_.states().Remove(savedOwner, saved.testName);
    if (folder_.WritesAlone())
        WriteOwn(folder_, f);
    else
        WriteFinished(folder_, f.fileName);
}

void Attempt::Keep(const FinishedTest& finished)
{
    finished_ = finished;
    record_ = {RecordState::Kind::Pending, {}};
    // On a problem finished_ is the only copy of the record, and WriteRecord() must not look for a
    // file.
    if (SavedTestProblem kept = folder_.states().SaveFinished(finished_)) {
        // Not kept on disk: written from memory, as long as this runs.
        keptInMemory_ = true;
    }
}

RecordState Attempt::WriteRecord()
{
    if (record_.kind == RecordState::Kind::None || record_.kind == RecordState::Kind::Written)
        return record_;
    if (keptInMemory_)
        return record_ = WriteOnce(folder_, finished_);  // the folder would not keep it
    if (!folder_.WritesAlone())
        return record_ = WriteFinished(folder_, finished_.fileName);
    record_ = WriteOwn(folder_, finished_);
    // Its file's commit, made by that read, failed: memory alone holds it.
    if (keptInMemory_)
        record_ = WriteOnce(folder_, finished_);
    return record_;
}

}  // namespace velumar
