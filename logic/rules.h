// The fixed rules of a test: no setting changes them.
#pragma once

#include <QString>

namespace velumar {

inline constexpr int kMaxQuestions = 100;
inline constexpr int kTimeLimitMinutes = 30;
inline constexpr int kTickMs = 250;
inline constexpr int kRecountFloor = 30;  // fewest asked questions a recount accepts
inline constexpr int kHintPercent = 15;   // share of questions that grant a hint

inline const QString kLogFileName = QStringLiteral("Itog.mp3");

}  // namespace velumar
