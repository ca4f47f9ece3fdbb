// The test clock's arithmetic and the system clock behind it.
#include "clock.h"
#include "testclock.h"

#include <gtest/gtest.h>

#include <cmath>

#include <time.h>

using namespace velumar;

namespace {

double Monotonic()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST(TestClock, RollsTheMinuteFromTheRoundedSecondOfItsTick)
{
    // The minute's new start is the tick's time rounded, halves to even; the
    // first tick after shows how many seconds of the new minute have passed.
    const struct {
        const char* name;
        double start, rollAt, nextAt;
        int nextSeconds;
    } cases[] = {
        {"on time", 5000.4, 5060.1, 5061.2, 1},
        {"late by 0.7 s: the minute starts at the next second", 5000.4, 5060.7, 5061.2, 0},
        {"late by 0.5 s past an odd second: up to the even one", 5001.4, 5061.5, 5062.9, 0},
        {"late by 0.5 s past an even second: stays", 5000.4, 5060.5, 5061.2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestClock clock;
        clock.Start(c.start);
        clock.Tick(c.rollAt - 0.8);
        EXPECT_EQ(clock.seconds(), 59);
        EXPECT_EQ(clock.minutes(), 0);
        clock.Tick(c.rollAt);
        EXPECT_EQ(clock.minutes(), 1);
        EXPECT_EQ(clock.seconds(), 0);
        clock.Tick(c.nextAt);
        EXPECT_EQ(clock.seconds(), c.nextSeconds);
        EXPECT_EQ(clock.minutes(), 1);
    }
    EXPECT_EQ(ClockText(5, 7), QStringLiteral("5.7"));
    EXPECT_EQ(ClockText(5, 30), QStringLiteral("5.30"));
}

TEST(SystemClock, IsTheMonotonicClock)
{
    // Neither the wall clock (which a teacher or NTP may set back) nor boot
    // time, which goes on while the PC sleeps: a sleep is no working time.
    // (On a PC that never slept since boot the two read the same.)
    SystemClock c;
    const double before = Monotonic();
    const double mono = c.MonotonicSeconds();
    const double after = Monotonic();
    EXPECT_GE(mono, before);
    EXPECT_LE(mono, after);
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    EXPECT_GT(std::abs(static_cast<double>(wall.tv_sec) - mono), 3600.0)
        << "the wall clock instead";
    EXPECT_GE(c.SecondsSinceMidnight(), 0.0);
    EXPECT_LT(c.SecondsSinceMidnight(), 86401.0);
}

}  // namespace
