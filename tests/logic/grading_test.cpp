#include "grading.h"

#include <gtest/gtest.h>

using namespace velumar;

namespace {

TEST(Grade, EveryPercentageHasAGrade)
{
    for (int p = 0; p <= 100; ++p) {
        const int expected = p < 50 ? 2 : p < 75 ? 3 : p < 90 ? 4 : 5;
        EXPECT_EQ(PercentToGrade(p), expected) << p << "%";
        EXPECT_EQ(GradeText(PercentToGrade(p)), QString::number(expected));
    }
}

TEST(Grade, PercentageDividesFirstAndFloors)
{
    const struct {
        int right, of, percent;
    } cases[] = {{27, 30, 90}, {26, 30, 86},  {15, 30, 50},  {14, 30, 46},
                 {0, 30, 0},   {30, 30, 100}, {50, 100, 50}, {50, 60, 83},
                 {1, 3, 33},   {2, 3, 66},    {89, 100, 89}};
    for (const auto& c : cases)
        EXPECT_EQ(Percentage(c.right, c.of), c.percent) << c.right << "/" << c.of;
}

TEST(Grade, ThirtyQuestionBands)
{
    const std::pair<int, int> cases[] = {{27, 5}, {26, 4}, {15, 3}, {14, 2}, {0, 2}};
    for (auto [right, grade] : cases)
        EXPECT_EQ(GradeOf(right, 30), grade) << right;
}

struct RecountCase {
    const char* name;
    int questions, asked, right;
    int finishGrade, shownGrade;
    bool changes;
};

TEST(Recount, OnlyForPupilsWhoRanOutOfTime)
{
    const RecountCase cases[] = {
        {"100 asked 60, 50 right", 100, 60, 50, 3, 4, true},
        {"100 asked 50: not more than half", 100, 50, 45, 2, 2, false},
        {"100 asked 51", 100, 51, 46, 2, 5, true},
        {"61 asked 31: half of an odd count rounds down", 61, 31, 28, 2, 5, true},
        {"40 asked 25: fewer than 30", 40, 25, 25, 3, 3, false},
        {"40 asked 30, none right", 40, 30, 0, 2, 2, true},
        {"31 asked 30", 31, 30, 27, 4, 5, true},
        {"all answered: same grade", 30, 30, 26, 4, 4, true},
        {"time out on screen at 31 of 60, 23 right", 60, 31, 23, 2, 3, true},
    };
    for (const RecountCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GradeOf(c.right, c.questions), c.finishGrade);
        const std::optional<int> recounted = RecountGrade(c.questions, c.asked, c.right);
        EXPECT_EQ(recounted.has_value(), c.changes);
        EXPECT_EQ(recounted.value_or(c.finishGrade), c.shownGrade);
    }
}

}  // namespace
