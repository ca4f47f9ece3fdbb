/*
 * Drives the pupil's windows from tests: the fixture builds a PupilWindows road over a temporary
 * folder, sends it key presses and mouse clicks, and reads back the files left in that folder.
 * Boxes that go through the Dialogs interface are answered from queues, while real modal boxes are
 * caught by a timer that polls for the active one. SetUp must run before the other helpers, since
 * it makes the temporary folder the current directory and creates the road. WriteTest remembers
 * the blocks it wrote, and OnScreen finds the shown question among them.
 */
#include "support.h"

#include "journalrecord.h"
#include "localsession.h"

#include "testchooser.h"
#include "testwindow.h"

#include "toolkit/filelist.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QStringEncoder>
#include <QTest>

// The prompt is recorded before the queue is checked, so an unexpected one is in `prompts` too. It
// fails the test but still gets a non-empty surname, and the caller can go on.
QString ScriptedDialogs::InputBox(const QString& prompt, const QString& title, const QString&)
{
    prompts.push_back({prompt, title});
    if (surnames.empty()) {
        ADD_FAILURE() << "unexpected prompt: " << prompt.toStdString();
        return QStringLiteral("Запасной");
    }
    QString next = surnames.front();
    surnames.pop_front();
    return next;
}

void ScriptedDialogs::MessageBox(const QString& text, const QString& title)
{
    messages.push_back({text, title});
}

bool ScriptedDialogs::Question(const QString& text, const QString& title)
{
    questions.push_back({text, title});
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return false;
    }
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
}

ModalScript::ModalScript(std::vector<Step> steps) : steps_(std::move(steps))
{
    // The timer fires only while an event loop runs. A modal box's exec() runs a loop of its own,
    // and that is how Poll reaches a box while the code that opened it is still waiting.
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalScript::Poll);
    timer_.start();
}

namespace {

// What a modal box says, for a failure's message.
QString TextOfBox(QWidget* box)
{
    if (auto* message = qobject_cast<QMessageBox*>(box))
        return message->text();
    if (auto* input = qobject_cast<QInputDialog*>(box))
        return input->labelText();
    return box->windowTitle();
}

// Closes a box whatever buttons it has, so that the test goes on to its end.
void Dismiss(QWidget* box)
{
    if (auto* dialog = qobject_cast<QDialog*>(box))
        dialog->done(QDialog::Rejected);
    else
        box->close();
}

}  // namespace

void ModalScript::Poll()
{
    QWidget* box = QApplication::activeModalWidget();
    if (!box || !box->isVisible())
        return;
    // A box nobody expected would wait for a click that never comes.
    if (Done()) {
        ADD_FAILURE() << "unexpected box: " << TextOfBox(box).toStdString();
        Dismiss(box);
        return;
    }
    // Closing a box may delete it; the QPointer then turns null, and the check after the step does
    // not touch a freed widget.
    QPointer<QWidget> handled = box;
    // The index moves on before the step's body runs, so Done() already holds inside the last
    // step.
    steps_[next_++](box);
    // Every step closes its box; one that failed on it may have left it open.
    if (handled && QApplication::activeModalWidget() == handled && handled->isVisible()) {
        ADD_FAILURE() << "box left open: " << TextOfBox(handled).toStdString();
        Dismiss(handled);
    }
}

// A default QPoint is (0, 0) and stands for the centre, so the top left corner cannot be asked
// for.
void DoubleClick(QWidget* widget, QPoint pos)
{
    if (pos.isNull())
        pos = widget->rect().center();
    QTest::mousePress(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

// The character travels in the event's text and the key code stays unknown, so no keyboard layout
// is involved. Each QChar is sent alone: a character outside the basic plane would arrive as two
// halves.
void TypeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// The condition is tested before the time, so one that already holds returns true without running
// the event loop, even with `ms` at 0.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

QString TextOf(const QWidget* window, const QString& name)
{
    const auto* label = Find<QLabel>(window, name);
    return label ? label->text() : QStringLiteral("<missing>");
}

namespace {

// The class folder of the road, with the writes the test scripts.
class ScriptedFolder final : public velumar::ClassFolder {
public:
    // Both writers are held by reference, which lets UseWriters change them under a running
    // session. They must outlive this folder, so a temporary must not be passed.
    ScriptedFolder(
        const QString& path, const std::function<velumar::AppendOutcome(const QString&)>& log,
        const std::function<velumar::AppendOutcome(const velumar::journal::Record&)>& journal)
        : real_(path), log_(log), journal_(journal)
    {
    }
    QStringList ListTests() override { return real_.ListTests(); }
    velumar::LoadError OpenTest(const QString& name, velumar::Test* test) override
    {
        return real_.OpenTest(name, test);
    }
    velumar::AppendOutcome AppendLog(const QString& line) override
    {
        return log_ ? log_(line) : real_.AppendLog(line);
    }
    velumar::AppendOutcome AppendJournal(const QByteArray& line) override
    {
        if (!journal_)
            return real_.AppendJournal(line);
        // The line is parsed back so that the test's writer gets a Record; a line that yields none
        // reaches it as a default Record.
        const auto parsed = velumar::journal::ParseJournal(line).records;
        return journal_(parsed.empty() ? velumar::journal::Record() : parsed.front());
    }
    velumar::AttemptStore& states() override { return real_.states(); }

private:
    velumar::FolderByPath real_;
    // The fixture's, read at every write.
    const std::function<velumar::AppendOutcome(const QString&)>& log_;
    const std::function<velumar::AppendOutcome(const velumar::journal::Record&)>& journal_;
};

}  // namespace

void WindowsTest::SetUp()
{
    ASSERT_TRUE(dir_.isValid());
    previousDir_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    auto clock = std::make_unique<fakes::FakeClock>();
    clock->mono = 1000.0;
    // Taken before the move: the road owns the clock from then on, so `clock_` must not be used
    // after the road is gone.
    clock_ = clock.get();
    road_ = std::make_unique<velumar::PupilWindows>(std::move(clock));
    road_->SetSessionMaker([this](const velumar::Clock& c, velumar::Random& r) {
        const QString path = QDir::currentPath();
        return std::make_unique<velumar::LocalSession>(
            std::make_unique<ScriptedFolder>(path, writeLog_, writeJournal_), path, c, r);
    });
    road_->SetDialogs(&dialogs_);
    road_->SetExit([this] { ++exits_; });
}

// The road goes first, then the deletions it may have deferred are carried out without waiting for
// an event loop. The directory is changed back last, before `dir_` removes its folder, because
// Windows does not remove a current directory.
void WindowsTest::TearDown()
{
    road_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir::setCurrent(previousDir_);
}

void WindowsTest::WriteFile(const QString& name, const QByteArray& bytes)
{
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void WindowsTest::WriteTest(const QString& name, const std::vector<Block>& blocks)
{
    QStringEncoder encode("windows-1251");
    QByteArray bytes;
    for (const Block& q : blocks) {
        for (const QString& line :
             {q.text, q.answers[0], q.answers[1], q.answers[2], q.answers[3], q.right}) {
            bytes += encode(line);
            bytes += "\r\n";
        }
    }
    WriteFile(name, bytes);
    // Writing the same name again replaces both the file and the remembered blocks, which keeps
    // OnScreen in step with the disk.
    written_[name] = blocks;
}

std::vector<Block> WindowsTest::Numbered(int count)
{
    std::vector<Block> blocks;
    for (int k = 1; k <= count; ++k) {
        Block q;
        q.text = QStringLiteral("Вопрос %1").arg(k);
        for (int a = 0; a < 4; ++a)
            q.answers[a] = QStringLiteral("Ответ %1.%2").arg(k).arg(a + 1);
        // The right answer cycles through 1 to 4: question 4 gets "4", and question 5 gets (5 - 1)
        // % 4 + 1 = "1".
        q.right = QString::number((k - 1) % 4 + 1);
        blocks.push_back(q);
    }
    return blocks;
}

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

}  // namespace

QByteArray WindowsTest::LogBytes() const
{
    return ReadFile(dir_.filePath(QStringLiteral("Itog.mp3")));
}

QByteArray WindowsTest::JournalBytes() const
{
    return ReadFile(dir_.filePath(velumar::journal::kJournalFileName));
}

// The surname joins the end of the queue, so one left over from earlier would be used first. The
// test must already be in the list under exactly this name.
void WindowsTest::StartTest(const QString& testName, const QString& surname)
{
    dialogs_.surnames.push_back(surname);
    road_->ShowChooser();
    auto* list = Find<velumar::toolkit::FileList>(road_->chooser(), QStringLiteral("testList"));
    ASSERT_NE(list, nullptr);
    const QList<QListWidgetItem*> found = list->findItems(testName, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << testName.toStdString();
    list->setCurrentItem(found.first());
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([this] { return road_->testWindow() != nullptr; }));
}

void WindowsTest::ClickAnswer(int i)
{
    auto* answer = Find<QLabel>(road_->testWindow(), QStringLiteral("answer%1").arg(i));
    ASSERT_NE(answer, nullptr);
    QTest::mouseClick(answer, Qt::LeftButton);
}

void WindowsTest::AnswerToTheEnd(int limit)
{
    for (int i = 0; i < limit && road_->testWindow(); ++i)
        ClickAnswer(0);
    ASSERT_EQ(road_->testWindow(), nullptr) << "still running after " << limit << " answers";
}

// The last question of the result is the one on screen, and its fileIndex leads to the block
// whatever the order of asking. A session with at least one question must exist, and the test must
// come from WriteTest, or at() throws.
const Block& WindowsTest::OnScreen() const
{
    const velumar::Result& r = road_->session()->result();
    return written_.at(r.testName).at(static_cast<size_t>(r.questions.back().fileIndex));
}

// The file counts answers from 1 and ClickAnswer from 0, so a right line of "3" gives 2.
int WindowsTest::RightIndex() const
{
    return velumar::RightAnswerNumber(OnScreen().right) - 1;
}

int WindowsTest::Position() const
{
    return static_cast<int>(road_->session()->result().questions.size());
}

// Calls the slot directly instead of waiting for a timer. Nothing here moves `clock_`, so a test
// that needs time to pass sets it first.
void WindowsTest::Tick()
{
    velumar::TestWindow* window = road_->testWindow();
    ASSERT_NE(window, nullptr);
    window->onTick();
}
