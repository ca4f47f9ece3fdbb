// The test clock: minutes and seconds since the test window opened, kept
// from a monotonic clock read on every tick.
#pragma once

#include <cstdint>

#include <QString>

namespace velumar {

class TestClock {
public:
    // The first minute begins at the whole second of `now`.
    void Start(double now);
    // Goes on from `minutes`.`seconds` of a test saved earlier, as if the
    // clock had started that long before `now`.
    void Resume(double now, int32_t minutes, int32_t seconds);
    // One tick at `now`: the seconds of the current minute, the minute rolled
    // over once they reach 60.
    void Tick(double now);

    int32_t minutes() const { return minutes_; }
    int32_t seconds() const { return seconds_; }

private:
    // 32-bit, as the log and the windows have always held them.
    int32_t base_ = 0;
    int32_t seconds_ = 0;
    int32_t minutes_ = 0;
};

// "Minutes.Seconds" with no leading zeros, as shown on the windows.
QString ClockText(int minutes, int seconds);

}  // namespace velumar
