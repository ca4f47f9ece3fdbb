// The pupil's road without a mouse: answers from the digit keys, the menu and
// the flash from the keyboard, the results window by Tab, and what a screen
// reader is told on the way.
#include "support.h"

#include "aboutwindow.h"
#include "helpwindow.h"
#include "hintdialog.h"
#include "questionreader.h"
#include "resultswindow.h"
#include "teachermemo.h"
#include "testchooser.h"
#include "testwindow.h"

#include "toolkit/label.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStyle>
#include <QTest>

#include <set>

namespace {

// A key as the keyboard sends it: to the widget with the focus, from where
// an ignored key goes up to the window.
void Key(QWidget* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = {},
         bool autoRepeat = false)
{
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    const QString text = key >= Qt::Key_0 && key <= Qt::Key_9 ? QString(QChar(key)) : QString();
    QKeyEvent event(type, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &event);
}

void Tap(QWidget* window, int key, Qt::KeyboardModifiers modifiers = {})
{
    Key(window, QEvent::KeyPress, key, modifiers);
    Key(window, QEvent::KeyRelease, key, modifiers);
}

// Pixels of the focus mark's colour on `widget` as drawn.
int Marked(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    const QRgb mark = widget->palette().color(QPalette::Highlight).rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) | 0xFF000000u) == (mark | 0xFF000000u);
    }
    return count;
}

QString LastLogLine(const QByteArray& bytes)
{
    QStringDecoder decode("windows-1251");
    const QStringList lines = QString(decode(bytes)).split(QStringLiteral("\r\n"));
    return lines.size() >= 2 ? lines[lines.size() - 2] : QString();
}

struct Heard {
    QString object;
    QAccessible::Role role;
    QString name;
};

// Every object of `root`'s accessibility tree that stands for a widget.
void Walk(QAccessibleInterface* root, std::vector<Heard>* heard, int depth = 0)
{
    ASSERT_LT(depth, 12);
    for (int i = 0; i < root->childCount() && i < 200; ++i) {
        QAccessibleInterface* child = root->child(i);
        ASSERT_NE(child, nullptr);
        if (child->object())
            heard->push_back(
                {child->object()->objectName(), child->role(), child->text(QAccessible::Name)});
        Walk(child, heard, depth + 1);
    }
}

std::vector<Heard> TreeOf(QWidget* window)
{
    std::vector<Heard> heard;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    if (!root) {
        ADD_FAILURE() << "no accessible interface";
        return heard;
    }
    Walk(root, &heard);
    return heard;
}

const Heard* Named(const std::vector<Heard>& tree, const char* object)
{
    for (const Heard& h : tree) {
        if (h.object == QLatin1String(object))
            return &h;
    }
    return nullptr;
}

// The events a screen reader would get, while the test lasts.
std::vector<std::pair<QObject*, QAccessible::Event>>* g_events = nullptr;
void Record(QAccessibleEvent* event)
{
    if (g_events)
        g_events->emplace_back(event->object(), event->type());
}

// As when a screen reader is running, from now until Stop: the events that go out.
class ReaderListens {
public:
    ReaderListens() : platform_(QGuiApplicationPrivate::platformIntegration()->accessibility())
    {
        if (!platform_)
            return;
        g_events = &events;
        QAccessible::installUpdateHandler(Record);
        platform_->setActive(true);
    }
    ~ReaderListens() { Stop(); }
    ReaderListens(const ReaderListens&) = delete;
    ReaderListens& operator=(const ReaderListens&) = delete;
    bool ok() const { return platform_ != nullptr; }
    void Stop()
    {
        if (!platform_)
            return;
        platform_->setActive(false);
        QAccessible::installUpdateHandler(nullptr);
        g_events = nullptr;
        platform_ = nullptr;
    }

    std::vector<std::pair<QObject*, QAccessible::Event>> events;

private:
    QPlatformAccessibility* platform_;
};

}  // namespace

TEST_F(WindowsTest, WholeTestWithKeysOnlyIsLoggedLikeOneWithTheMouse)
{
    WriteTest(QStringLiteral("Клавиши"), Numbered(30));
    // The same answers and the same time, once by keys and once by mouse.
    QStringList lines;
    for (const bool keys : {true, false}) {
        SCOPED_TRACE(keys ? "keys" : "mouse");
        clock_->mono = 1000.0;
        StartTest(QStringLiteral("Клавиши"), QStringLiteral("Клавишин"));
        for (int i = 0; i < 30 && road_->testWindow(); ++i) {
            clock_->mono = 1000.0 + 4.2 * (i + 1);
            Tick();
            // Every right answer but the last, from the top row and the
            // keypad in turn.
            const int answer = i == 29 ? (RightIndex() + 1) % 4 : RightIndex();
            if (keys)
                Tap(road_->testWindow(), Qt::Key_1 + answer,
                    i % 2 ? Qt::KeypadModifier : Qt::NoModifier);
            else
                ClickAnswer(answer);
        }
        ASSERT_EQ(road_->testWindow(), nullptr);
        velumar::ResultsWindow* results = road_->resultsWindow();
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(TextOf(results, QStringLiteral("right")), QStringLiteral("29"));
        EXPECT_EQ(TextOf(results, QStringLiteral("asked")), QStringLiteral("30"));
        // The line goes in once the results are on screen.
        ASSERT_TRUE(WaitFor([&] { return LogBytes().count('\n') == lines.size() + 1; }));
        lines << LastLogLine(LogBytes());
        results->CloseByProgram();
    }
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Клавишин Оценка 5 Время 2 минут")))
        << lines[0].toStdString();
}

TEST_F(WindowsTest, OneKeyPressAnswersOneQuestion)
{
    struct Case {
        const char* what;
        std::function<void(QWidget*)> keys;
        int answered;
        const char* flashed = "";  // the questions left, when the keys show them
    };
    // The X server's repeat as Qt may pass it on: a release and a press
    // `gap` ms apart, unflagged.
    const auto unflagged = [](QWidget* w, int key, quint64 at, quint64 gap) {
        QWidget* to = w->focusWidget() ? w->focusWidget() : w;
        const auto send = [to, key](QEvent::Type type, quint64 time) {
            QKeyEvent event(type, key, Qt::NoModifier, quint32(key), 0, 0, QString(QChar(key)));
            event.setTimestamp(time);
            QApplication::sendEvent(to, &event);
        };
        send(QEvent::KeyRelease, at);
        send(QEvent::KeyPress, at + gap);
    };
    const Case cases[] = {
        {"a tap", [](QWidget* w) { Tap(w, Qt::Key_2); }, 1},
        {"0: the flash, no answer", [](QWidget* w) { Tap(w, Qt::Key_0); }, 0, "29"},
        {"5: neither an answer nor the flash", [](QWidget* w) { Tap(w, Qt::Key_5); }, 0},
        {"Shift and a digit", [](QWidget* w) { Tap(w, Qt::Key_1, Qt::ShiftModifier); }, 0},
        {"Shift and 0", [](QWidget* w) { Tap(w, Qt::Key_0, Qt::ShiftModifier); }, 0},
        // Let go and pressed again 1 ms later: no finger does that, a repeat does.
        {"an unflagged repeat 1 ms apart",
         [unflagged](QWidget* w) {
             QWidget* to = w->focusWidget() ? w->focusWidget() : w;
             QKeyEvent press(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, quint32(Qt::Key_3), 0, 0,
                             QStringLiteral("3"));
             press.setTimestamp(1000);
             QApplication::sendEvent(to, &press);
             unflagged(w, Qt::Key_3, 1400, 1);
             unflagged(w, Qt::Key_3, 1433, 2);
             QKeyEvent release(QEvent::KeyRelease, Qt::Key_3, Qt::NoModifier, quint32(Qt::Key_3), 0,
                               0, QStringLiteral("3"));
             release.setTimestamp(1500);
             QApplication::sendEvent(to, &release);
         },
         1},
        // A second key pressed while the first repeats is still a chord.
        {"a chord while a held key repeats",
         [](QWidget* w) {
             Key(w, QEvent::KeyPress, Qt::Key_1);
             for (int i = 0; i < 3; ++i) {
                 Key(w, QEvent::KeyRelease, Qt::Key_1, {}, true);
                 Key(w, QEvent::KeyPress, Qt::Key_1, {}, true);
             }
             Tap(w, Qt::Key_2);
             Key(w, QEvent::KeyRelease, Qt::Key_1);
         },
         1},
        {"two taps", [](QWidget* w) { Tap(w, Qt::Key_2), Tap(w, Qt::Key_3); }, 2},
        {"held: the repeats are no answers",
         [](QWidget* w) {
             Key(w, QEvent::KeyPress, Qt::Key_1);
             for (int i = 0; i < 5; ++i) {
                 Key(w, QEvent::KeyRelease, Qt::Key_1, {}, true);
                 Key(w, QEvent::KeyPress, Qt::Key_1, {}, true);
             }
             Key(w, QEvent::KeyRelease, Qt::Key_1);
         },
         1},
        // The X server's repeat, a release and a press at one moment, that
        // Qt took for a new press; a real second tap comes later.
        {"an unflagged repeat",
         [](QWidget* w) {
             QWidget* to = w->focusWidget() ? w->focusWidget() : w;
             const auto send = [to](QEvent::Type type, quint64 time) {
                 QKeyEvent event(type, Qt::Key_2, Qt::NoModifier, 11, 0, 0, QStringLiteral("2"));
                 event.setTimestamp(time);
                 QApplication::sendEvent(to, &event);
             };
             send(QEvent::KeyPress, 5000);
             for (quint64 t = 5500; t < 6000; t += 33) {
                 send(QEvent::KeyRelease, t);
                 send(QEvent::KeyPress, t);
             }
             send(QEvent::KeyRelease, 6010);
             send(QEvent::KeyPress, 6200);
             send(QEvent::KeyRelease, 6300);
         },
         2},
        // The second key comes while the first is still down: it was meant
        // for the question that has just gone.
        {"a chord",
         [](QWidget* w) {
             Key(w, QEvent::KeyPress, Qt::Key_1);
             Key(w, QEvent::KeyPress, Qt::Key_2);
             Key(w, QEvent::KeyPress, Qt::Key_3, Qt::KeypadModifier);
             Key(w, QEvent::KeyRelease, Qt::Key_2);
             Key(w, QEvent::KeyRelease, Qt::Key_1);
             Key(w, QEvent::KeyRelease, Qt::Key_3, Qt::KeypadModifier);
         },
         1},
        {"other keys and modifiers",
         [](QWidget* w) {
             for (int key : {int(Qt::Key_5), int(Qt::Key_9), int(Qt::Key_A), int(Qt::Key_Space),
                             int(Qt::Key_Return)})
                 Tap(w, key);
             Tap(w, Qt::Key_1, Qt::ControlModifier);
             Tap(w, Qt::Key_2, Qt::AltModifier);
         },
         0},
        {"a prompt is open",
         [](QWidget* w) {
             QDialog prompt;
             prompt.setModal(true);
             prompt.show();
             EXPECT_EQ(QApplication::activeModalWidget(), &prompt);
             Tap(w, Qt::Key_1);
         },
         0},
        // Num Lock switched off while keypad 1 is down: its release reads
        // as End, yet it is the same key.
        {"released as another key",
         [](QWidget* w) {
             QWidget* to = w->focusWidget() ? w->focusWidget() : w;
             QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::KeypadModifier, 87, 0, 0,
                             QStringLiteral("1"));
             QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::KeypadModifier, 87, 0, 0,
                               QString());
             QApplication::sendEvent(to, &press);
             QApplication::sendEvent(to, &release);
             Tap(w, Qt::Key_2);
         },
         2},
        {"a key let go while another window had the keyboard",
         [](QWidget* w) {
             Key(w, QEvent::KeyPress, Qt::Key_4);
             QWidget other;  // takes the keyboard: the release goes there
             other.show();
             other.activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
             other.close();
             w->activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(w));
             Tap(w, Qt::Key_4);
         },
         2},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A test of its own each time: a test left unfinished would go on.
        const QString name = QStringLiteral("Нажатия%1").arg(++run);
        WriteTest(name, Numbered(30));
        StartTest(name);
        velumar::TestWindow* test = road_->testWindow();
        ASSERT_NE(test, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(test));
        c.keys(test);
        EXPECT_EQ(Position(), 1 + c.answered);
        EXPECT_EQ(TextOf(test, QStringLiteral("questionsLeft")).toStdString(), c.flashed);
        test->CloseByProgram();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(WindowsTest, MenuAndFlashFromTheKeyboard)
{
    WriteTest(QStringLiteral("Меню"), Numbered(30));
    StartTest(QStringLiteral("Меню"));
    velumar::TestWindow* test = road_->testWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(test));
    auto* menu = Find<QMenu>(test, QStringLiteral("helpMenu"));
    ASSERT_NE(menu, nullptr);
    const auto opensMenu = [&](const std::function<void()>& keys) {
        keys();
        const bool open = WaitFor([menu] { return menu->isVisible(); }, 1000);
        menu->close();
        WaitFor([menu] { return !menu->isVisible(); }, 1000);
        return open;
    };
    EXPECT_TRUE(opensMenu([&] { Tap(test, Qt::Key_F10); }));
    // Alt takes the keyboard to the menu bar, as in any program of the
    // style; Enter then opens the menu.
    auto* menuBar = Find<QMenuBar>(test, QStringLiteral("menuBar"));
    if (test->style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation)) {
        EXPECT_TRUE(opensMenu([&] {
            Key(test, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
            Key(test, QEvent::KeyRelease, Qt::Key_Alt);
            EXPECT_EQ(QApplication::focusWidget(), menuBar);
            EXPECT_EQ(menuBar->activeAction(), menu->menuAction());
            QTest::keyClick(menuBar, Qt::Key_Return);
        }));
        Tap(test, Qt::Key_Escape);
    }
    test->activateWindow();
    Find(test, QStringLiteral("question"))->setFocus();

    // The open menu takes the keys: Enter on its first item.
    Tap(test, Qt::Key_F10);
    ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); }, 1000));
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([this] { return road_->aboutWindow() != nullptr; }, 1000));
    EXPECT_EQ(Position(), 1);

    ClickAnswer(0);
    Tap(test, Qt::Key_0);
    EXPECT_EQ(TextOf(test, QStringLiteral("questionsLeft")), QStringLiteral("28"));
    EXPECT_EQ(Position(), 2);
    Tick();
    EXPECT_EQ(TextOf(test, QStringLiteral("questionsLeft")), QString());

    const auto* answer = Find(test, QStringLiteral("answer2"));
    EXPECT_TRUE(answer->toolTip().contains(QStringLiteral("клавиша 3")))
        << answer->toolTip().toStdString();
}

TEST_F(WindowsTest, ResultsWindowByTabSpaceAndEnter)
{
    WriteTest(QStringLiteral("Итоги"), Numbered(3));
    StartTest(QStringLiteral("Итоги"));
    AnswerToTheEnd(3);
    velumar::ResultsWindow* results = road_->resultsWindow();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(results));
    // Once the line is in, the exit asks nothing.
    ASSERT_TRUE(WaitFor([&] { return LogBytes().count('\n') == 1; }));
    QWidget* recount = Find(results, QStringLiteral("recount"));
    QWidget* exitSpot = Find(results, QStringLiteral("exitSpot"));

    // The recount comes first: a stray Enter changes nothing in the log.
    EXPECT_EQ(QApplication::focusWidget(), recount);
    const int markedAtOpening = Marked(recount);
    EXPECT_EQ(results->askedCount(), 0);
    Tap(results, Qt::Key_Space);
    EXPECT_EQ(results->askedCount(), 3);  // the recount read the figure back
    EXPECT_EQ(exits_, 0);

    Tap(results, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), exitSpot);
    Key(results, QEvent::KeyPress, Qt::Key_Space, {}, true);  // a repeat is no press
    EXPECT_EQ(exits_, 0);
    Tap(results, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), recount);
    // Marked once the pupil tabbed to it; unmarked while the window only
    // opened with it first.
    EXPECT_GT(Marked(recount), 0);
    EXPECT_EQ(markedAtOpening, 0);
    Tap(results, Qt::Key_Return);
    EXPECT_EQ(exits_, 0);
    Tap(results, Qt::Key_Tab);
    Tap(results, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(exits_, 1);

    // The mouse as before: the picture beside the face does nothing.
    QTest::mouseClick(Find(results, QStringLiteral("farewell")), Qt::LeftButton, {},
                      QPoint(20, 20));
    EXPECT_EQ(exits_, 1);
    QTest::mouseClick(exitSpot, Qt::LeftButton);
    EXPECT_EQ(exits_, 2);
}

// After "Да" or "Нет" the pressed button is gone: the focus is on "Выход",
// Return presses the focused button, Escape closes.
TEST_F(WindowsTest, HintDialogFromTheKeyboard)
{
    std::vector<Block> blocks = Numbered(20);  // three hints
    WriteTest(QStringLiteral("Звонок"), blocks);
    StartTest(QStringLiteral("Звонок"));
    const auto open = [this] {
        road_->ShowHint();
        velumar::HintDialog* dialog = road_->hintDialog();
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            dialog->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        }
        return QPointer<velumar::HintDialog>(dialog);
    };
    struct Row {
        const char* what;
        int tabs;  // from the first button to the one pressed
        int hintsAfter;
        const char* says;
    };
    const Row rows[] = {
        {"Да", 0, 2, "Скорее всего верен ответ № "},
        {"Нет", 1, 2, "Хорошо. Звоните еще!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QPointer<velumar::HintDialog> dialog = open();
        ASSERT_FALSE(dialog.isNull());
        for (int i = 0; i < row.tabs; ++i)
            Tap(dialog, Qt::Key_Tab);
        auto* pressed = qobject_cast<QPushButton*>(dialog->focusWidget());
        ASSERT_NE(pressed, nullptr);
        EXPECT_EQ(pressed->text().toStdString(), row.what);
        Tap(dialog, Qt::Key_Return);
        EXPECT_TRUE(
            TextOf(dialog, QStringLiteral("message")).startsWith(QString::fromUtf8(row.says)));
        EXPECT_EQ(road_->session()->HintsLeft(), row.hintsAfter);
        QWidget* exitButton = Find(dialog, QStringLiteral("exitButton"));
        ASSERT_NE(exitButton, nullptr);
        EXPECT_EQ(dialog->focusWidget(), exitButton);
        EXPECT_TRUE(exitButton->isVisibleTo(dialog));
        Tap(dialog, Qt::Key_Return);
        EXPECT_TRUE(WaitFor([&] { return dialog.isNull() || dialog->IsClosed(); }));
    }
    // Escape closes the offer untouched.
    QPointer<velumar::HintDialog> dialog = open();
    ASSERT_FALSE(dialog.isNull());
    Tap(dialog, Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return dialog.isNull() || dialog->IsClosed(); }));
    EXPECT_EQ(road_->session()->HintsLeft(), 2);
}

TEST_F(WindowsTest, ScreenReaderHearsEveryControlAndEachNewQuestion)
{
    std::vector<Block> blocks = Numbered(30);
    WriteTest(QStringLiteral("Слух"), blocks);
    StartTest(QStringLiteral("Слух"));
    velumar::TestWindow* test = road_->testWindow();
    clock_->mono = 1000 + 67.3;
    Tick();

    std::vector<Heard> tree = TreeOf(test);
    const Block& q = OnScreen();
    struct Expected {
        const char* object;
        QAccessible::Role role;
        QString name;
    };
    const Expected expected[] = {
        {"question", QAccessible::StaticText, q.text},
        {"answer0", QAccessible::Button, QStringLiteral("Ответ 1: ") + q.answers[0]},
        {"answer1", QAccessible::Button, QStringLiteral("Ответ 2: ") + q.answers[1]},
        {"answer2", QAccessible::Button, QStringLiteral("Ответ 3: ") + q.answers[2]},
        {"answer3", QAccessible::Button, QStringLiteral("Ответ 4: ") + q.answers[3]},
        {"position", QAccessible::StaticText, QStringLiteral("Вопрос № 1")},
        {"right", QAccessible::StaticText, QStringLiteral("Верных ответов: 0")},
        {"clock", QAccessible::StaticText,
         QStringLiteral("Время: %1 мин %2 с")
             .arg(TextOf(test, QStringLiteral("clock")).section(u'.', 0, 0),
                  TextOf(test, QStringLiteral("clock")).section(u'.', 1, 1))},
        {"questionsLeft", QAccessible::Button, QStringLiteral("Сколько вопросов осталось")},
        {"positionBar", QAccessible::ProgressBar, QStringLiteral("Ход теста")},
        {"rightBar", QAccessible::ProgressBar, QStringLiteral("Верные ответы")},
        {"answerFrame", QAccessible::Grouping, QStringLiteral("Выберите правильный ответ")},
        {"answerBar0", QAccessible::Graphic, QStringLiteral("Поле ответа 1")},
        {"menuBar", QAccessible::MenuBar, QString()},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.object);
        const Heard* h = Named(tree, e.object);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->role, e.role);
        if (!e.name.isNull()) {
            EXPECT_EQ(h->name, e.name);
        }
    }

    // A screen reader presses an answer as the pupil would click it.
    QAccessibleInterface* right = QAccessible::queryAccessibleInterface(
        Find(test, QStringLiteral("answer%1").arg(RightIndex())));
    ASSERT_TRUE(right && right->actionInterface());
    ASSERT_TRUE(right->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));

    ReaderListens reader;
    ASSERT_TRUE(reader.ok());
    right->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    reader.Stop();
    const auto& events = reader.events;

    EXPECT_EQ(Position(), 2);
    QObject* question = Find(test, QStringLiteral("question"));
    EXPECT_EQ(QApplication::focusWidget(), question);  // where a reader starts
    const auto announced = std::count(events.begin(), events.end(),
                                      std::make_pair(question, QAccessible::NameChanged));
    EXPECT_GE(announced, 1);
    tree = TreeOf(test);
    EXPECT_EQ(Named(tree, "question")->name, OnScreen().text);
    EXPECT_EQ(Named(tree, "answer0")->name, QStringLiteral("Ответ 1: ") + OnScreen().answers[0]);

    // Every window of the road: no control without a role and a name, but
    // the plain areas that only hold others.
    const auto everyControlNamed = [](QWidget* window) {
        ASSERT_NE(window, nullptr);
        int controls = 0;
        for (const Heard& h : TreeOf(window)) {
            SCOPED_TRACE(window->objectName().toStdString() + " " + h.object.toStdString());
            QWidget* widget = Find(window, h.object);
            if (!widget || !widget->isVisibleTo(window) ||
                widget->metaObject() == &QWidget::staticMetaObject)
                continue;
            ++controls;
            EXPECT_NE(h.role, QAccessible::Client);
            EXPECT_FALSE(h.name.isEmpty());
        }
        EXPECT_GE(controls, 2);
    };
    for (const char* item : {"aboutItem", "helpItem", "hintItem", "memoItem"})
        Find<QAction>(test, QString::fromLatin1(item))->trigger();
    everyControlNamed(test);
    everyControlNamed(road_->aboutWindow());
    everyControlNamed(road_->helpWindow());
    everyControlNamed(road_->hintDialog());
    everyControlNamed(road_->teacherMemo());
    AnswerToTheEnd(30);
    everyControlNamed(road_->resultsWindow());
    road_->ShowChooser();
    everyControlNamed(road_->chooser());
    const std::vector<Heard> results = TreeOf(road_->resultsWindow());
    EXPECT_EQ(Named(results, "exitSpot")->role, QAccessible::Button);
    EXPECT_EQ(Named(results, "exitSpot")->name, QStringLiteral("Выход из программы"));
    EXPECT_EQ(Named(results, "recount")->role, QAccessible::Button);
}

// 600-character answers show cut short on their bars; F2 or a click on the
// question opens the whole question and all four answers, read with the
// keys alone, and the digits answer again once it is closed.
TEST_F(WindowsTest, LongAnswerReadWholeFromTheKeyboardAndTheMouse)
{
    QString long600;
    for (int i = 0; long600.size() < 600 && i < 200; ++i)
        long600 += QStringLiteral("часть%1 ").arg(i);
    long600 = long600.left(600).trimmed();
    std::vector<Block> blocks = Numbered(30);
    // Four such answers are more than the reader holds at once: it scrolls.
    for (Block& b : blocks) {
        for (QString& answer : b.answers)
            answer = long600 + answer;
    }
    WriteTest(QStringLiteral("Чтение"), blocks);
    StartTest(QStringLiteral("Чтение"));
    velumar::TestWindow* test = road_->testWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(test));
    auto* cut = Find<velumar::toolkit::Label>(test, QStringLiteral("answer2"));
    ASSERT_NE(cut->ShownText(), cut->text()) << "the bar cannot hold it";
    EXPECT_TRUE(Find(test, QStringLiteral("question"))->toolTip().contains(QStringLiteral("F2")));

    struct Case {
        const char* what;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"F2", [&] { Tap(test, Qt::Key_F2); }},
        {"a click on the question",
         [&] { QTest::mouseClick(Find(test, QStringLiteral("question")), Qt::LeftButton); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int position = Position();
        c.open();
        velumar::QuestionReader* reader = test->reader();
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(reader));
        const Block& q = OnScreen();
        const QString text = reader->Text();
        EXPECT_TRUE(text.contains(q.text));
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(text.contains(QStringLiteral("%1. %2").arg(i + 1).arg(q.answers[i]))) << i;
        // The keys reach the end of it: the last answer comes into view.
        auto* area = Find<QPlainTextEdit>(reader, QStringLiteral("text"));
        ASSERT_EQ(QApplication::focusWidget(), area);
        for (int i = 0;
             i < 40 && area->verticalScrollBar()->value() < area->verticalScrollBar()->maximum();
             ++i)
            Tap(reader, Qt::Key_PageDown);
        EXPECT_EQ(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());
        EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "long enough to scroll";
        // Reading answers nothing.
        Tap(reader, Qt::Key_1);
        EXPECT_EQ(Position(), position);
        Tap(reader, Qt::Key_Escape);
        EXPECT_TRUE(WaitFor([&] { return test->reader() == nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowActive(test));
        Tap(test, Qt::Key_1 + RightIndex());
        EXPECT_EQ(Position(), position + 1);
    }

    // Open while the pupil answers with the mouse, it follows the question;
    // it goes when the test window does.
    Tap(test, Qt::Key_F2);
    ASSERT_NE(test->reader(), nullptr);
    ClickAnswer(RightIndex());
    EXPECT_TRUE(test->reader()->Text().startsWith(
        QStringLiteral("Вопрос № %1 из 30\n\n%2\n").arg(Position()).arg(OnScreen().text)));
    QPointer<velumar::QuestionReader> reader = test->reader();
    test->CloseByProgram();
    EXPECT_TRUE(WaitFor([&] { return reader.isNull() || reader->IsClosed(); }));
}

// Each control is named for what it shows, not for the frame around it; each
// window for what it is, as a frame; and a figure that has not changed sends
// a screen reader nothing.
TEST_F(WindowsTest, ScreenReaderNamesEachControlForWhatItShows)
{
    WriteTest(QStringLiteral("Имена"), Numbered(2));
    road_->ShowChooser();
    struct Row {
        const char* object;
        QAccessible::Role role;
        QString name;
    };
    const auto expect = [](QWidget* window, const QString& name, std::vector<Row> rows) {
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->objectName().toStdString());
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->role(), QAccessible::Window);
        EXPECT_EQ(root->text(QAccessible::Name).toStdString(), name.toStdString());
        const std::vector<Heard> tree = TreeOf(window);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.object);
            const Heard* h = Named(tree, row.object);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->role, row.role);
            EXPECT_EQ(h->name.toStdString(), row.name.toStdString());
        }
    };
    expect(road_->chooser(), QStringLiteral("Выбор теста"),
           {{"heading", QAccessible::StaticText, QStringLiteral("Выберите тест")},
            {"helpText", QAccessible::StaticText,
             QStringLiteral("Выбор теста - двойной 'клик' или стрелки вверх/вниз и 'Enter'")},
            {"helpFrame", QAccessible::Grouping, QStringLiteral("Помощь")}});
    StartTest(QStringLiteral("Имена"));
    velumar::TestWindow* test = road_->testWindow();
    Tick();
    expect(test, QStringLiteral("Окно теста"),
           {{"positionCaption", QAccessible::StaticText, QStringLiteral("Вопрос №")},
            {"rightCaption", QAccessible::StaticText, QStringLiteral("Верных ответов")},
            {"leftCaption", QAccessible::StaticText, QStringLiteral("Осталось")}});
    road_->ShowHint();
    expect(road_->hintDialog(), QStringLiteral("Звонок другу: подсказка"), {});
    road_->ShowAbout();
    expect(road_->aboutWindow(), QStringLiteral("О программе \"Велумар\""), {});

    // Ticks that change no figure: not one event.
    ReaderListens reader;
    ASSERT_TRUE(reader.ok());
    for (int i = 0; i < 8; ++i)
        Tick();
    const size_t quiet = reader.events.size();
    ClickAnswer(RightIndex());  // a new question and a new count: heard
    Tick();
    reader.Stop();
    const auto& events = reader.events;
    EXPECT_EQ(quiet, 0u) << "first: " << (quiet ? events[0].first->objectName().toStdString() : "");
    QObject* rightBar = Find(test, QStringLiteral("rightBar"));
    EXPECT_EQ(std::count(events.begin(), events.end(),
                         std::make_pair(rightBar, QAccessible::DescriptionChanged)),
              1);

    AnswerToTheEnd(2);
    expect(road_->resultsWindow(), QStringLiteral("Результаты теста"), {});
}
