// What the windows ask of the running test, whether the test runs in this
// program or, in the guarded mode, in the helper that holds the answers.
#pragma once

#include <QString>

namespace velumar {

enum class Ending;
struct QuestionView;
struct AnswerOutcome;
struct TickOutcome;
struct Result;

class PupilSession {
public:
    virtual ~PupilSession() = default;

    // An accepted surname (see surname.h).
    virtual void SetSurname(const QString& surname) = 0;
    // The test window opens: position 1, minutes 0, the first question.
    virtual QuestionView Begin() = 0;
    // The test window is on screen: the clock starts.
    virtual void StartClock() = 0;
    // Answer `index` (0..3) to the question on screen.
    virtual AnswerOutcome Answer(int index) = 0;
    // One 250 ms tick of the clock.
    virtual TickOutcome Tick() = 0;
    virtual int HintsLeft() const = 0;
    // Takes one hint: the right-answer line of the question on screen.
    virtual QString TakeHint() = 0;
    virtual Ending ending() const = 0;
    virtual const Result& result() const = 0;
};

}  // namespace velumar
