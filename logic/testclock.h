// The test clock: the tick of Timer1 and the system sources behind it.
#pragma once

#include "interfaces.h"
#include "teststate.h"

#include <random>

namespace Модуль1 {

// Whole seconds of the monotonic clock where the first minute begins.
void StartClock(TestState& s, const Clock& clock);

enum class AfterTick { Running, Finished };

// One tick: Seconds from ClockBase, the minute rolled over at 60, the limit
// checked, the status figures refreshed. After Finished the view may be gone.
AfterTick ClockTick(TestState& s, const Clock& clock, TestView& view, Ui& ui);

class SystemClock final : public Clock {
public:
    double SecondsSinceMidnight() const override;
    double MonotonicSeconds() const override;
};

class StdRandom final : public Random {
public:
    void Seed(double clockValue) override;
    float Next() override;

private:
    std::mt19937 engine_;
};

}  // namespace Модуль1
