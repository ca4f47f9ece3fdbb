/*
 * Checks the grading arithmetic step by step: right answers over a question count give a floored
 * percentage, and the percentage gives a grade from 2 to 5. The recount applies the same steps to
 * the questions asked instead of the whole test, when enough of them were reached. The cases sit
 * mostly at the edges of bands and conditions, where a changed comparison or rounding shows first.
 */
#include "grading.h"

#include <gtest/gtest.h>

using namespace velumar;

namespace {

TEST(Grade, EveryPercentageHasAGrade)
{
    // Each band's first and last percentage.
    const std::pair<int, const char*> edges[] = {
        {0, "2"},  {49, "2"}, {50, "3"}, {74, "3"},  {75, "4"},
        {89, "4"}, {90, "5"}, {99, "5"}, {100, "5"},
    };
    for (const auto& [percent, grade] : edges)
        EXPECT_EQ(GradeText(PercentToGrade(percent)).toStdString(), grade) << percent << "%";
    // In between, a grade never falls as the percentage grows.
    for (int p = 1; p <= 100; ++p)
        EXPECT_GE(PercentToGrade(p), PercentToGrade(p - 1)) << p << "%";
}

TEST(Grade, PercentageDividesFirstAndFloors)
{
    const struct {
        int right, of, percent;
    } cases[] = {{27, 30, 90},
                 {26, 30, 86},
                 {15, 30, 50},
                 {14, 30, 46},
                 {0, 30, 0},
                 {30, 30, 100},
                 {50, 100, 50},
                 {50, 60, 83},
                 {1, 3, 33},
                 {2, 3, 66},
                 {89, 100, 89},
                 // 29 / 100 is a little under 0.29 in binary: 28, where
                 // multiplying first would give 29.
                 {29, 100, 28}};
    for (const auto& c : cases)
        EXPECT_EQ(Percentage(c.right, c.of), c.percent) << c.right << "/" << c.of;
}

TEST(Grade, ThirtyQuestionBands)
{
    // 27 of 30 is exactly 90 and earns a 5, while 26 floors to 86 and stays a 4.
    const std::pair<int, int> cases[] = {{27, 5}, {26, 4}, {15, 3}, {14, 2}, {0, 2}};
    for (auto [right, grade] : cases)
        EXPECT_EQ(GradeOf(right, 30), grade) << right;
}

struct RecountCase {
    const char* name;
    int questions, asked, right;
    int finishGrade, shownGrade;
    // True when a recount applies, even if the grade comes out the same, as in the row with 30 of
    // 30 asked. RecountGrade is not told how the session ended, so its caller has to decide that.
    bool changes;
};

TEST(Recount, OnlyForPupilsWhoRanOutOfTime)
{
    // For 61 questions half is 30, so 31 asked is enough: 28 of 61 is 45%, a 2, but 28 of 31 is
    // 90%, a 5.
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
        // Without a recount the finish grade stands.
        EXPECT_EQ(recounted.value_or(c.finishGrade), c.shownGrade);
    }
}

}  // namespace
