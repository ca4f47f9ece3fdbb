#include "testsession.h"

#include "grading.h"
#include "rules.h"
#include "textcodec.h"

namespace velumar {

int InitialHints(int questionCount)
{
    return questionCount * kHintPercent / 100;
}

TestSession::TestSession(Test test, const Clock& clock, Random& random)
    : test_(std::move(test)), clock_(clock)
{
    random.Seed(clock.SecondsSinceMidnight());
    const int total = static_cast<int>(test_.questions.size());
    order_ = DrawOrder(total, random);
    hintsLeft_ = InitialHints(total);
    result_.testName = test_.name;
    result_.fingerprint = test_.fingerprint;
    result_.total = total;
    result_.hintsLeft = hintsLeft_;
    result_.questions.reserve(static_cast<size_t>(total));
}

void TestSession::SetSurname(const QString& surname)
{
    result_.surname = surname;
}

QuestionView TestSession::Begin()
{
    position_ = 0;
    result_.questions.clear();
    result_.questions.push_back({order_.at(0), 0, false, false});
    return ViewAt(0);
}

void TestSession::StartClock()
{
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
    result_.questions.back().chosen = index + 1;
    out.right = OnScreen().rightAnswer == index + 1;
    result_.questions.back().right = out.right;
    if (out.right)
        ++result_.right;
    out.rightCount = result_.right;
    if (testClock_.minutes() != kTimeLimitMinutes && position_ + 1 < result_.total) {
        ++position_;
        result_.questions.push_back({order_.at(static_cast<size_t>(position_)), 0, false, false});
        out.next = ViewAt(position_);
        return out;
    }
    Finish(testClock_.minutes() == kTimeLimitMinutes ? Ending::TimeOut : Ending::AllAnswered);
    out.ending = result_.ending;
    return out;
}

TickOutcome TestSession::Tick()
{
    TickOutcome out;
    if (result_.ending != Ending::Running) {
        out.ending = result_.ending;
        return out;
    }
    testClock_.Tick(clock_.MonotonicSeconds());
    if (testClock_.minutes() == kTimeLimitMinutes) {
        Finish(Ending::TimeOut);
        out.ending = result_.ending;
        return out;
    }
    out.status = {ClockText(testClock_.minutes(), testClock_.seconds()), position_ + 1,
                  result_.right};
    return out;
}

QString TestSession::TakeHint()
{
    if (hintsLeft_ <= 0 || result_.questions.empty())
        return QString();
    --hintsLeft_;
    ++result_.hintsUsed;
    result_.hintsLeft = hintsLeft_;
    result_.questions.back().hinted = true;
    return OnScreen().rightAnswerLine;
}

void TestSession::Finish(Ending ending)
{
    result_.ending = ending;
    result_.asked = position_ + 1;
    result_.grade = GradeOf(result_.right, result_.total);
    result_.gradeText = GradeText(result_.grade);
    result_.minutes = testClock_.minutes();
    result_.seconds = testClock_.seconds();
    result_.durationSeconds = result_.minutes * 60 + result_.seconds;
    result_.hintsLeft = hintsLeft_;
}

}  // namespace velumar
