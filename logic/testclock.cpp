#include "testclock.h"

#include "rules.h"

#include <algorithm>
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

constexpr int64_t kLimitMs = int64_t{kTimeLimitMinutes} * 60 * 1000;

int64_t Ms(double seconds)
{
    const double ms = std::floor(seconds * 1000.0);
    if (!(ms > 0))
        return 0;  // NaN too
    if (!(ms < 1e15))
        return static_cast<int64_t>(1e15);
    return static_cast<int64_t>(ms);
}

}  // namespace

void ExamClock::Start(const Clock& clock)
{
    mark_ = {clock.BootId(), Ms(clock.BootSeconds()), Ms(clock.WallSeconds()), 0, -1, 0};
    baseBootMs_ = mark_.bootMs;
    baseUsedMs_ = 0;
}

void ExamClock::Resume(const Clock& clock, const ExamClockMark& saved)
{
    mark_ = saved;
    const QByteArray boot = clock.BootId();
    if (!boot.isEmpty() && boot == saved.boot) {
        // The same boot: the boot clock counts the time the service was away.
        baseBootMs_ = saved.bootMs;
    } else {
        // Another boot, or one we cannot tell: the boot clock counts from
        // now, the wall clock from the last mark of the boot before.
        mark_.boot = boot;
        baseBootMs_ = Ms(clock.BootSeconds());
        mark_.bridgeWallMs = saved.wallMs;
        mark_.bridgeUsedMs = saved.usedMs;
    }
    baseUsedMs_ = saved.usedMs;
    Tick(clock);
}

void ExamClock::Tick(const Clock& clock)
{
    const int64_t boot = Ms(clock.BootSeconds());
    const int64_t wall = Ms(clock.WallSeconds());
    int64_t used = baseUsedMs_ + std::max<int64_t>(0, boot - baseBootMs_);
    if (mark_.bridgeWallMs >= 0)
        used = std::max(used, mark_.bridgeUsedMs + (wall - mark_.bridgeWallMs));
    mark_.bootMs = boot;
    mark_.wallMs = wall;
    mark_.usedMs = std::max(mark_.usedMs, used);
}

bool ExamClock::timedOut() const
{
    return mark_.usedMs >= kLimitMs;
}

int64_t ExamClock::overdueMs() const
{
    return std::max<int64_t>(0, mark_.usedMs - kLimitMs);
}

int32_t ExamClock::minutes() const
{
    return static_cast<int32_t>(std::min(mark_.usedMs, kLimitMs) / 60000);
}

int32_t ExamClock::seconds() const
{
    return static_cast<int32_t>(std::min(mark_.usedMs, kLimitMs) / 1000 % 60);
}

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
