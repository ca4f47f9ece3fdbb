// Turning a chosen test file into a running test.
#pragma once

#include "interfaces.h"
#include "loader.h"
#include "teststate.h"

namespace Модуль1 {

inline const QString kSurnamePrompt = QStringLiteral("Вводите в текстовое поле фамилию");
inline const QString kSurnameTitle = QStringLiteral("Велумар");
inline const QString kEmptySurname = QStringLiteral("Текстовое поле не должно быть пустым");
inline const QString kAttention = QStringLiteral("Внимание!");

// Resets the counters, loads TestFileName, draws the order, asks the surname,
// shows the test window and takes the clock base. On a load failure nothing
// is asked or shown and the error comes back for the caller to report.
LoadError StartTest(TestState& s, Ui& ui, const Clock& clock, Random& random);

// Draws Order(1..QuestionCount) by rejection from `random`.
void DrawOrder(TestState& s, Random& random);

// Hints a test of `questionCount` questions grants: 15%, rounded down.
int16_t InitialHints(int questionCount);

// Asks until a surname is typed that the results log can hold.
void AskSurname(TestState& s, Ui& ui);

}  // namespace Модуль1
