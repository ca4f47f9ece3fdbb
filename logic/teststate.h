// The one running test: everything the program knows about it.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace Модуль1 {

inline constexpr int kMaxQuestions = 100;    // size of the question bank
inline constexpr int kBankSlots = kMaxQuestions + 1;  // slot 0 is never used
inline constexpr int kTimeLimitMinutes = 30;
inline constexpr int kTickMs = 250;
inline constexpr int kRecountFloor = 30;     // fewest asked questions a recount accepts
inline constexpr int kHintPercent = 15;      // share of questions that grant a hint

inline const QString kLogFileName = QStringLiteral("Itog.mp3");

struct TestState {
    QString TestFileName;
    int16_t QuestionCount = 0;
    int16_t CorrectCount = 0;
    std::array<QString, kBankSlots> QuestionText;
    std::array<QString, kBankSlots> AnswerText1;
    std::array<QString, kBankSlots> AnswerText2;
    std::array<QString, kBankSlots> AnswerText3;
    std::array<QString, kBankSlots> AnswerText4;
    std::array<QString, kBankSlots> RightAnswerText;
    std::array<int16_t, kBankSlots> Order{};
    int16_t Position = 0;
    float GradeValue = 0.0f;
    int16_t ChosenAnswer = 0;
    QString Surname;
    int32_t ClockBase = 0;
    int32_t Seconds = 0;
    int32_t Minutes = 0;
    QString GradeText;
    int16_t HintsLeft = 0;
    int16_t TimeLimit = 0;
};

// The process' single test state; it lives until the process ends.
TestState& State();

// "Minutes.Seconds" with no leading zeros, as shown on the windows.
QString ClockText(const TestState& s);

// The four answers of bank slot k, in file order.
std::array<QString, 4> AnswersOf(const TestState& s, int k);

}  // namespace Модуль1
