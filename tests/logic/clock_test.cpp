// The test clocks' arithmetic and the system clock behind them.
#include "clock.h"
#include "fakes.h"
#include "rules.h"
#include "testclock.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <functional>

#include <time.h>

using namespace velumar;

namespace {

using fakes::PcClock;

constexpr int kLimit = kTimeLimitMinutes * 60;

int Used(const ExamClock& c)
{
    return c.minutes() * 60 + c.seconds();
}

TEST(ExamClock, TheDeadlineIsRealTimeFromTheBegin)
{
    // Each case: what happens after 5 minutes of a test, then 2 minutes more
    // of it; the time the clock then shows.
    const struct {
        const char* name;
        std::function<void(PcClock&, ExamClock&)> meanwhile;
        int used;
    } cases[] = {
        {"the service stopped for 10 minutes, or crashed and came back",
         [](PcClock& pc, ExamClock& c) {
             const ExamClockMark saved = c.mark();
             pc.Pass(600);
             c = ExamClock();
             c.Resume(pc, saved);
         },
         17 * 60},
        {"the PC slept 10 minutes", [](PcClock& pc, ExamClock&) { pc.Sleep(600); }, 17 * 60},
        {"the wall clock set back an hour while it ran",
         [](PcClock& pc, ExamClock&) { pc.wall -= 3600; }, 7 * 60},
        {"the wall clock set forward an hour while it ran (NTP on a wrong RTC)",
         [](PcClock& pc, ExamClock&) { pc.wall += 3600; }, 7 * 60},
        {"powered off 10 minutes",
         [](PcClock& pc, ExamClock& c) {
             const ExamClockMark saved = c.mark();
             pc.Reboot(600);
             c = ExamClock();
             c.Resume(pc, saved);
         },
         5 * 60 + 600 + 20 + 2 * 60},
        {"powered off 10 minutes, the RTC set back a day meanwhile, NTP puts it right",
         [](PcClock& pc, ExamClock& c) {
             const ExamClockMark saved = c.mark();
             pc.Reboot(600, -86400);
             c = ExamClock();
             c.Resume(pc, saved);
             pc.Pass(30);
             pc.wall += 86400;
         },
         5 * 60 + 600 + 20 + 30 + 2 * 60},
        {"powered off 10 minutes, the RTC 5 minutes ahead until NTP puts it right",
         [](PcClock& pc, ExamClock& c) {
             const ExamClockMark saved = c.mark();
             pc.Reboot(600, 300);
             c = ExamClock();
             c.Resume(pc, saved);
             EXPECT_EQ(Used(c), 5 * 60 + 600 + 20 + 300) << "the wall clock is all it has";
             pc.Pass(30);
             pc.wall -= 300;
         },
         // Never back: it stands until the true time (1070 s) catches up.
         5 * 60 + 600 + 20 + 300},
        {"powered off, then the service restarted before NTP put the RTC right",
         [](PcClock& pc, ExamClock& c) {
             const ExamClockMark first = c.mark();
             pc.Reboot(600, -3600);
             c = ExamClock();
             c.Resume(pc, first);
             pc.Pass(10);
             const ExamClockMark second = c.mark();
             pc.Pass(10);
             c = ExamClock();
             c.Resume(pc, second);
             pc.wall += 3600;
         },
         5 * 60 + 600 + 20 + 20 + 2 * 60},
        {"a PC that cannot tell its boots apart",
         [](PcClock& pc, ExamClock& c) {
             pc.id.clear();
             const ExamClockMark saved = c.mark();
             pc.Pass(600);
             c = ExamClock();
             c.Resume(pc, saved);
         },
         17 * 60},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        PcClock pc;
        ExamClock c;
        c.Start(pc);
        EXPECT_EQ(Used(c), 0);
        pc.Pass(300);
        c.Tick(pc);
        ASSERT_EQ(Used(c), 300);
        t.meanwhile(pc, c);
        pc.Pass(120);
        c.Tick(pc);
        EXPECT_EQ(Used(c), t.used);
        EXPECT_FALSE(c.timedOut());
    }
    // After the RTC that was ahead: from where the true time catches up, on with it.
    PcClock pc;
    ExamClock c;
    c.Start(pc);
    const ExamClockMark saved = c.mark();
    pc.Reboot(600, 300);
    c.Resume(pc, saved);
    ASSERT_EQ(Used(c), 920);  // truly 620
    pc.wall -= 300;
    pc.Pass(200);
    c.Tick(pc);
    EXPECT_EQ(Used(c), 920);
    pc.Pass(150);
    c.Tick(pc);
    EXPECT_EQ(Used(c), 970);
}

TEST(ExamClock, NeverGoesBackAndEndsAtTheDeadline)
{
    PcClock pc;
    ExamClock c;
    c.Start(pc);
    pc.Pass(kLimit - 0.5);
    c.Tick(pc);
    EXPECT_FALSE(c.timedOut());
    EXPECT_EQ(c.minutes(), kTimeLimitMinutes - 1);
    EXPECT_EQ(c.seconds(), 59);
    // A mark with a boot clock ahead of the PC's (edited, or a bug): the
    // time already used stays.
    ExamClockMark ahead = c.mark();
    ahead.bootMs += 1000000;
    ExamClock resumed;
    resumed.Resume(pc, ahead);
    EXPECT_EQ(Used(resumed), kLimit - 1);

    // Off over the deadline: it passed 11 minutes ago, and shows as 30.0.
    const ExamClockMark saved = c.mark();
    pc.Reboot(640);
    ExamClock late;
    late.Resume(pc, saved);
    EXPECT_TRUE(late.timedOut());
    EXPECT_EQ(late.minutes(), kTimeLimitMinutes);
    EXPECT_EQ(late.seconds(), 0);
    EXPECT_EQ(late.overdueMs(), 660 * 1000 - 500);
}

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

TEST(SystemClock, NamesThisBootAsTheKernelDoes)
{
    SystemClock c;
    QFile kernel(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    ASSERT_TRUE(kernel.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.BootId(), kernel.readAll().trimmed().replace('-', QByteArray()));
    EXPECT_EQ(c.BootId().size(), 32);
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    EXPECT_NEAR(c.BootSeconds(), static_cast<double>(boot.tv_sec), 2.0);
    EXPECT_NEAR(c.WallSeconds(), static_cast<double>(::time(nullptr)), 2.0);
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
