// Where the test's time comes from. Tests put a fake clock in its place.
#pragma once

#include <QByteArray>

namespace velumar {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall clock: seconds since local midnight, with a fraction. Seeds the generator.
    virtual double SecondsSinceMidnight() const = 0;
    // Monotonic seconds from an arbitrary origin; never jumps at midnight, nor
    // when the wall clock is set. Stands still while the PC sleeps.
    virtual double MonotonicSeconds() const = 0;

    // The exam service's clocks, for a deadline that holds across stops and
    // boots. A clock that knows of one boot only (a test's stand-in) has
    // them follow the monotonic one.
    // Seconds since this boot, sleep included; nobody sets it.
    virtual double BootSeconds() const { return MonotonicSeconds(); }
    // Seconds since 1970 (UTC): set by NTP, an administrator or a wrong RTC.
    virtual double WallSeconds() const { return MonotonicSeconds(); }
    // 32 lowercase hex digits, unlike any other boot's; empty when it cannot
    // be known.
    virtual QByteArray BootId() const { return QByteArray(32, '0'); }
};

// The PC's clocks.
class SystemClock final : public Clock {
public:
    double SecondsSinceMidnight() const override;
    double MonotonicSeconds() const override;
    double BootSeconds() const override;
    double WallSeconds() const override;
    // The kernel's boot id, or the one the service's unit hands over where
    // its sandbox hides the kernel's (VELUMAR_BOOT_ID).
    QByteArray BootId() const override;
};

}  // namespace velumar
