// What the pupil's windows ask of the test they show, whichever mode runs it:
// the class folder's tests, then the chosen test from the surname to its
// written record. The open mode runs the test in this program
// (localsession.h); the guarded mode carries each request to the exam
// service, which holds the answers (remotesession.h).
#pragma once

#include "sessiontypes.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace velumar {

class PupilSession {
public:
    virtual ~PupilSession() = default;

    // The class folder as the pupil is told of it, and its tests in the
    // order the list shows them.
    virtual QString folder() const = 0;
    virtual QStringList ListTests() = 0;
    // Opens the chosen test; why it cannot be taken, for the pupil, or
    // empty when it can.
    virtual QString Open(const QString& name) = 0;
    // Begins the opened test for an accepted surname (surname.h), or goes on
    // with the pupil's saved one: the question on screen, its clock running,
    // or the refusal for the pupil.
    virtual std::variant<QuestionView, QString> Begin(const QString& surname) = 0;
    // What Begin() found of a saved test: it goes on, or why it could not;
    // empty when nothing was found.
    virtual QString notice() const = 0;
    // Why the test is not being saved, once; empty when it is.
    virtual QString TakeSaveWarning() = 0;

    // Answer `index` (0..3) to the question on screen.
    virtual AnswerOutcome Answer(int index) = 0;
    // One 250 ms tick: the clock as it stands, or the test's end.
    virtual TickOutcome Tick() = 0;
    virtual int HintsLeft() const = 0;
    // Takes one hint: the right-answer line of the question on screen;
    // empty when none is granted.
    virtual QString TakeHint() = 0;
    virtual Ending ending() const = 0;
    virtual const Result& result() const = 0;

    // One try at what is still unwritten of the ended test's record, never a
    // wait: Pending while another program holds a file.
    virtual RecordState WriteRecord() = 0;
    // Why the session cannot go on (the service running the test is gone),
    // for the pupil; empty while it can.
    virtual QString failure() const = 0;
};

}  // namespace velumar
