// The open mode's session: an attempt run in the pupil's own program, over
// the folder the program was started in.
#pragma once

#include "attempt.h"
#include "pupilsession.h"

#include <memory>

namespace velumar {

class LocalSession final : public PupilSession {
public:
    // `test` is the chosen test, loaded; `folder`, `clock` and `random`
    // outlive the session.
    LocalSession(ClassFolder& folder, Test test, const Clock& clock, Random& random);
    ~LocalSession() override;

    void SetSurname(const QString& surname) override { surname_ = surname; }
    // Begins the attempt, or continues the pupil's saved one (see notice()).
    QuestionView Begin() override;
    // The attempt's clock runs from Begin() on.
    void StartClock() override {}
    AnswerOutcome Answer(int index) override;
    TickOutcome Tick() override;
    int HintsLeft() const override;
    QString TakeHint() override;
    Ending ending() const override;
    const Result& result() const override;

    // What Begin() found of a saved test; empty when nothing.
    QString notice() const;
    // Why the test is not being saved, once; empty when it is.
    QString TakeSaveWarning();
    // One try at what is still unwritten of the record: Kind::Locked while
    // another program holds a file, the failure when one failed, ok once written.
    AppendOutcome WriteRecord();
    // The records other runs left unwritten in the folder, tried once.
    void WriteLeftRecords();

private:
    ClassFolder& folder_;
    Test test_;
    const Clock& clock_;
    Random& random_;
    QString surname_;
    std::unique_ptr<Attempt> attempt_;
    Result empty_;
};

}  // namespace velumar
