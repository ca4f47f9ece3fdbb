/*
 * Turns the session's own types into the structs the protocol carries, with one overload of ToWire
 * per type. The larger replies are put together from the smaller overloads, so a question, an
 * ending or a record's state is converted in one place. Texts become UTF-8 std::string on the way.
 * The functions copy from their arguments and share no state, so they may be called in any order.
 */
#include "sessionwire.h"

#include <utility>

namespace velumar::guard {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

QString FromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

QuestionFields ToWire(const QuestionView& view)
{
    QuestionFields f;
    f.position = view.position;
    f.total = view.total;
    f.text = Utf8(view.text);
    for (std::size_t i = 0; i < 4; ++i)
        f.answers[i] = Utf8(view.answers[i]);
    return f;
}

guard::Ending ToWire(velumar::Ending ending)
{
    switch (ending) {
        case velumar::Ending::Running:
            return guard::Ending::Running;
        case velumar::Ending::AllAnswered:
            return guard::Ending::AllAnswered;
        case velumar::Ending::TimeOut:
            return guard::Ending::TimeOut;
    }
    // Reached only by a value outside the enum: the switch has no default, so a compiler can warn
    // of an unhandled ending.
    return guard::Ending::Running;
}

LogFields ToWire(const RecordState& state)
{
    LogFields f;
    for (const auto& [kind, stage] : kStages) {
        if (kind == state.kind)
            f.stage = stage;
    }
    // Set before the search, so a kind absent from kLogKinds still goes out as a word the table
    // knows.
    f.kind = "writefailed";
    for (const auto& [kind, word] : kLogKinds) {
        if (kind == state.failure.kind)
            f.kind = word;
    }
    f.error = state.failure.error;
    f.message = Utf8(state.failure.message);
    return f;
}

QuestionReply ToWire(const BeginView& begun)
{
    QuestionReply r{ToWire(begun.question), std::nullopt};
    if (!begun.notice.isEmpty())
        r.notice = BeginNotice{Utf8(begun.notice), begun.right, begun.hintsLeft};
    return r;
}

AnsweredReply ToWire(const AnswerOutcome& out)
{
    AnsweredReply r;
    r.right = out.right;
    r.rightCount = out.rightCount;
    r.ending = ToWire(out.ending);
    // An ended test has no next question: next keeps its default, and the receiver has to look at
    // ending first.
    if (out.ending == velumar::Ending::Running)
        r.next = ToWire(out.next);
    return r;
}

StatusReply ToWire(velumar::Ending ending, const Status& status)
{
    return {ToWire(ending), status.minutes, status.seconds, status.position, status.right, {}};
}

ResultReply ToWire(const Result& s, const RecordState& record)
{
    ResultReply r;
    r.ending = ToWire(s.ending);
    r.total = s.total;
    r.asked = s.asked;
    r.right = s.right;
    r.grade = s.grade;
    r.gradeText = Utf8(s.gradeText);
    r.minutes = s.minutes;
    r.seconds = s.seconds;
    r.hintsLeft = s.hintsLeft;
    r.hintsUsed = s.hintsUsed;
    r.testName = Utf8(s.testName);
    r.surname = Utf8(s.surname);
    r.log = ToWire(record);
    return r;
}

}  // namespace velumar::guard
