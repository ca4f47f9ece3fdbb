// The test window's clock and menu windows, the hint dialog, the recount,
// and the windows the pupil cannot close.
#include "support.h"

#include "aboutwindow.h"
#include "helpwindow.h"
#include "hintdialog.h"
#include "questionreader.h"
#include "resultswindow.h"
#include "teachermemo.h"
#include "testchooser.h"
#include "testwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QPushButton>
#include <QStringDecoder>
#include <QTest>
#include <QTimer>

namespace {

// Decodes the log from windows-1251 before splitting it, as the expected lines are Cyrillic. Each
// log line ends in CRLF, so a plain split would leave an empty piece after the last one;
// SkipEmptyParts drops it and last() is then the newest line. An empty log gives an empty string
// instead of a failed last().
QString LastLine(const QByteArray& log)
{
    const QString text = QStringDecoder("windows-1251")(log);
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

// Counts by object name among the top-level windows. Visibility is part of the test because a
// closed window can stay in Qt's list until its deferred deletion runs; without it such a leftover
// would count as a second copy.
int VisibleWindowsNamed(const QString& name)
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->objectName() == name && w->isVisible();
    return n;
}

}  // namespace

TEST_F(WindowsTest, ClockFillsTheStatusAndEndsTheTestAtThirtyMinutes)
{
    WriteTest(QStringLiteral("Часы"), Numbered(40));
    // The half second in the start time matters: the readings checked below depend on how a
    // fraction of a second is treated, which a whole-number start would not show.
    clock_->mono = 5000.5;
    StartTest(QStringLiteral("Часы"), QStringLiteral("Часов"));
    // A QPointer, because the test window goes away during this test: it turns null once the
    // window is deleted, where a plain pointer would dangle. The text lambda below reads through
    // it.
    QPointer<velumar::TestWindow> test = road_->testWindow();
    const auto text = [&](const char* name) { return TextOf(test, QString::fromLatin1(name)); };
    for (const char* status : {"clock", "questionsLeft", "position", "right"})
        EXPECT_EQ(text(status), QString()) << status;
    QTimer* timer = test->findChild<QTimer*>(QStringLiteral("timer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 250);

    // 5007.2 - 5000.5 is 6.7 s and the clock must read 0.7, so the difference is not simply cut
    // down to whole seconds. The format is minutes, a dot, then seconds without a leading zero. No
    // Tick() here: WaitFor lets the window's own 250 ms timer do the work.
    clock_->mono = 5007.2;  // the timer itself ticks
    ASSERT_TRUE(WaitFor([&] { return !text("clock").isEmpty(); }, 1000));
    EXPECT_EQ(text("clock"), QStringLiteral("0.7"));
    EXPECT_EQ(text("position"), QStringLiteral("1"));
    EXPECT_EQ(text("right"), QStringLiteral("0"));

    // An answer shows on the next tick; the questions-left flash lasts until it.
    ClickAnswer(RightIndex());
    EXPECT_EQ(text("position"), QStringLiteral("1"));
    QTest::mouseClick(Find(test, QStringLiteral("questionsLeft")), Qt::LeftButton);
    // With 40 questions and the second one on screen, 38 are left: the current question is not
    // counted among them.
    EXPECT_EQ(text("questionsLeft"), QStringLiteral("38"));
    Tick();
    EXPECT_EQ(text("questionsLeft"), QString());
    EXPECT_EQ(text("position"), QStringLiteral("2"));
    EXPECT_EQ(text("right"), QStringLiteral("1"));

    clock_->mono = 5059.9;
    Tick();
    EXPECT_EQ(text("clock"), QStringLiteral("0.59"));
    // Both sides of the minute: 59.4 s elapsed at 5059.9 still reads 0.59, while 59.65 s at
    // 5060.15 already reads 1.0.
    clock_->mono = 5060.15;
    Tick();
    EXPECT_EQ(text("clock"), QStringLiteral("1.0"));
    // Steps through minutes 2 to 29, so the test has to be still running at 29.0. ASSERT stops at
    // the first wrong reading; otherwise one early end would fail on every later minute too.
    for (int minute = 2; minute < 30; ++minute) {
        clock_->mono = 5000 + 60 * minute + 0.1;
        Tick();
        ASSERT_EQ(text("clock"), QStringLiteral("%1.0").arg(minute));
    }

    // The clock stands at 6800.1, where the reading would turn to 30.0. This one tick has to close
    // the test window and open the results, with no answer from the pupil.
    clock_->mono = 5000 + 60 * 30 + 0.1;
    Tick();
    EXPECT_EQ(road_->testWindow(), nullptr);
    // The window is hidden at once but still exists here, as no event loop has run since the tick.
    // The next two checks rely on that: timer is a plain pointer to a child of the window and dies
    // with it.
    ASSERT_FALSE(test.isNull()) << "deleted later, from the event loop";
    EXPECT_FALSE(test->isVisible());
    EXPECT_FALSE(timer->isActive());
    velumar::ResultsWindow* results = road_->resultsWindow();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(TextOf(results, QStringLiteral("time")), QStringLiteral("30.0"));
    // One question was answered and the second was on screen when time ran out; the unanswered one
    // counts as asked.
    EXPECT_EQ(TextOf(results, QStringLiteral("asked")), QStringLiteral("2"));
    // The log line is written after the results window appears, so the log may still be empty at
    // this point and has to be waited for.
    ASSERT_TRUE(WaitFor([this] { return !LogBytes().isEmpty(); }));
    EXPECT_EQ(LastLine(LogBytes()), QStringLiteral("Часов Оценка 2 Время 30 минут 0 секунд"));
}

TEST_F(WindowsTest, HintDialogOffersNamesAndRunsOut)
{
    std::vector<Block> blocks = Numbered(20);  // 15%: three hints
    for (Block& q : blocks)
        q.right += QStringLiteral(" верный");  // shown as the file has it
    WriteTest(QStringLiteral("Подсказки"), blocks);
    StartTest(QStringLiteral("Подсказки"));
    velumar::TestWindow* test = road_->testWindow();
    ASSERT_EQ(road_->session()->HintsLeft(), 3);
    const auto item = [test] { return Find<QAction>(test, QStringLiteral("hintItem")); };
    ASSERT_NE(item(), nullptr);
    // This and the two lambdas below ask for the current dialog at each call. The dialog is closed
    // and opened again several times in this test, so a button or label kept from an earlier
    // opening would dangle.
    const auto button = [this](const char* name) {
        return Find<QPushButton>(road_->hintDialog(), QString::fromLatin1(name));
    };
    // isVisibleTo tells whether the button would show with its dialog, whatever the state of the
    // dialog on screen. A missing button counts as not shown.
    const auto shows = [this](const char* name) {
        QWidget* b = Find(road_->hintDialog(), QString::fromLatin1(name));
        return b && b->isVisibleTo(road_->hintDialog());
    };
    const auto message = [this] { return TextOf(road_->hintDialog(), QStringLiteral("message")); };

    item()->trigger();
    velumar::HintDialog* hint = road_->hintDialog();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(message(),
              QStringLiteral("Количество подсказок: 3 Хотите использовать одну из них?"));
    EXPECT_TRUE(shows("yesButton"));
    EXPECT_TRUE(shows("noButton"));
    EXPECT_FALSE(shows("exitButton"));

    // Taken before anything is answered, since OnScreen() follows the current question. The text
    // includes the word added to the blocks above, so the message must carry the whole right
    // answer from the file.
    const QString named = OnScreen().right;
    QTest::mouseClick(button("yesButton"), Qt::LeftButton);
    EXPECT_TRUE(hint->wantsHint());
    EXPECT_EQ(message(), QStringLiteral("Скорее всего верен ответ № ") + named);
    EXPECT_EQ(road_->session()->HintsLeft(), 2);
    EXPECT_FALSE(shows("yesButton"));
    EXPECT_FALSE(shows("noButton"));
    EXPECT_TRUE(shows("exitButton"));
    // Taking a hint neither answers the question nor moves on: the position and the right count
    // stay, and just the allowance drops from 3 to 2.
    EXPECT_EQ(Position(), 1);
    EXPECT_EQ(road_->session()->result().right, 0);

    // Answering moves on; the hint still names the earlier question's answer.
    ClickAnswer(RightIndex());
    EXPECT_EQ(Position(), 2);
    item()->trigger();  // open already: the same dialog, not loaded again
    EXPECT_EQ(road_->hintDialog(), hint);
    EXPECT_EQ(message(), QStringLiteral("Скорее всего верен ответ № ") + named);

    // A new offer needs a new opening; "Нет" keeps the allowance.
    QTest::mouseClick(button("exitButton"), Qt::LeftButton);
    EXPECT_EQ(road_->hintDialog(), nullptr);
    item()->trigger();
    hint = road_->hintDialog();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(message(),
              QStringLiteral("Количество подсказок: 2 Хотите использовать одну из них?"));
    QTest::mouseClick(button("noButton"), Qt::LeftButton);
    EXPECT_FALSE(hint->wantsHint());
    EXPECT_EQ(message(), QStringLiteral("Хорошо. Звоните еще!"));
    EXPECT_EQ(road_->session()->HintsLeft(), 2);
    EXPECT_TRUE(shows("exitButton"));

    // The first round closes the dialog left by "Нет"; each round then opens a new one and takes a
    // hint, so the allowance goes 2, 1, 0. The dialog of the last round stays open and is closed
    // after the loop, because an open dialog is not loaded again and would not show the new
    // message.
    for (int left = 2; left > 0; --left) {
        QTest::mouseClick(button("exitButton"), Qt::LeftButton);
        item()->trigger();
        QTest::mouseClick(button("yesButton"), Qt::LeftButton);
    }
    EXPECT_EQ(road_->session()->HintsLeft(), 0);
    QTest::mouseClick(button("exitButton"), Qt::LeftButton);
    item()->trigger();
    EXPECT_EQ(message(), QStringLiteral("Увы! Подсказок больше нет!"));
    EXPECT_FALSE(shows("yesButton"));
    EXPECT_FALSE(shows("noButton"));
    EXPECT_TRUE(shows("exitButton"));
    EXPECT_EQ(Position(), 2);
    EXPECT_EQ(road_->session()->result().right, 1);
    // One hint before the refusal and two in the loop; the refused offer does not count as used.
    EXPECT_EQ(road_->session()->result().hintsUsed, 3);
}

TEST_F(WindowsTest, RecountChangesTheGradeOnScreenOnly)
{
    // finish is the grade shown and logged when the test ends; recounted is the grade on screen
    // after a click on the recount.
    struct Case {
        int questions, asked, right;
        const char* finish;
        const char* recounted;
    };
    // Row 1: 50 of 100 is 50%, grade 3, but 50 of the 60 asked is 83%, grade 4. Row 2 would be 80%
    // of the 50 asked and row 3 96% of the 25 asked, so a recount applied there by mistake would
    // show up as a better grade. In the last two rows all 30 were asked, and both bases agree.
    const Case cases[] = {
        {100, 60, 50, "3", "4"},  // time ran out past half: re-graded on 60
        {100, 50, 40, "2", "2"},  // exactly half asked: no recount
        {40, 25, 24, "3", "3"},   // more than half, but under 30 asked
        {30, 30, 0, "2", "2"},   {30, 30, 27, "5", "5"},
    };
    int lines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.questions << " " << c.asked << " " << c.right);
        // Every right answer is the first; the rest are answered wrong.
        std::vector<Block> blocks = Numbered(c.questions);
        for (Block& q : blocks)
            q.right = QStringLiteral("1");
        const QString name = QStringLiteral("Пересчёт%1").arg(lines);
        WriteTest(name, blocks);
        clock_->mono = 1000.0;
        StartTest(name, QStringLiteral("Петрова"));
        const bool timeOut = c.asked < c.questions;
        // The question on screen when time runs out counts as asked, so a timed-out case answers
        // one fewer: 59 answers leave question 60 showing. A finished case answers them all.
        const int answered = timeOut ? c.asked - 1 : c.asked;
        for (int i = 0; i < answered && road_->testWindow(); ++i)
            ClickAnswer(i < c.right ? 0 : 1);
        // Runs the clock to the 30-minute limit for the timed-out cases; the others have already
        // ended with their last answer, and the clock has not moved for them, hence the 0 minutes
        // expected in their log line.
        for (int minute = 1; timeOut && minute <= 30; ++minute) {
            clock_->mono = 1000 + 60 * minute + 0.1;
            Tick();
        }
        ASSERT_EQ(road_->testWindow(), nullptr);
        ++lines;
        velumar::ResultsWindow* results = road_->resultsWindow();
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(TextOf(results, QStringLiteral("grade")), QString::fromLatin1(c.finish));
        // The log grows by one line a case and is not emptied between them, so the number of lines
        // must match the cases run so far. Waiting here also makes sure the copy below holds this
        // case's line.
        ASSERT_TRUE(WaitFor([&] { return LogBytes().count('\n') == lines; }));
        const QByteArray logged = LogBytes();

        QTest::mouseClick(Find(results, QStringLiteral("recount")), Qt::LeftButton);
        EXPECT_EQ(results->askedCount(), c.asked);
        EXPECT_EQ(TextOf(results, QStringLiteral("grade")), QString::fromLatin1(c.recounted));
        QTest::mouseClick(Find(results, QStringLiteral("recount")),
                          Qt::LeftButton);  // again: the same
        EXPECT_EQ(TextOf(results, QStringLiteral("grade")), QString::fromLatin1(c.recounted));

        // Byte for byte the same after two recounts: the new grade stays on the screen, and the
        // line checked next still holds the grade from the end of the test.
        EXPECT_EQ(LogBytes(), logged);
        EXPECT_EQ(LastLine(LogBytes()), QStringLiteral("Петрова Оценка %1 Время %2 минут 0 секунд")
                                            .arg(QString::fromLatin1(c.finish))
                                            .arg(timeOut ? 30 : 0));
        EXPECT_EQ(logged.count('\n'), lines);
        // The results window refuses an ordinary close, so the program's own way is needed to
        // clear it before the next case.
        results->CloseByProgram();
    }
}

TEST_F(WindowsTest, MenuWindowsExistOnceAndLoadAgainAfterClosing)
{
    WriteTest(QStringLiteral("Меню"), Numbered(5));
    StartTest(QStringLiteral("Меню"));
    velumar::TestWindow* test = road_->testWindow();
    // A double click on an answer answers once.
    DoubleClick(Find(test, QStringLiteral("answer%1").arg(RightIndex())));
    EXPECT_EQ(Position(), 2);

    struct Item {
        const char* action;
        // A function and not a pointer, because the answer changes during the loop: the open
        // window, null after closing, then a new window.
        std::function<velumar::toolkit::Window*()> open;
        const char* label;
        const char* closeButton;
    };
    const Item items[] = {
        {"aboutItem", [this] { return road_->aboutWindow(); }, "purpose", "closeButton"},
        {"helpItem", [this] { return road_->helpWindow(); }, "howTo", "closeButton"},
        {"hintItem", [this] { return road_->hintDialog(); }, "message", "exitButton"},
        {"memoItem", [this] { return road_->teacherMemo(); }, "memo", "closeButton"},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.action);
        QAction* action = Find<QAction>(test, QString::fromLatin1(item.action));
        ASSERT_NE(action, nullptr);
        const QString labelName = QString::fromLatin1(item.label);
        for (int round = 0; round < 2; ++round) {
            action->trigger();
            QPointer<velumar::toolkit::Window> window = item.open();
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(window->isVisible());
            auto* label = Find<QLabel>(window, labelName);
            ASSERT_NE(label, nullptr);
            const QString loaded = label->text();
            EXPECT_FALSE(loaded.isEmpty());
            // A mark to tell a reload by. If the second trigger loaded the window again, the dash
            // would be replaced by the real text; the third trigger, after closing, must bring
            // that text back.
            label->setText(QStringLiteral("—"));

            action->trigger();  // open: brought forward, not loaded again
            EXPECT_EQ(item.open(), window.data());
            EXPECT_EQ(VisibleWindowsNamed(window->objectName()), 1);
            EXPECT_EQ(label->text(), QStringLiteral("—"));

            auto* close = Find<QPushButton>(window, QString::fromLatin1(item.closeButton));
            ASSERT_NE(close, nullptr);
            QTest::mouseClick(close, Qt::LeftButton);
            EXPECT_EQ(item.open(), nullptr);
            // The road drops its pointer as soon as the window is closed, while the object itself
            // may be deleted later from the event loop; the QPointer shows when that has happened.
            ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));

            action->trigger();  // closed: created and loaded again
            ASSERT_NE(item.open(), nullptr);
            EXPECT_EQ(TextOf(item.open(), labelName), loaded);
            // Closes the reopened window too, so that the second round, like the first, begins
            // with none open.
            QTest::mouseClick(Find<QPushButton>(item.open(), QString::fromLatin1(item.closeButton)),
                              Qt::LeftButton);
        }
    }
    EXPECT_EQ(road_->testWindow(), test);
    EXPECT_TRUE(test->findChild<QTimer*>(QStringLiteral("timer"))->isActive());
    EXPECT_EQ(Position(), 2);
    EXPECT_EQ(road_->session()->result().right, 1);

    // Windows opened from the menu stay when the test ends.
    Find<QAction>(test, QStringLiteral("memoItem"))->trigger();
    velumar::TeacherMemo* memo = road_->teacherMemo();
    AnswerToTheEnd(10);
    EXPECT_NE(road_->resultsWindow(), nullptr);
    EXPECT_EQ(road_->teacherMemo(), memo);
    EXPECT_TRUE(memo->isVisible());
}

TEST_F(WindowsTest, PupilCannotCloseTheListTheTestOrTheResults)
{
    WriteTest(QStringLiteral("Закрытие"), Numbered(2));
    // ASSERT_NE in a lambda leaves just the lambda: a missing window fails the test but the
    // windows after it are still checked.
    const auto refuses = [](velumar::toolkit::Window* window) {
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->objectName().toStdString());
        EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(window->close());
        // A second way in besides close(): the event goes straight to the window. A QCloseEvent
        // starts out accepted, so the window has to ignore it explicitly for the check to pass.
        QCloseEvent request;
        QApplication::sendEvent(window, &request);
        EXPECT_FALSE(request.isAccepted());
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->IsClosed());
    };

    road_->ShowChooser();
    refuses(road_->chooser());
    StartTest(QStringLiteral("Закрытие"));
    refuses(road_->testWindow());
    ClickAnswer(0);
    ClickAnswer(0);
    refuses(road_->resultsWindow());
    EXPECT_TRUE(road_->resultsWindow()->windowFlags() & Qt::FramelessWindowHint);

    // The menu windows do close on request.
    road_->ShowMemo();
    EXPECT_TRUE(road_->teacherMemo()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(road_->teacherMemo()->close());
    EXPECT_EQ(road_->teacherMemo(), nullptr);
    EXPECT_EQ(exits_, 0);
}

// No window has a minimise box; one minimised all the same (by a window
// manager that ignores the hints) is soon on screen again, the running test
// too, whose clock would go on where the pupil cannot see it.
TEST_F(WindowsTest, NoWindowStaysMinimised)
{
    WriteTest(QStringLiteral("Свёрнутое"), Numbered(2));
    const auto comesBack = [](QWidget* window) {
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->objectName().toStdString());
        // The window must really be on screen first; minimising one that is not yet shown would
        // prove nothing about its coming back.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_FALSE(window->windowFlags() &
                     (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        // Three times over, as a window that restores itself once could still stay down the next
        // time. WaitFor allows up to a second for each return.
        for (int time = 0; time < 3; ++time) {
            window->setWindowState(window->windowState() | Qt::WindowMinimized);
            EXPECT_TRUE(WaitFor([window] { return !window->isMinimized(); }, 1000)) << time;
            EXPECT_TRUE(window->isVisible());
        }
    };
    road_->ShowChooser();
    comesBack(road_->chooser());
    StartTest(QStringLiteral("Свёрнутое"));
    comesBack(road_->testWindow());
    road_->ShowAbout();
    comesBack(road_->aboutWindow());
    road_->ShowMemo();
    comesBack(road_->teacherMemo());
    // The reader belongs to the test window, so it is checked while the test runs; the two answers
    // below end it and bring up the results.
    road_->testWindow()->OpenReader();
    comesBack(road_->testWindow()->reader());
    ClickAnswer(0);
    ClickAnswer(0);
    comesBack(road_->resultsWindow());
}
