/*
 * Begins a test run by filling one TestState step by step. Loading comes first, since the hint
 * count and the question order are worked out from QuestionCount, and a load error ends the start
 * before a surname is asked for. The clock starts last, so time spent typing the surname is not
 * counted.
 */
#include "start.h"

#include "testclock.h"
#include "textcodec.h"

#include <cmath>

namespace Модуль1 {

namespace {
const QString kSurnameNotLoggable = QStringLiteral(
    "Фамилию нельзя записать в журнал результатов: в ней есть знаки, которых нет в "
    "русской кодировке Windows-1251, или служебные знаки. Введите фамилию русскими "
    "или латинскими буквами.");
}

// Multiplied before dividing, and rounded down.
int16_t InitialHints(int questionCount)
{
    return static_cast<int16_t>(questionCount * kHintPercent / 100);
}

// Fills Order from index 1 with the numbers 1..n, drawing again until a number is unused.
void DrawOrder(TestState& s, Random& random)
{
    const int n = s.QuestionCount;
    for (int i = 1; i <= n; ++i) {
        for (;;) {
            const float u = random.Next();
            // Double precision and a clamp: a candidate past n must never appear.
            int c = static_cast<int>(std::floor(static_cast<double>(u) * n)) + 1;
            // For n = 5, u = 0.5 gives 3; u = 1 would give 6, and is brought back to 5.
            c = std::clamp(c, 1, n);
            s.Order.at(i) = static_cast<int16_t>(c);
            bool taken = false;
            for (int j = 1; j < i; ++j) {
                if (s.Order[j] == s.Order[i]) {
                    taken = true;
                    break;
                }
            }
            if (!taken)
                break;
        }
    }
}

void AskSurname(TestState& s, Ui& ui)
{
    for (;;) {
        s.Surname = ui.InputBox(kSurnamePrompt, kSurnameTitle, QString());
        if (s.Surname.isEmpty()) {
            ui.MessageBox(kEmptySurname, kAttention);
        } else if (!FitsOnLogLine(s.Surname)) {
            ui.MessageBox(kSurnameNotLoggable, kAttention);
        } else {
            return;
        }
    }
}

LoadError StartTest(TestState& s, Ui& ui, const Clock& clock, Random& random)
{
    s.TimeLimit = kTimeLimitMinutes;
    s.QuestionCount = 0;
    s.CorrectCount = 0;
    random.Seed(clock.SecondsSinceMidnight());
    if (LoadError e = LoadTest(s))
        return e;
    s.HintsLeft = InitialHints(s.QuestionCount);
    DrawOrder(s, random);
    AskSurname(s, ui);
    ui.ShowTestWindow();
    StartClock(s, clock);
    return {};
}

}  // namespace Модуль1
