// Grades on the five-point school scale and the recount: pure sums.
#pragma once

#include <QString>

#include <optional>

namespace velumar {

// floor(right / denominator * 100), division first, in double precision.
int Percentage(int right, int denominator);

// Whole percentage 0..100 in, grade 2..5 out.
int PercentToGrade(int percent);

// The grade of `right` answers over `total` questions.
int GradeOf(int right, int total);

// The grade as shown and logged: "2" to "5".
QString GradeText(int grade);

// The grade against the `asked` questions, for a pupil who ran out of time:
// only when more than half of the `total` and at least 30 were asked.
std::optional<int> RecountGrade(int total, int asked, int right);

}  // namespace velumar
