// One pupil taking one test: the asking order, the score, the clock and the
// hints. Windows send it requests and show what comes back; nothing reaches
// its fields, so it could as well run in another process.
#pragma once

#include "clock.h"
#include "random.h"
#include "savedtest.h"
#include "sessiontypes.h"
#include "test.h"
#include "testclock.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace velumar {

// Hints a test of `questionCount` questions grants: 15%, rounded down.
int InitialHints(int questionCount);

// What a saved test must agree with to be continued on `test`.
TestFacts FactsOf(const Test& test);

class TestSession final {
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
    void SetSurname(const QString& surname);
    // The test window opens: position 1, minutes 0, the first question.
    QuestionView Begin();
    // The test window is on screen: the clock starts.
    void StartClock();
    // Before StartClock(): the exam service's clock, whose deadline is real
    // time from the begin (see ExamClock). A continued test of the service
    // keeps it by itself.
    void UseExamClock() { exam_ = true; }
    bool usesExamClock() const { return exam_; }
    // How long ago the deadline passed when the test ended by it; 0 else.
    int64_t overdueMs() const { return exam_ ? examClock_.overdueMs() : 0; }

    // Answer `index` (0..3) to the question on screen.
    AnswerOutcome Answer(int index);
    // One 250 ms tick of the clock.
    TickOutcome Tick();

    int HintsLeft() const { return hintsLeft_; }
    // The status figures as the last tick left them.
    Status status() const;
    // The question on screen.
    QuestionView question() const { return ViewAt(position_); }
    // Takes one hint: the right-answer line of the question on screen, as written.
    QString TakeHint();

    Ending ending() const { return result_.ending; }
    const Result& result() const { return result_; }
    const Test& test() const { return test_; }
    // The running test as it stands, to be saved; the question on screen is
    // not answered yet.
    SavedTest Snapshot() const;

private:
    TestSession(Test test, const Clock& clock);
    void Finish(Ending ending);
    int32_t Minutes() const { return exam_ ? examClock_.minutes() : testClock_.minutes(); }
    int32_t Seconds() const { return exam_ ? examClock_.seconds() : testClock_.seconds(); }
    QuestionView ViewAt(int position) const;
    const Question& OnScreen() const;

    Test test_;
    const Clock& clock_;
    std::vector<int> order_;
    int position_ = 0;  // 0-based index into order_
    int hintsLeft_ = 0;
    TestClock testClock_;
    bool exam_ = false;
    ExamClock examClock_;
    std::optional<ExamClockMark> savedExam_;
    Result result_;
    // Where a continued test stands before Begin() and StartClock().
    bool continued_ = false;
    std::vector<AskedQuestion> savedQuestions_;
    int32_t savedMinutes_ = 0;
    int32_t savedSeconds_ = 0;
};

}  // namespace velumar
