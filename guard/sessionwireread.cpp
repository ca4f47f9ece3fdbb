// The pupil's program's direction of the session's wire: what the service's
// fields mean back in the session's own types.
#include "sessionwire.h"

namespace velumar::guard {

QuestionView FromWire(const QuestionFields& f)
{
    QuestionView view;
    view.position = f.position;
    view.total = f.total;
    view.text = FromUtf8(f.text);
    for (std::size_t i = 0; i < 4; ++i)
        view.answers[i] = FromUtf8(f.answers[i]);
    return view;
}

velumar::Ending FromWire(guard::Ending ending)
{
    switch (ending) {
        case guard::Ending::Running:
            return velumar::Ending::Running;
        case guard::Ending::AllAnswered:
            return velumar::Ending::AllAnswered;
        case guard::Ending::TimeOut:
            return velumar::Ending::TimeOut;
    }
    return velumar::Ending::Running;
}

RecordState FromWire(const LogFields& f)
{
    RecordState state;
    // The inverse of ToWire's lookup. The pairs in kStages are one to one, so Pending goes out and
    // comes back as Pending. A stage not in the table leaves state.kind at its default.
    for (const auto& [kind, stage] : kStages) {
        if (stage == f.stage)
            state.kind = kind;
    }
    // A word this program does not know, say from a service with a longer table, is read as a
    // failed write. Words must match exactly, case included.
    state.failure.kind = AppendOutcome::Kind::WriteFailed;
    for (const auto& [kind, word] : kLogKinds) {
        if (word == f.kind)
            state.failure.kind = kind;
    }
    state.failure.error = f.error;
    state.failure.message = FromUtf8(f.message);
    return state;
}

BeginView FromWire(const QuestionReply& r)
{
    BeginView begun;
    begun.question = FromWire(r.question);
    // Without a notice the figures keep BeginView's zeros and the text stays empty, which is how a
    // reader tells a fresh start.
    if (r.notice) {
        begun.notice = FromUtf8(r.notice->message);
        begun.right = r.notice->right;
        begun.hintsLeft = r.notice->hintsLeft;
    }
    return begun;
}

AnswerOutcome FromWire(const AnsweredReply& r)
{
    AnswerOutcome out;
    out.right = r.right;
    out.rightCount = r.rightCount;
    out.ending = FromWire(r.ending);
    // Read only while the test runs, mirroring ToWire, which fills next in that case alone.
    if (r.ending == guard::Ending::Running)
        out.next = FromWire(r.next);
    return out;
}

TickOutcome FromWire(const StatusReply& r)
{
    TickOutcome out;
    out.ending = FromWire(r.ending);
    out.status = {r.minutes, r.seconds, r.position, r.right};
    return out;
}

Result FromWire(const ResultReply& r)
{
    Result s;
    s.ending = FromWire(r.ending);
    s.total = r.total;
    s.asked = r.asked;
    s.right = r.right;
    s.grade = r.grade;
    s.gradeText = FromUtf8(r.gradeText);
    s.minutes = r.minutes;
    s.seconds = r.seconds;
    // Not on the wire: worked out from the two parts, so 12 minutes 30 seconds give 750.
    s.durationSeconds = r.minutes * 60 + r.seconds;
    s.hintsLeft = r.hintsLeft;
    s.hintsUsed = r.hintsUsed;
    s.testName = FromUtf8(r.testName);
    s.surname = FromUtf8(r.surname);
    return s;
}

}  // namespace velumar::guard
