#include "clock.h"

#include <QFile>
#include <QTime>

#include <time.h>

namespace velumar {

namespace {

double Read(clockid_t id)
{
    timespec ts{};
    ::clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A boot id as 32 lowercase hex digits: the kernel writes it with dashes,
// systemd's unit specifier without.
QByteArray BootIdOf(const QByteArray& text)
{
    QByteArray id = text.trimmed().toLower();
    id.replace('-', QByteArray());
    if (id.size() != 32)
        return QByteArray();
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return QByteArray();
    }
    return id;
}

}  // namespace

double SystemClock::SecondsSinceMidnight() const
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

double SystemClock::MonotonicSeconds() const
{
    // The open mode's test time is the pupil's working time: this clock
    // stands still while the PC sleeps, and no setting of the wall clock moves it.
    return Read(CLOCK_MONOTONIC);
}

double SystemClock::BootSeconds() const
{
    return Read(CLOCK_BOOTTIME);
}

double SystemClock::WallSeconds() const
{
    return Read(CLOCK_REALTIME);
}

QByteArray SystemClock::BootId() const
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (file.open(QIODevice::ReadOnly)) {
        if (QByteArray id = BootIdOf(file.read(64)); !id.isEmpty())
            return id;
    }
    return BootIdOf(qgetenv("VELUMAR_BOOT_ID"));
}

}  // namespace velumar
