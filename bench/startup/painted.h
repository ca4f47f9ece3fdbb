// Reports the moment a window has been painted for the first time, then ends
// the process: the start-up probes print CLOCK_MONOTONIC nanoseconds.
#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>

#include <unistd.h>
#include <cstdio>
#include <ctime>

class ReportFirstPaint final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // After the paint event: the window's pixels are in its backing store.
            QTimer::singleShot(0, [] {
                timespec ts{};
                clock_gettime(CLOCK_MONOTONIC, &ts);
                std::printf("%lld\n",
                            static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec);
                std::fflush(stdout);
                _exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};
