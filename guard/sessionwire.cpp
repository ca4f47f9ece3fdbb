/*
 * Turns the session's values into the plain fields the protocol carries, and back, with one
 * function for each direction. Text crosses as UTF-8 in std::string, while endings go through
 * switches and record states through two tables, so neither side depends on the numeric values of
 * the other's enums. Both directions read the same tables, which keeps them inverse to each other
 * as long as each row stays unique. Nothing here keeps state.
 */
#include "sessionwire.h"

#include <utility>

namespace velumar::guard {

namespace {

using Kind = AppendOutcome::Kind;

// The words themselves cross the wire, so changing one breaks a peer that still uses the old word.
// The searches below do not stop at a match: with a duplicate, the last row would win.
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

QuestionFields ToFields(const QuestionView& view)
{
    QuestionFields f;
    f.position = view.position;
    f.total = view.total;
    f.text = Utf8(view.text);
    for (std::size_t i = 0; i < 4; ++i)
        f.answers[i] = Utf8(view.answers[i]);
    return f;
}

QuestionView FromFields(const QuestionFields& f)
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
    // Reached only by a value outside the named ones; it then counts as a test still running.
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

// None pairs with Running: while the test runs there is no record to write yet.
constexpr std::pair<RecordState::Kind, RecordStage> kStages[] = {
    {RecordState::Kind::None, RecordStage::Running},
    {RecordState::Kind::Pending, RecordStage::Pending},
    {RecordState::Kind::Written, RecordStage::Written},
    {RecordState::Kind::Failed, RecordStage::Failed},
};

}  // namespace

LogFields ToLogFields(const RecordState& state)
{
    LogFields f;
    for (const auto& [kind, stage] : kStages) {
        if (kind == state.kind)
            f.stage = stage;
    }
    // Set before the search, so a kind without a row still crosses as a failure.
    f.kind = "writefailed";
    for (const auto& [kind, word] : kLogKinds) {
        if (kind == state.failure.kind)
            f.kind = word;
    }
    f.error = state.failure.error;
    f.message = Utf8(state.failure.message);
    return f;
}

RecordState FromLogFields(const LogFields& f)
{
    RecordState state;
    for (const auto& [kind, stage] : kStages) {
        if (stage == f.stage)
            state.kind = kind;
    }
    // The same fallback for a word this side does not know: it reads as a failed write, never as
    // success.
    state.failure.kind = Kind::WriteFailed;
    for (const auto& [kind, word] : kLogKinds) {
        if (word == f.kind)
            state.failure.kind = kind;
    }
    state.failure.error = f.error;
    state.failure.message = FromUtf8(f.message);
    return state;
}

}  // namespace velumar::guard
