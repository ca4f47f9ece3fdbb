// Stand-ins for the windows, the clock and the generator.
#pragma once

#include "interfaces.h"
#include "resultlog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <vector>

namespace fakes {

using namespace Модуль1;

// Time stands still until a test assigns a field. The two readings are independent, so a test can
// move the wall clock and leave the monotonic one alone.
struct FakeClock final : Clock {
    double wall = 36000.25;  // 10:00:00.25
    double mono = 5000.4;
    double SecondsSinceMidnight() const override { return wall; }
    double MonotonicSeconds() const override { return mono; }
};

// Hands out a fixed list of values, then repeats the last one.
struct ScriptedRandom final : Random {
    // Must hold at least one value before Next() is called: on an empty list the index stays 0 and
    // at() throws std::out_of_range.
    std::vector<float> values;
    size_t next = 0;
    int seeds = 0;
    double seededWith = -1;
    void Seed(double v) override { ++seeds; seededWith = v; }
    float Next() override
    {
        const float v = values.at(std::min(next, values.size() - 1));
        // Keeps counting past the end of the list, so it also tells how many values were drawn:
        // {0.1, 0.7} gives 0.1, 0.7, 0.7 and leaves `next` at 3.
        ++next;
        return v;
    }
};

struct FakeUi final : Ui {
    std::deque<QString> answers;  // what the pupil types at each prompt
    QStringList calls;            // every call, in order
    QStringList messages;
    // Runs inside ShowTestWindow, after that call is recorded, so whatever the hook triggers comes
    // later in `calls`. It may stay empty.
    std::function<void()> onShowTestWindow;
    AppendOutcome lastFailure;
    QString failedLine;

    QString InputBox(const QString& prompt, const QString& title, const QString& def) override
    {
        calls << QStringLiteral("InputBox:%1|%2|%3").arg(prompt, title, def);
        // An unscripted prompt throws instead of returning an empty string, which would look like
        // a pupil's empty reply and could keep a repeating prompt going.
        if (answers.empty())
            throw std::runtime_error("prompt asked more often than scripted");
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
    void MessageBox(const QString& text, const QString& title) override
    {
        // Only the title goes into the call order; the text is kept apart in `messages`, so checks
        // of the order do not depend on the wording.
        calls << QStringLiteral("MessageBox:%1").arg(title);
        messages << text;
    }
    void ShowTestWindow() override
    {
        calls << QStringLiteral("ShowTestWindow");
        if (onShowTestWindow)
            onShowTestWindow();
    }
    void CloseTestWindow() override { calls << QStringLiteral("CloseTestWindow"); }
    void ShowResultsWindow() override { calls << QStringLiteral("ShowResultsWindow"); }
    void ResultNotLogged(const QString& line, const AppendOutcome& why) override
    {
        calls << QStringLiteral("ResultNotLogged");
        failedLine = line;
        lastFailure = why;
    }
};

// Keeps just the latest value of each item. The -1 maxima and the "unset" flash tell a setter that
// was never called from one that passed zero or an empty text.
struct FakeView final : TestView {
    float positionMax = -1, correctMax = -1, positionValue = 0, correctValue = 0;
    QString question;
    std::array<QString, 4> answers;
    QString clock, flash = QStringLiteral("unset"), position, correct;
    int statusUpdates = 0;

    void SetBarRange(Bar bar, float, float maximum) override
    {
        (bar == Bar::Position ? positionMax : correctMax) = maximum;
    }
    void SetBarValue(Bar bar, float value) override
    {
        (bar == Bar::Position ? positionValue : correctValue) = value;
    }
    void SetQuestion(const QString& q, const std::array<QString, 4>& a) override
    {
        question = q;
        answers = a;
    }
    void SetStatus(const QString& c, const QString& f, const QString& p, const QString& r) override
    {
        clock = c;
        flash = f;
        position = p;
        correct = r;
        ++statusUpdates;
    }
};

// A temporary working folder, made current for the test's lifetime.
class WorkingFolder {
public:
    // `previous_` is filled before the body changes the folder. The destructor's body changes back
    // before `dir_` is destroyed, so the temporary folder is no longer current when it is removed.
    // The current folder belongs to the whole process.
    WorkingFolder() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~WorkingFolder() { QDir::setCurrent(previous_); }
    QString path() const { return dir_.path(); }
    void Write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(dir_.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write fixture");
    }
    QByteArray Read(const QString& name) const
    {
        QFile f(dir_.filePath(name));
        // A file that is missing or cannot be opened reads as empty, just like a file of zero
        // length.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Six-line blocks: question k has right answer rights[k-1], in Windows-1251 with CR LF.
QByteArray MakeTest(const std::vector<QString>& rights, const char* eol = "\r\n");

QByteArray Cp1251(const QString& text);

}  // namespace fakes
