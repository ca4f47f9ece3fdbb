// Stand-ins every test shares: the clock, the generator, a working folder
// and test files.
#pragma once

#include "clock.h"
#include "random.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace fakes {

// Both clocks stand still until a test moves them.
struct FakeClock final : velumar::Clock {
    double wall = 36000.25;  // 10:00:00.25
    double mono = 5000.4;
    double SecondsSinceMidnight() const override { return wall; }
    double MonotonicSeconds() const override { return mono; }
};

// A PC's clocks as the exam service sees them, moved by hand: real time
// passes, the PC sleeps, is off, boots, its wall clock is set.
struct PcClock final : velumar::Clock {
    double mono = 100;
    double boot = 100;
    double wall = 1.8e9;  // 2027
    QByteArray id = QByteArray(32, 'a');
    int boots = 0;

    double SecondsSinceMidnight() const override { return 0; }
    double MonotonicSeconds() const override { return mono; }
    double BootSeconds() const override { return boot; }
    double WallSeconds() const override { return wall; }
    QByteArray BootId() const override { return id; }

    void Pass(double s) { mono += s, boot += s, wall += s; }
    void Sleep(double s) { boot += s, wall += s; }
    // Off for `s` seconds, then up again after a boot of 20 s; the RTC that
    // starts the wall clock is `rtcError` seconds off.
    void Reboot(double s, double rtcError = 0)
    {
        mono = boot = 20;
        wall += s + 20 + rtcError;
        id = QByteArray(32, static_cast<char>('b' + boots++));
    }
};

// Hands out a fixed list of values, then repeats the last one; with no list,
// a seeded generator's values.
struct ScriptedRandom final : velumar::Random {
    std::vector<float> values;
    size_t next = 0;
    int seeds = 0;
    double seededWith = -1;
    void Seed(double v) override
    {
        ++seeds;
        seededWith = v;
        fallback.Seed(v);
    }
    float Next() override
    {
        if (values.empty())
            return fallback.Next();
        const float v = values.at(std::min(next, values.size() - 1));
        ++next;
        return v;
    }
    velumar::StdRandom fallback;
};

// Values that draw the asking order n-1, n-2, ..., 0 without a rejection.
std::vector<float> ReverseOrder(int n);

// A temporary working folder, made current for the test's lifetime.
class WorkingFolder {
public:
    WorkingFolder() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~WorkingFolder() { QDir::setCurrent(previous_); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    void Write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(dir_.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write fixture");
    }
    QByteArray Read(const QString& name) const
    {
        QFile f(dir_.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Six-line blocks: question k has right answer rights[k-1], in Windows-1251 with CR LF.
QByteArray MakeTest(const std::vector<QString>& rights, const char* eol = "\r\n");

// Right-answer lines for `n` questions: 1, 2, 3, 4, 1, …
std::vector<QString> Rights(int n);

QByteArray Cp1251(const QString& text);

}  // namespace fakes
