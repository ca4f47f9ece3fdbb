// Moodle's Aiken format: a question on one line, options "A." to "D." (or
// "A)"), then "ANSWER: B"; a blank line between questions.
#pragma once

#include "questions.h"

namespace editor {

Imported ReadAiken(const QString& text);
// UTF-8, LF line ends, as Moodle reads it.
Exported WriteAiken(const std::vector<velumar::Question>& questions);

}  // namespace editor
