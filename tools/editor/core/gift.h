// Moodle's GIFT format, its multiple-choice questions only:
//   ::title:: question text {=right ~wrong ~wrong ~wrong}
// Comments (// at the start of a line) and categories are skipped; \~ \= \#
// \{ \} \: and \\ stand for the character itself.
#pragma once

#include "questions.h"

namespace editor {

Imported ReadGift(const QString& text);
// UTF-8, LF line ends.
Exported WriteGift(const std::vector<velumar::Question>& questions);

}  // namespace editor
