#include "testclock.h"

#include <cmath>
#include <limits>

namespace velumar {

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

void TestClock::Start(double now)
{
    base_ = WholeSeconds(now);
}

void TestClock::Resume(double now, int32_t minutes, int32_t seconds)
{
    base_ = WholeSeconds(now) - seconds;
    minutes_ = minutes;
    seconds_ = seconds;
}

void TestClock::Tick(double now)
{
    seconds_ = WholeSeconds(now - base_);
    if (seconds_ == 60) {
        ++minutes_;
        seconds_ = 0;
        base_ = WholeSeconds(std::nearbyint(now));  // halves to even
    } else if (seconds_ > 60) {
        // The tick came late (a busy or suspended PC): roll one minute now and
        // keep the minute's true start, so the next ticks catch up one by one.
        ++minutes_;
        seconds_ = 0;
        base_ += 60;
    }
}

QString ClockText(int minutes, int seconds)
{
    return QString::number(minutes) + u'.' + QString::number(seconds);
}

}  // namespace velumar
