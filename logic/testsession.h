// One pupil taking one test: the asking order, the score, the clock and the
// hints. Windows send it requests and show what comes back; nothing reaches
// its fields, so it could as well run in another process.
#pragma once

#include "clock.h"
#include "pupilsession.h"
#include "random.h"
#include "savedtest.h"
#include "test.h"

#include "testclock.h"

#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace velumar {

enum class Ending { Running, AllAnswered, TimeOut };

// The question on screen.
struct QuestionView {
    int position = 0;  // 1-based place in the asking order
    int total = 0;
    QString text;
    std::array<QString, 4> answers;
};

// The test window's status figures.
struct Status {
    int minutes = 0;
    int seconds = 0;
    int position = 0;  // 0 before the first question is shown
    int right = 0;
};

// "Minutes.Seconds", as the window shows the clock.
inline QString ClockText(const Status& status)
{
    return ClockText(status.minutes, status.seconds);
}

struct AnswerOutcome {
    bool right = false;
    int rightCount = 0;
    Ending ending = Ending::Running;
    QuestionView next;  // the next question while the test runs
};

struct TickOutcome {
    Ending ending = Ending::Running;
    Status status;
};

// One asked question, in asking order.
struct AskedQuestion {
    int fileIndex = 0;  // 0-based place in the test file
    int chosen = 0;     // answer clicked, 1..4; 0 when the time ran out on it
    bool hinted = false;
    bool right = false;  // the answer clicked was the right one
};

// What the results window, the log and a journal need of a session.
struct Result {
    QString testName;
    QByteArray fingerprint;
    QString surname;
    int total = 0;
    int asked = 0;  // counts the question on screen when the time ran out
    int right = 0;
    int grade = 0;
    QString gradeText;
    int minutes = 0;
    int seconds = 0;
    int durationSeconds = 0;
    int hintsLeft = 0;
    int hintsUsed = 0;
    Ending ending = Ending::Running;
    std::vector<AskedQuestion> questions;
};

// Hints a test of `questionCount` questions grants: 15%, rounded down.
int InitialHints(int questionCount);

// What a saved test must agree with to be continued on `test`.
TestFacts FactsOf(const Test& test);

class TestSession final : public PupilSession {
public:
    // Seeds the generator from the wall clock and draws the asking order.
    // `test` has 1 to 100 questions; `clock` and `random` outlive the session.
    TestSession(Test test, const Clock& clock, Random& random);
    // Goes on with a saved test: the same order, position, right count,
    // answers, hints left and time. Begin() shows the saved question and
    // StartClock() runs the clock on from the saved time. Nothing, with the
    // reason in `refused`, when the state does not fit `test` (CheckSavedTest).
    static std::unique_ptr<TestSession> Continue(Test test, const SavedTest& saved,
                                                 const Clock& clock, SavedTestProblem* refused);

    // An accepted surname (see NormalizeSurname and SurnameRefusal in surname.h).
    void SetSurname(const QString& surname) override;
    // The test window opens: position 1, minutes 0, the first question.
    QuestionView Begin() override;
    // The test window is on screen: the clock starts.
    void StartClock() override;

    // Answer `index` (0..3) to the question on screen.
    AnswerOutcome Answer(int index) override;
    // One 250 ms tick of the clock.
    TickOutcome Tick() override;

    int HintsLeft() const override { return hintsLeft_; }
    // The status figures as the last tick left them.
    Status status() const;
    // The question on screen.
    QuestionView question() const { return ViewAt(position_); }
    // Takes one hint: the right-answer line of the question on screen, as written.
    QString TakeHint() override;

    Ending ending() const override { return result_.ending; }
    const Result& result() const override { return result_; }
    const Test& test() const { return test_; }
    // The running test as it stands, to be saved; the question on screen is
    // not answered yet.
    SavedTest Snapshot() const;

private:
    TestSession(Test test, const Clock& clock);
    void Finish(Ending ending);
    QuestionView ViewAt(int position) const;
    const Question& OnScreen() const;

    Test test_;
    const Clock& clock_;
    std::vector<int> order_;
    int position_ = 0;  // 0-based index into order_
    int hintsLeft_ = 0;
    TestClock testClock_;
    Result result_;
    // Where a continued test stands before Begin() and StartClock().
    bool continued_ = false;
    std::vector<AskedQuestion> savedQuestions_;
    int32_t savedMinutes_ = 0;
    int32_t savedSeconds_ = 0;
};

}  // namespace velumar
