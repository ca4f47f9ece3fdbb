// What the test logic needs from the world around it. The windows, the
// system clock and the random generator implement these; tests use fakes.
#pragma once

#include <QString>
#include <array>

namespace Модуль1 {

struct AppendOutcome;

// Modal dialogs and the windows the logic opens and closes.
class Ui {
public:
    virtual ~Ui() = default;
    // Modal input box; returns the typed text, or an empty text on cancel.
    virtual QString InputBox(const QString& prompt, const QString& title,
                             const QString& defaultText) = 0;
    // Modal message box with an OK button only and no icon.
    virtual void MessageBox(const QString& text, const QString& title) = 0;
    // Shows the test window; its start-up runs before this returns.
    virtual void ShowTestWindow() = 0;
    // Closes the test window and stops its clock.
    virtual void CloseTestWindow() = 0;
    // Shows the results window; it fills its figures before this returns.
    virtual void ShowResultsWindow() = 0;
    // The result line could not be appended; `line` is what to retry with.
    virtual void ResultNotLogged(const QString& line, const AppendOutcome& why) = 0;
};

// The controls of the test window that the logic fills.
class TestView {
public:
    virtual ~TestView() = default;
    enum class Bar { Position, Correct };  // ProgressBar1, ProgressBar2
    virtual void SetBarRange(Bar bar, float minimum, float maximum) = 0;
    virtual void SetBarValue(Bar bar, float value) = 0;
    // Label1 and Label2(0..3).
    virtual void SetQuestion(const QString& question, const std::array<QString, 4>& answers) = 0;
    // Label5 (clock), Label6 (questions-left flash), Label8 (position), Label9 (right answers).
    virtual void SetStatus(const QString& clock, const QString& flash,
                           const QString& position, const QString& correct) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Wall clock: seconds since local midnight, with a fraction. Seeds the generator.
    virtual double SecondsSinceMidnight() const = 0;
    // Monotonic seconds from an arbitrary origin; never jumps at midnight.
    virtual double MonotonicSeconds() const = 0;
};

class Random {
public:
    virtual ~Random() = default;
    virtual void Seed(double clockValue) = 0;
    // Uniform in [0, 1); never 1.0.
    virtual float Next() = 0;
};

}  // namespace Модуль1
