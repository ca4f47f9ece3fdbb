// What a typed surname becomes before it goes into the log, and when it is
// refused.
#pragma once

#include <QString>

namespace velumar {

// Longer than any real surname, short enough that a log line stays one
// small write.
inline constexpr int kMaxSurnameLength = 60;

// The same surname the same way however it was typed: NFC; a no-break space
// and every other space separator become a plain space; invisible format
// characters (soft hyphen, zero-width joiner and the like) go. Nothing else
// changes, blanks at the ends included.
QString NormalizeSurname(const QString& typed);

// Why `surname` (already normalised) cannot go into the log, in Russian;
// empty when it can.
QString SurnameRefusal(const QString& surname);

}  // namespace velumar
