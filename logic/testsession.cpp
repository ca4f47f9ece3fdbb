/*
 * Runs one test from the drawn order to the grade, keeping the score, hints and asked questions
 * together in result_. A session is built fresh or by Continue(), then Begin() puts a question in
 * result_.questions and StartClock() starts one of two clocks. Answer() and Tick() move it on
 * until one of them calls Finish(), after which both only report the ending. The last entry of
 * result_.questions is the question on screen, so position_ and that list must advance together.
 */
#include "testsession.h"

#include "grading.h"
#include "rules.h"
#include "textcodec.h"

#include <QDateTime>

#include <algorithm>

namespace velumar {

int InitialHints(int questionCount)
{
    // Multiplying before dividing loses only the final fraction: at 15 percent, 30 questions give
    // 450 / 100 = 4 hints, and 6 questions give 90 / 100 = 0.
    return questionCount * kHintPercent / 100;
}

TestFacts FactsOf(const Test& test)
{
    TestFacts facts;
    facts.name = test.name;
    facts.fingerprint = test.fingerprint;
    for (const Question& q : test.questions)
        facts.rightAnswers.push_back(q.rightAnswer);
    facts.hintsGranted = InitialHints(static_cast<int>(test.questions.size()));
    facts.timeLimitMinutes = kTimeLimitMinutes;
    return facts;
}

TestSession::TestSession(Test test, const Clock& clock) : test_(std::move(test)), clock_(clock)
{
    // The parameter has been moved from by now, so everything below reads test_.
    const int total = static_cast<int>(test_.questions.size());
    hintsLeft_ = InitialHints(total);
    result_.testName = test_.name;
    result_.fingerprint = test_.fingerprint;
    result_.total = total;
    result_.hintsLeft = hintsLeft_;
    result_.questions.reserve(static_cast<size_t>(total));
}

TestSession::TestSession(Test test, const Clock& clock, Random& random)
    : TestSession(std::move(test), clock)
{
    // Seeding comes before the draw, which takes its randomness from this generator; the delegated
    // constructor has already set result_.total.
    random.Seed(clock.SecondsSinceMidnight());
    order_ = DrawOrder(result_.total, random);
}

std::unique_ptr<TestSession> TestSession::Continue(Test test, const SavedTest& saved,
                                                   const Clock& clock, SavedTestProblem* refused)
{
    // The facts are taken while `test` is still whole, since it is moved into the session further
    // down. A caller that passes null for `refused` just gets no reason.
    if (SavedTestProblem problem = CheckSavedTest(saved, FactsOf(test))) {
        if (refused)
            *refused = std::move(problem);
        return nullptr;
    }
    std::unique_ptr<TestSession> s(new TestSession(std::move(test), clock));
    s->continued_ = true;
    s->order_ = saved.order;
    s->result_.surname = saved.surname;
    s->result_.right = saved.right;
    // hintsLeft_ still holds the full grant here, so this must run before the next line overwrites
    // it: 4 granted and 1 left in the save means 3 used.
    s->result_.hintsUsed = s->hintsLeft_ - saved.hintsLeft;
    s->hintsLeft_ = saved.hintsLeft;
    s->result_.hintsLeft = saved.hintsLeft;
    for (int p = 0; p < saved.position; ++p) {
        const auto at = static_cast<size_t>(p);
        // The saved position is 1-based and its question is still open, so it has no stored
        // answer. With position 3, the first two entries take answers[0] and answers[1], and the
        // third gets 0 for unanswered.
        const int chosen = p + 1 < saved.position ? saved.answers[at] : 0;
        const Question& q = s->test_.questions.at(static_cast<size_t>(saved.order[at]));
        s->savedQuestions_.push_back(
            {saved.order[at], chosen,
             std::binary_search(saved.hinted.begin(), saved.hinted.end(), p + 1),
             chosen != 0 && chosen == q.rightAnswer});
    }
    s->savedMinutes_ = saved.minutes;
    s->savedSeconds_ = saved.seconds;
    // The service's tests; one saved before the service kept its clock goes
    // on with the time since that save counted by the wall clock.
    s->exam_ = !saved.account.isEmpty();
    // Built even when exam_ is false; StartClock() ignores it then. Widening to 64 bits before the
    // multiplication keeps the milliseconds from overflowing an int.
    s->savedExam_ =
        saved.exam.value_or(ExamClockMark{QByteArray(), 0, saved.savedAt.toMSecsSinceEpoch(),
                                          int64_t{saved.usedSeconds()} * 1000, -1, 0});
    return s;
}

SavedTest TestSession::Snapshot() const
{
    SavedTest s;
    s.testName = test_.name;
    s.fingerprint = test_.fingerprint;
    s.surname = result_.surname;
    s.order = order_;
    s.position = position_ + 1;
    s.right = result_.right;
    for (size_t p = 0; p < result_.questions.size(); ++p) {
        const AskedQuestion& q = result_.questions[p];
        // The question on screen is left out, so at position_ 2 two answers are saved beside
        // position 3, the shape Continue() reads back. Its hint is still recorded, and the numbers
        // come out ascending, as the binary search there needs.
        if (p < static_cast<size_t>(position_))
            s.answers.push_back(q.chosen);
        if (q.hinted)
            s.hinted.push_back(static_cast<int>(p) + 1);
    }
    s.hintsLeft = hintsLeft_;
    s.minutes = Minutes();
    s.seconds = Seconds();
    if (exam_)
        s.exam = examClock_.mark();
    s.savedAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    return s;
}

void TestSession::SetSurname(const QString& surname)
{
    result_.surname = surname;
}

QuestionView TestSession::Begin()
{
    if (continued_) {
        result_.questions = savedQuestions_;
        // The last restored entry is the open question, so three entries give position_ 2.
        position_ = static_cast<int>(savedQuestions_.size()) - 1;
        return ViewAt(position_);
    }
    position_ = 0;
    result_.questions.clear();
    result_.questions.push_back({order_.at(0), 0, false, false});
    return ViewAt(0);
}

void TestSession::StartClock()
{
    // exam_ is tested first because a continued test without it also holds a savedExam_ mark, yet
    // must resume testClock_ from the saved minutes and seconds.
    if (exam_ && savedExam_)
        examClock_.Resume(clock_, *savedExam_);
    else if (exam_)
        examClock_.Start(clock_);
    else if (continued_)
        testClock_.Resume(clock_.MonotonicSeconds(), savedMinutes_, savedSeconds_);
    else
        testClock_.Start(clock_.MonotonicSeconds());
}

const Question& TestSession::OnScreen() const
{
    return test_.questions.at(static_cast<size_t>(order_.at(static_cast<size_t>(position_))));
}

QuestionView TestSession::ViewAt(int position) const
{
    const Question& q =
        test_.questions.at(static_cast<size_t>(order_.at(static_cast<size_t>(position))));
    return {position + 1, result_.total, q.text, q.answers};
}

AnswerOutcome TestSession::Answer(int index)
{
    AnswerOutcome out;
    out.rightCount = result_.right;
    if (result_.ending != Ending::Running || result_.questions.empty() || index < 0 || index > 3) {
        out.ending = result_.ending;
        return out;  // not a running test: nothing to answer
    }
    if (exam_) {
        // An answer after the deadline is too late, however soon the tick
        // would have come.
        examClock_.Tick(clock_);
        if (examClock_.timedOut()) {
            Finish(Ending::TimeOut);
            out.ending = result_.ending;
            return out;
        }
    }
    // Choices are stored from 1, matching rightAnswer, which leaves 0 to mean unanswered: index 2
    // becomes 3.
    result_.questions.back().chosen = index + 1;
    out.right = OnScreen().rightAnswer == index + 1;
    result_.questions.back().right = out.right;
    if (out.right)
        ++result_.right;
    out.rightCount = result_.right;
    // Without the exam clock, the minutes are those of the last tick, so an answer given at the
    // limit is still scored above before the test ends as TimeOut.
    if (Minutes() != kTimeLimitMinutes && position_ + 1 < result_.total) {
        ++position_;
        result_.questions.push_back({order_.at(static_cast<size_t>(position_)), 0, false, false});
        out.next = ViewAt(position_);
        return out;
    }
    Finish(Minutes() == kTimeLimitMinutes ? Ending::TimeOut : Ending::AllAnswered);
    out.ending = result_.ending;
    return out;
}

Status TestSession::status() const
{
    return {Minutes(), Seconds(), position_ + 1, result_.right};
}

TickOutcome TestSession::Tick()
{
    TickOutcome out;
    if (result_.ending != Ending::Running) {
        out.ending = result_.ending;
        return out;
    }
    if (exam_)
        examClock_.Tick(clock_);
    else
        testClock_.Tick(clock_.MonotonicSeconds());
    if (Minutes() == kTimeLimitMinutes) {
        Finish(Ending::TimeOut);
        out.ending = result_.ending;
        return out;
    }
    out.status = status();
    return out;
}

QString TestSession::TakeHint()
{
    if (result_.ending != Ending::Running || hintsLeft_ <= 0 || result_.questions.empty())
        return QString();
    // Each call costs a hint, even a repeated one on the same question.
    --hintsLeft_;
    ++result_.hintsUsed;
    result_.hintsLeft = hintsLeft_;
    result_.questions.back().hinted = true;
    return OnScreen().rightAnswerLine;
}

void TestSession::Finish(Ending ending)
{
    // Leaving Running is what makes later answers, ticks and hints do nothing. The duration joins
    // both clock figures: 12 minutes 5 seconds become 725.
    result_.ending = ending;
    result_.asked = position_ + 1;
    result_.grade = GradeOf(result_.right, result_.total);
    result_.gradeText = GradeText(result_.grade);
    result_.minutes = Minutes();
    result_.seconds = Seconds();
    result_.durationSeconds = result_.minutes * 60 + result_.seconds;
    result_.hintsLeft = hintsLeft_;
}

}  // namespace velumar
