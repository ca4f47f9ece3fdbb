// Where the test's time comes from. Tests put a fake clock in its place.
#pragma once

namespace velumar {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall clock: seconds since local midnight, with a fraction. Seeds the generator.
    virtual double SecondsSinceMidnight() const = 0;
    // Monotonic seconds from an arbitrary origin; never jumps at midnight.
    virtual double MonotonicSeconds() const = 0;
};

// The PC's clocks; the monotonic one counts from boot, sleep included.
class SystemClock final : public Clock {
public:
    double SecondsSinceMidnight() const override;
    double MonotonicSeconds() const override;
};

}  // namespace velumar
