// Where the test's time comes from. Tests put a fake clock in its place.
#pragma once

namespace velumar {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall clock: seconds since local midnight, with a fraction. Seeds the generator.
    virtual double SecondsSinceMidnight() const = 0;
    // Monotonic seconds from an arbitrary origin; never jumps at midnight, nor
    // when the wall clock is set.
    virtual double MonotonicSeconds() const = 0;
};

// The PC's clocks; the monotonic one counts from boot and stands still while
// the PC sleeps.
class SystemClock final : public Clock {
public:
    double SecondsSinceMidnight() const override;
    double MonotonicSeconds() const override;
};

}  // namespace velumar
