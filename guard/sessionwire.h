// The session's own types as the protocol carries them, and back: the one
// place both sides agree on what a field means.
#pragma once

#include "attempt.h"
#include "protocol.h"
#include "resultlog.h"
#include "testsession.h"

#include <QString>

#include <string>

namespace velumar::guard {

std::string Utf8(const QString& text);
QString FromUtf8(const std::string& text);

QuestionFields ToFields(const QuestionView& view);
QuestionView FromFields(const QuestionFields& fields);

guard::Ending ToWire(velumar::Ending ending);
velumar::Ending FromWire(guard::Ending ending);

LogFields ToLogFields(const RecordState& state);
RecordState FromLogFields(const LogFields& fields);

}  // namespace velumar::guard
