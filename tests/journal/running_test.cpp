// What the running tests' list says of the time left: the deadline is the
// begin and 30 minutes, whatever the clock on the teacher's PC.
#include "running.h"

#include <gtest/gtest.h>

namespace velumar::journal {
namespace {

TEST(RunningTests, TheTimeLeftCountsToTheBeginAndThirtyMinutes)
{
    RunningRow row;
    row.begunAt = QDateTime(QDate(2027, 1, 3), QTime(9, 0), Qt::UTC);
    EXPECT_EQ(Deadline(row), QDateTime(QDate(2027, 1, 3), QTime(9, 30), Qt::UTC));
    const struct {
        int secondsIn;
        const char* said;
    } cases[] = {
        {-90, "31 мин"},  // the lab's clock a little behind the PC that began it
        {0, "30 мин"},
        {10, "29 мин"},
        {29 * 60, "1 мин"},
        {29 * 60 + 1, "меньше минуты"},
        {30 * 60 - 1, "меньше минуты"},
        {30 * 60, "время вышло"},
        {3 * 3600, "время вышло"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeLeftText(row, row.begunAt.addSecs(c.secondsIn)), QString::fromUtf8(c.said))
            << c.secondsIn;
}

TEST(RunningTests, ThePupilIsNamedByLoginAndSurnameWhenKnown)
{
    RunningRow row;
    row.account = QStringLiteral("ivanov");
    EXPECT_EQ(PupilText(row), QStringLiteral("ivanov"));
    row.surname = QStringLiteral("Иванов");
    EXPECT_EQ(PupilText(row), QStringLiteral("ivanov (Иванов)"));
    // A PC that is heard from is warned of too: its pupil's next answer is refused.
    row.computer = QStringLiteral("pc-1");
    EXPECT_TRUE(ReleaseConsequences(row).contains(QStringLiteral("pc-1 на связи")));
    row.link = RunningRow::Link::Silent;
    EXPECT_FALSE(ReleaseConsequences(row).contains(QStringLiteral("на связи")));
}

}  // namespace
}  // namespace velumar::journal
