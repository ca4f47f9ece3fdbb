#include "sessionwire.h"

#include <utility>

namespace velumar::guard {

namespace {

using Kind = AppendOutcome::Kind;

constexpr std::pair<Kind, std::string_view> kLogKinds[] = {
    {Kind::Ok, "ok"},
    {Kind::BadText, "badtext"},
    {Kind::CannotOpen, "cannotopen"},
    {Kind::NotAFile, "notafile"},
    {Kind::ReadOnly, "readonly"},
    {Kind::Locked, "locked"},
    {Kind::NoSpace, "nospace"},
    {Kind::WriteFailed, "writefailed"},
    {Kind::Symlink, "symlink"},
    {Kind::Foreign, "foreign"},
    {Kind::FolderGone, "foldergone"},
    {Kind::DiskFault, "diskfault"},
};

}  // namespace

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
    return guard::Ending::Running;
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

namespace {

constexpr std::pair<RecordState::Kind, RecordStage> kStages[] = {
    {RecordState::Kind::None, RecordStage::Running},
    {RecordState::Kind::Pending, RecordStage::Pending},
    {RecordState::Kind::Written, RecordStage::Written},
    {RecordState::Kind::Failed, RecordStage::Failed},
};

}  // namespace

LogFields ToWire(const RecordState& state)
{
    LogFields f;
    for (const auto& [kind, stage] : kStages) {
        if (kind == state.kind)
            f.stage = stage;
    }
    f.kind = "writefailed";
    for (const auto& [kind, word] : kLogKinds) {
        if (kind == state.failure.kind)
            f.kind = word;
    }
    f.error = state.failure.error;
    f.message = Utf8(state.failure.message);
    return f;
}

RecordState FromWire(const LogFields& f)
{
    RecordState state;
    for (const auto& [kind, stage] : kStages) {
        if (stage == f.stage)
            state.kind = kind;
    }
    state.failure.kind = Kind::WriteFailed;
    for (const auto& [kind, word] : kLogKinds) {
        if (word == f.kind)
            state.failure.kind = kind;
    }
    state.failure.error = f.error;
    state.failure.message = FromUtf8(f.message);
    return state;
}

QuestionReply ToWire(const BeginView& begun)
{
    QuestionReply r{ToWire(begun.question), std::nullopt};
    if (!begun.notice.isEmpty())
        r.notice = BeginNotice{Utf8(begun.notice), begun.right, begun.hintsLeft};
    return r;
}

BeginView FromWire(const QuestionReply& r)
{
    BeginView begun;
    begun.question = FromWire(r.question);
    if (r.notice) {
        begun.notice = FromUtf8(r.notice->message);
        begun.right = r.notice->right;
        begun.hintsLeft = r.notice->hintsLeft;
    }
    return begun;
}

AnsweredReply ToWire(const AnswerOutcome& out)
{
    AnsweredReply r;
    r.right = out.right;
    r.rightCount = out.rightCount;
    r.ending = ToWire(out.ending);
    if (out.ending == velumar::Ending::Running)
        r.next = ToWire(out.next);
    return r;
}

AnswerOutcome FromWire(const AnsweredReply& r)
{
    AnswerOutcome out;
    out.right = r.right;
    out.rightCount = r.rightCount;
    out.ending = FromWire(r.ending);
    if (r.ending == guard::Ending::Running)
        out.next = FromWire(r.next);
    return out;
}

StatusReply ToWire(velumar::Ending ending, const Status& status)
{
    return {ToWire(ending), status.minutes, status.seconds, status.position, status.right};
}

TickOutcome FromWire(const StatusReply& r)
{
    TickOutcome out;
    out.ending = FromWire(r.ending);
    out.status = {r.minutes, r.seconds, r.position, r.right};
    return out;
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
    s.durationSeconds = r.minutes * 60 + r.seconds;
    s.hintsLeft = r.hintsLeft;
    s.hintsUsed = r.hintsUsed;
    s.testName = FromUtf8(r.testName);
    s.surname = FromUtf8(r.surname);
    return s;
}

}  // namespace velumar::guard
