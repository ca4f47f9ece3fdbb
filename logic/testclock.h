// The test clocks: the open mode's minutes and seconds since the test
// window opened, kept from a monotonic clock read on every tick; and the
// exam service's, whose deadline holds whatever stops in between.
#pragma once

#include "clock.h"

#include <cstdint>

#include <QByteArray>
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

// Where an exam clock stood at one moment: what is saved with the test.
struct ExamClockMark {
    QByteArray boot;     // Clock::BootId() then; empty when it was not known
    int64_t bootMs = 0;  // Clock::BootSeconds() then
    int64_t wallMs = 0;  // Clock::WallSeconds() then
    int64_t usedMs = 0;  // the test's time used by then
    // A test carried over from an earlier boot: the wall clock and the time
    // used at its last mark there, from which the wall clock counts the time
    // between the boots. bridgeWallMs < 0: none.
    int64_t bridgeWallMs = -1;
    int64_t bridgeUsedMs = 0;
    friend bool operator==(const ExamClockMark&, const ExamClockMark&) = default;
};

// The exam service's clock: the deadline is the begin plus the time limit in
// real time, whether the service ran, was stopped or crashed, or the PC slept,
// was off or rebooted in between. Within one boot it counts the boot clock,
// which sleep does not stop and nobody can set; from one boot to the next
// only the wall clock can tell the time between, and it may be wrong at boot
// (an RTC off, corrected by NTP a little later), so that time is read anew
// from the wall clock on every tick of the boot the test came over to. The
// time used never goes back: a wall clock set back gives nothing, and one
// corrected forward takes what the boot before it hid.
class ExamClock {
public:
    void Start(const Clock& clock);
    void Resume(const Clock& clock, const ExamClockMark& saved);
    void Tick(const Clock& clock);

    // As of the last Start, Resume or Tick.
    const ExamClockMark& mark() const { return mark_; }
    bool timedOut() const;
    // How long ago the deadline passed; 0 before it.
    int64_t overdueMs() const;
    // The clock as the window shows it; the time limit at most.
    int32_t minutes() const;
    int32_t seconds() const;

private:
    int64_t baseBootMs_ = 0;  // the boot clock's reading when the time used was baseUsedMs_
    int64_t baseUsedMs_ = 0;
    ExamClockMark mark_;
};

// "Minutes.Seconds" with no leading zeros, as shown on the windows.
QString ClockText(int minutes, int seconds);

}  // namespace velumar
