// Grades on the five-point school scale, the finish and the recount.
#pragma once

#include "interfaces.h"
#include "resultlog.h"
#include "teststate.h"

namespace Модуль1 {

// floor(right / denominator * 100), division first, in double precision.
float Percentage(int right, int denominator);

// Whole percentage 0..100 in, grade 2..5 out.
void PercentToGrade(float& value);

// The grade as shown and logged: "2" to "5".
QString GradeTextOf(float value);

// Grades over all questions, closes the test window, shows the results and
// appends the result line. The outcome of the append comes back too.
AppendOutcome FinishTest(TestState& s, Ui& ui);

// Re-grades against `askedCount` questions when more than half of the test and
// at least 30 questions were asked. Changes GradeValue and GradeText only.
bool Recount(TestState& s, int askedCount);

}  // namespace Модуль1
