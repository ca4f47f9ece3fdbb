#include "fakes.h"
#include "grading.h"

#include <gtest/gtest.h>

using namespace Модуль1;

namespace {

int GradeFor(int right, int of)
{
    float g = Percentage(right, of);
    PercentToGrade(g);
    return static_cast<int>(g);
}

TEST(Grade, EveryPercentageHasAGrade)
{
    for (int p = 0; p <= 100; ++p) {
        float g = static_cast<float>(p);
        PercentToGrade(g);
        const int expected = p < 50 ? 2 : p < 75 ? 3 : p < 90 ? 4 : 5;
        EXPECT_EQ(g, expected) << p << "%";
        EXPECT_EQ(GradeTextOf(g), QString::number(expected));
    }
}

TEST(Grade, PercentageDividesFirstAndFloors)
{
    const struct { int right, of; float percent; } cases[] = {
        {27, 30, 90}, {26, 30, 86}, {15, 30, 50}, {14, 30, 46}, {0, 30, 0}, {30, 30, 100},
        {50, 100, 50}, {50, 60, 83}, {1, 3, 33}, {2, 3, 66}, {89, 100, 89}
    };
    for (const auto& c : cases)
        EXPECT_EQ(Percentage(c.right, c.of), c.percent) << c.right << "/" << c.of;
}

TEST(Grade, ThirtyQuestionBands)
{
    const std::pair<int, int> cases[] = {{27, 5}, {26, 4}, {15, 3}, {14, 2}, {0, 2}};
    for (auto [right, grade] : cases)
        EXPECT_EQ(GradeFor(right, 30), grade) << right;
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
        {"40 asked 25: fewer than 30", 40, 25, 25, 3, 3, false},
        {"40 asked 30, none right", 40, 30, 0, 2, 2, true},
        {"31 asked 30", 31, 30, 27, 4, 5, true},
        {"all answered: same grade", 30, 30, 26, 4, 4, true},
    };
    for (const RecountCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestState s;
        s.QuestionCount = static_cast<int16_t>(c.questions);
        s.CorrectCount = static_cast<int16_t>(c.right);
        s.Position = static_cast<int16_t>(c.asked);
        s.GradeValue = Percentage(c.right, c.questions);
        PercentToGrade(s.GradeValue);
        s.GradeText = GradeTextOf(s.GradeValue);
        EXPECT_EQ(s.GradeText, QString::number(c.finishGrade));
        EXPECT_EQ(Recount(s, c.asked), c.changes);
        EXPECT_EQ(s.GradeText, QString::number(c.shownGrade));
        EXPECT_EQ(Recount(s, c.asked), c.changes) << "a second click repeats the same sum";
        EXPECT_EQ(s.GradeText, QString::number(c.shownGrade));
    }
}

TEST(FinishTest, GradesOverAllQuestionsThenClosesShowsAndLogs)
{
    fakes::WorkingFolder folder;
    TestState s;
    s.QuestionCount = 100;
    s.CorrectCount = 50;
    s.Position = 60;
    s.Surname = QStringLiteral("Петров");
    s.Minutes = 30;
    s.Seconds = 0;
    fakes::FakeUi ui;
    EXPECT_TRUE(FinishTest(s, ui).ok());
    EXPECT_EQ(ui.calls, (QStringList{QStringLiteral("CloseTestWindow"), QStringLiteral("ShowResultsWindow")}));
    EXPECT_EQ(s.GradeText, QStringLiteral("3"));
    EXPECT_EQ(folder.Read(kLogFileName),
              fakes::Cp1251(QStringLiteral("Петров Оценка 3 Время 30 минут 0 секунд\r\n")));
    EXPECT_TRUE(Recount(s, 60));
    EXPECT_EQ(s.GradeText, QStringLiteral("4"));
    EXPECT_EQ(folder.Read(kLogFileName),
              fakes::Cp1251(QStringLiteral("Петров Оценка 3 Время 30 минут 0 секунд\r\n")))
        << "the recount never touches the log";
}

TEST(FinishTest, FailedAppendIsHandedToTheWindowWithTheLine)
{
    fakes::WorkingFolder folder;
    QDir(folder.path()).mkdir(kLogFileName);
    TestState s;
    s.QuestionCount = 30;
    s.CorrectCount = 30;
    s.Surname = QStringLiteral("Орлова");
    s.Minutes = 12;
    s.Seconds = 5;
    fakes::FakeUi ui;
    const AppendOutcome o = FinishTest(s, ui);
    EXPECT_FALSE(o.ok());
    EXPECT_EQ(ui.calls.last(), QStringLiteral("ResultNotLogged"));
    EXPECT_EQ(ui.failedLine, QStringLiteral("Орлова Оценка 5 Время 12 минут 5 секунд"));
    EXPECT_EQ(ui.lastFailure.kind, o.kind);
}

}  // namespace
