#include "clock.h"

#include <QTime>

#include <time.h>

namespace velumar {

double SystemClock::SecondsSinceMidnight() const
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

double SystemClock::MonotonicSeconds() const
{
    // The test's time is the pupil's working time: this clock stands still
    // while the PC sleeps, and no setting of the wall clock moves it.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace velumar
