/*
 * Turns counts of right answers into a whole percentage and that into a grade; the recount takes
 * the same path with the asked questions as denominator.
 */
#include "grading.h"

#include "rules.h"

#include <cmath>

namespace velumar {

int Percentage(int right, int denominator)
{
    if (denominator <= 0)
        return 0;
    // The order matters: 29 of 100 gives 28.999... and so 28, where multiplying first would give
    // 29.
    const double quotient = static_cast<double>(right) / static_cast<double>(denominator);
    return static_cast<int>(std::floor(quotient * 100.0));
}

int PercentToGrade(int percent)
{
    if (percent < 50)
        return 2;
    if (percent < 75)
        return 3;
    // 89 belongs here: the ladder would otherwise leave it standing as a "grade".
    if (percent < 90)
        return 4;
    return 5;
}

int GradeOf(int right, int total)
{
    return PercentToGrade(Percentage(right, total));
}

QString GradeText(int grade)
{
    return QString::number(grade);
}

std::optional<int> RecountGrade(int total, int asked, int right)
{
    if (total / 2 >= asked || asked < kRecountFloor)
        return std::nullopt;
    return GradeOf(right, asked);
}

}  // namespace velumar
