// One pupil's attempt at one test, from its begin to the record the teacher
// reads: the session, the clock, the saved state, the log line and the
// journal record, and the bounds on them. The open mode runs one in the
// pupil's program; the exam service runs one per account and test. Every
// rule of continuing, saving and finishing a test lives here.
//
// Whatever a call changes is committed to the folder before the call
// returns, so no crash after a reply can take an answer back.
#pragma once

#include "classfolder.h"
#include "clock.h"
#include "random.h"
#include "testsession.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace velumar {

class Attempt {
public:
    // Begins the pupil's test `name`, or continues the saved one of the same
    // taker and test, looked for in the folder (the open mode's, whose
    // folder other programs write too). `clock` and `random` outlive the
    // attempt. A refusal
    // (the test does not load, the surname is not accepted) comes back as
    // the message for the pupil.
    static std::variant<std::unique_ptr<Attempt>, QString> Begin(
        ClassFolder& folder, const QString& name, const QString& surname, const Taker& taker,
        const Clock& clock, Random& random);
    // The same for a test already loaded from `folder`.
    static std::variant<std::unique_ptr<Attempt>, QString> Begin(ClassFolder& folder, Test test,
                                                                 const QString& surname,
                                                                 const Taker& taker,
                                                                 const Clock& clock,
                                                                 Random& random);
    // The same with what was found of the taker's saved test (Missing when
    // none) handed over instead of looked for in the folder: the exam
    // service keeps its states in memory and never reads them back.
    static std::variant<std::unique_ptr<Attempt>, QString> Begin(
        ClassFolder& folder, Test test, const SavedTestOrProblem& found, const QString& surname,
        const Taker& taker, const Clock& clock, Random& random);
    ~Attempt();
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    // The question on screen.
    QuestionView question() const;
    // What the pupil is told of a saved test that was found: it goes on, or
    // why it could not; empty when none was found.
    const QString& notice() const { return notice_; }
    // Why this attempt is not being saved, once (the pupil can do nothing
    // about it); empty when saving works.
    QString TakeSaveWarning();
    // The clock as the window shows it, and the figures beside it.
    Status status() const;
    int hintsLeft() const;
    Ending ending() const;
    const Result& result() const;
    const QString& surname() const;
    // The exam service's n-th test of this account and name; 0 in the open
    // mode, where an account is not a pupil.
    int attemptNumber() const { return number_; }
    // Whose test it is (StateOwner).
    QString owner() const;
    const Taker& taker() const { return taker_; }
    // Saves the running test with its clock as it stands (on a stop of the
    // program that runs it); nothing once it has ended.
    void SaveNow() { Save(); }
    // The running test as it was last saved (what Save wrote, or tried to):
    // what the lab is sent.
    const SavedTest& state() const { return saved_; }
    // The ended test's record as kept; where it is written from memory, a
    // line is emptied once it is in.
    const FinishedTest& record() const { return finished_; }

    // Answer `index` (0..3) to the question on screen.
    AnswerOutcome Answer(int index);
    // One hint: the right-answer line of the question on screen; nothing
    // when none is left or the test has ended.
    std::optional<QString> TakeHint();
    // One 250 ms tick of the test's clock, whoever is watching: a test whose
    // time runs out ends here. Saves every kSaveEverySeconds.
    TickOutcome Tick();

    // The last save did not reach the disk after all (`error`, an errno):
    // the exam service learns it only once the round's commit fails. A
    // running test warns as a failed save does, once.
    void NotSaved(int error);
    // The record's file did not reach the disk: written from memory alone,
    // since no other program can have it.
    void RecordNotKept() { keptInMemory_ = true; }

    // Writes what is still unwritten of the ended test's record, trying each
    // file once without waiting; call again until it says Written.
    RecordState WriteRecord();
    RecordState recordState() const { return record_; }

    // Writes every record that ended tests of `folder` left unwritten (a
    // crash, a locked file, a program closed too soon). Returns how many are
    // still unwritten.
    static int WriteLeftRecords(ClassFolder& folder);

    // The exam service's start: every test of the folder that an account
    // left running goes on, its clock from where it was last saved. States
    // that cannot go on (the test changed or vanished) end as abandoned,
    // with a journal record.
    // `takerOf` names the taker of an account for the journal. `left`, when
    // given, gets every state that stays in the folder as it would be found
    // at a begin, by its file name.
    static std::vector<std::unique_ptr<Attempt>> ResumeAll(
        ClassFolder& folder, const std::function<Taker(const QString& account)>& takerOf,
        const Clock& clock, Random& random, QHash<QString, SavedTestOrProblem>* left = nullptr);

private:
    Attempt(ClassFolder& folder, const Clock& clock);
    // Begin(), or with `onlyContinue` just the continuation of `found`;
    // `abandoned` is set when `found` ended in the journal.
    static std::variant<std::unique_ptr<Attempt>, QString> Make(
        ClassFolder& folder, Test test, const SavedTestOrProblem& found, const QString& surname,
        const Taker& taker, const Clock& clock, Random& random, bool onlyContinue,
        bool* abandoned = nullptr);
    void Save();
    // The save warning, once: the pupil can do nothing about it.
    void Warn(const SavedTestProblem& problem);
    void Finished();
    // A saved test that cannot go on ends in the journal as abandoned.
    void Abandon(const SavedTest& saved);
    void Keep(const FinishedTest& finished);
    // One try at what is left of the record kept in the folder as `fileName`,
    // read again under the folder's lock: another program may be writing it.
    static RecordState WriteFinished(ClassFolder& folder, const QString& fileName);
    // One try at `f` from memory, the file following what went in.
    static RecordState WriteKept(ClassFolder& folder, FinishedTest& f);
    // WriteKept() in a folder this program alone writes, but where a
    // teacher's program in the open mode may write left records too: under
    // the folder's lock, and not at all once the file went (written there).
    static RecordState WriteOwn(ClassFolder& folder, FinishedTest& f);

    ClassFolder& folder_;
    const Clock& clock_;
    Taker taker_;
    std::unique_ptr<TestSession> session_;
    QString notice_;
    QString saveWarning_;
    bool saveWarned_ = false;
    int number_ = 1;
    double lastSave_ = 0;
    SavedTest saved_;
    RecordState record_;
    FinishedTest finished_;
    bool keptInMemory_ = false;  // the folder would not keep it
};

}  // namespace velumar
