#include "testclock.h"

#include "grading.h"

#include <QTime>

#include <bit>
#include <cmath>
#include <limits>

#include <time.h>

namespace Модуль1 {

namespace {

int32_t WholeSeconds(double v)
{
    const double f = std::floor(v);
    if (!(f > std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (!(f < std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(f);
}

}  // namespace

void StartClock(TestState& s, const Clock& clock)
{
    s.ClockBase = WholeSeconds(clock.MonotonicSeconds());
}

AfterTick ClockTick(TestState& s, const Clock& clock, TestView& view, Ui& ui)
{
    const double now = clock.MonotonicSeconds();
    s.Seconds = WholeSeconds(now - s.ClockBase);
    if (s.Seconds == 60) {
        ++s.Minutes;
        s.Seconds = 0;
        s.ClockBase = WholeSeconds(std::nearbyint(now));  // halves to even
    } else if (s.Seconds > 60) {
        // The tick came late (a busy or suspended PC): roll one minute now and
        // keep the minute's true start, so the next ticks catch up one by one.
        ++s.Minutes;
        s.Seconds = 0;
        s.ClockBase += 60;
    }
    if (s.Minutes == s.TimeLimit) {
        FinishTest(s, ui);
        return AfterTick::Finished;
    }
    view.SetStatus(ClockText(s), QString(), QString::number(s.Position),
                   QString::number(s.CorrectCount));
    return AfterTick::Running;
}

double SystemClock::SecondsSinceMidnight() const
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

double SystemClock::MonotonicSeconds() const
{
    // Boot time keeps counting while the PC sleeps, and never jumps back.
    timespec ts{};
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void StdRandom::Seed(double clockValue)
{
    const auto bits = std::bit_cast<uint64_t>(clockValue);
    std::seed_seq seq{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
    engine_.seed(seq);
}

float StdRandom::Next()
{
    // 24 random bits make every float step of [0, 1) and never 1.0 itself.
    return static_cast<float>(engine_() >> 8) * (1.0f / 16777216.0f);
}

}  // namespace Модуль1
