#include "grading.h"

#include <cmath>

namespace Модуль1 {

float Percentage(int right, int denominator)
{
    if (denominator <= 0)
        return 0.0f;
    const double quotient = static_cast<double>(right) / static_cast<double>(denominator);
    return static_cast<float>(std::floor(quotient * 100.0));
}

void PercentToGrade(float& p)
{
    if (p >= 0 && p < 50)
        p = 2;
    if (p >= 50 && p < 75)
        p = 3;
    // 89 belongs here: the ladder would otherwise leave it standing as a "grade".
    if (p >= 75 && p < 90)
        p = 4;
    if (p >= 90 && p <= 100)
        p = 5;
}

QString GradeTextOf(float value)
{
    return QString::number(static_cast<double>(value), 'g', 7);
}

AppendOutcome FinishTest(TestState& s, Ui& ui)
{
    s.GradeValue = Percentage(s.CorrectCount, s.QuestionCount);
    PercentToGrade(s.GradeValue);
    s.GradeText = GradeTextOf(s.GradeValue);
    ui.CloseTestWindow();
    ui.ShowResultsWindow();
    const QString line = ResultLine(s);
    AppendOutcome outcome = AppendResult(line);
    if (!outcome.ok())
        ui.ResultNotLogged(line, outcome);
    return outcome;
}

bool Recount(TestState& s, int askedCount)
{
    if (s.QuestionCount / 2 >= askedCount)
        return false;
    if (askedCount < kRecountFloor)
        return false;
    s.GradeValue = Percentage(s.CorrectCount, askedCount);
    PercentToGrade(s.GradeValue);
    s.GradeText = GradeTextOf(s.GradeValue);
    return true;
}

}  // namespace Модуль1
