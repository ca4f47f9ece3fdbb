// The session's own types as the protocol carries them, and back: the one
// place both sides agree on what a field means. The service writes with
// ToWire (sessionwire.cpp), the pupil's program reads with FromWire
// (sessionwireread.cpp), so the service carries only its own direction.
#pragma once

#include "protocol.h"
#include "sessiontypes.h"

#include <QString>

#include <string>
#include <string_view>
#include <utility>

namespace velumar::guard {

// A record's failure and stage as the wire names them; read both ways.
inline constexpr std::pair<AppendOutcome::Kind, std::string_view> kLogKinds[] = {
    {AppendOutcome::Kind::Ok, "ok"},
    {AppendOutcome::Kind::BadText, "badtext"},
    {AppendOutcome::Kind::CannotOpen, "cannotopen"},
    {AppendOutcome::Kind::NotAFile, "notafile"},
    {AppendOutcome::Kind::ReadOnly, "readonly"},
    {AppendOutcome::Kind::Locked, "locked"},
    {AppendOutcome::Kind::NoSpace, "nospace"},
    {AppendOutcome::Kind::WriteFailed, "writefailed"},
    {AppendOutcome::Kind::Symlink, "symlink"},
    {AppendOutcome::Kind::Foreign, "foreign"},
    {AppendOutcome::Kind::FolderGone, "foldergone"},
    {AppendOutcome::Kind::DiskFault, "diskfault"},
};
inline constexpr std::pair<RecordState::Kind, RecordStage> kStages[] = {
    {RecordState::Kind::None, RecordStage::Running},
    {RecordState::Kind::Pending, RecordStage::Pending},
    {RecordState::Kind::Written, RecordStage::Written},
    {RecordState::Kind::Failed, RecordStage::Failed},
};

std::string Utf8(const QString& text);
QString FromUtf8(const std::string& text);

QuestionFields ToWire(const QuestionView& view);
QuestionView FromWire(const QuestionFields& fields);

guard::Ending ToWire(velumar::Ending ending);
velumar::Ending FromWire(guard::Ending ending);

LogFields ToWire(const RecordState& state);
RecordState FromWire(const LogFields& fields);

// What a begin shows: the question on screen and, when a running or saved
// test was found, what the pupil is told and the figures it goes on from.
struct BeginView {
    QuestionView question;
    QString notice;  // empty: a fresh start, and the figures are not sent
    int right = 0;
    int hintsLeft = 0;
};
QuestionReply ToWire(const BeginView& begun);
BeginView FromWire(const QuestionReply& reply);

AnsweredReply ToWire(const AnswerOutcome& outcome);
AnswerOutcome FromWire(const AnsweredReply& reply);

StatusReply ToWire(velumar::Ending ending, const Status& status);
TickOutcome FromWire(const StatusReply& reply);

// The ended test's figures, with how far its record has got.
ResultReply ToWire(const Result& result, const RecordState& record);
// The figures alone; the record's state is FromWire(reply.log). The asked
// questions stay with the service.
Result FromWire(const ResultReply& reply);

}  // namespace velumar::guard
