// What the window tests share: scripted modal boxes, a work folder with test
// files, the road with a fake clock, and waiting on the event loop.
#pragma once

#include "fakes.h"
#include "pupilwindows.h"

#include "classfolder.h"
#include "loader.h"
#include "toolkit/dialogs.h"
#include "toolkit/label.h"

#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

struct Shown {
    QString text;
    QString title;
};

// Answers the surname prompt and the questions from lists and records every box.
class ScriptedDialogs final : public velumar::toolkit::Dialogs {
public:
    std::deque<QString> surnames;
    std::deque<bool> answers;  // true: Да
    std::vector<Shown> prompts;
    std::vector<Shown> messages;
    std::vector<Shown> questions;

    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    void MessageBox(const QString& text, const QString& title) override;
    bool Question(const QString& text, const QString& title) override;
};

// Handles the real modal boxes one after another as they come up. A box it
// has no step for, or one a step leaves open, fails the test with its text
// and is closed, so that the test goes on to its end.
class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget*)>;
    explicit ModalScript(std::vector<Step> steps);
    bool Done() const { return next_ == steps_.size(); }

private:
    void Poll();

    std::vector<Step> steps_;
    size_t next_ = 0;
    QTimer timer_;
};

// A double click as the mouse makes it: press, release, double-click press, release.
void DoubleClick(QWidget* widget, QPoint pos = QPoint());

// Types `text` into `widget` as key presses, Cyrillic included.
void TypeText(QWidget* widget, const QString& text);

// Runs the event loop until `done` holds or `ms` pass.
bool WaitFor(const std::function<bool()>& done, int ms = 3000);

// The child of `window` of this object name, or nullptr.
template <class T = QWidget>
T* Find(const QWidget* window, const QString& name)
{
    return window ? window->findChild<T*>(name) : nullptr;
}

// The text of a label of `window`; "<missing>" when there is no such label.
QString TextOf(const QWidget* window, const QString& name);

// One question block as written to a test file.
struct Block {
    QString text;
    QString answers[4];
    QString right;  // the sixth line, as written
};

// A fresh working folder and a road with a fake clock, scripted boxes and an
// exit that only counts.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Windows-1251, CR LF.
    void WriteTest(const QString& name, const std::vector<Block>& blocks);
    // `count` questions; the right answer of question k is ((k - 1) % 4) + 1.
    static std::vector<Block> Numbered(int count);
    void WriteFile(const QString& name, const QByteArray& bytes);
    QByteArray LogBytes() const;
    QByteArray JournalBytes() const;
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // From the list to the test window, the surname typed at the prompt.
    void StartTest(const QString& testName, const QString& surname = QStringLiteral("Петров"));
    // Clicks answer `i` (0..3) on the test window.
    void ClickAnswer(int i);
    // Answers with the first answer until the test window closes; at most `limit` clicks.
    void AnswerToTheEnd(int limit = 100);
    // The answer index that is right for the question on screen.
    int RightIndex() const;
    // The block of the question on screen.
    const Block& OnScreen() const;
    // 1-based position of the question on screen.
    int Position() const;
    // One tick of the test window's clock now.
    void Tick();

    fakes::FakeClock* clock_ = nullptr;
    ScriptedDialogs dialogs_;
    std::unique_ptr<velumar::PupilWindows> road_;
    // The log's and the journal's writes in the test's hands, from the next
    // try on; a writer left empty writes the real file.
    void UseWriters(
        std::function<velumar::AppendOutcome(const QString& line)> log,
        std::function<velumar::AppendOutcome(const velumar::journal::Record&)> journal = {})
    {
        writeLog_ = std::move(log);
        writeJournal_ = std::move(journal);
    }
    std::function<velumar::AppendOutcome(const QString&)> writeLog_;
    std::function<velumar::AppendOutcome(const velumar::journal::Record&)> writeJournal_;
    int exits_ = 0;

private:
    QTemporaryDir dir_;
    QString previousDir_;
    std::map<QString, std::vector<Block>> written_;
};
