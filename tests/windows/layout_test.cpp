// Every window against its layout: captions, frames, sizes, positions,
// colours, fonts and cursors.
#include "support.h"

#include "resultswindow.h"
#include "testchooser.h"
#include "testwindow.h"

#include "toolkit/fonts.h"
#include "toolkit/label.h"
#include "toolkit/palette.h"
#include "toolkit/shape.h"
#include "toolkit/twips.h"
#include "toolkit/window.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSvgWidget>

#include <cstdlib>
#include <optional>

namespace {

using velumar::toolkit::Twips;

// These carry no alpha byte. QColor built from a QRgb ignores alpha and is opaque, so the
// comparisons with palette colours still hold.
constexpr QRgb kRed = 0xFF0000, kBlue = 0x0000FF, kDarkPurple = 0x400040;
// A marker, not a colour to compare. Its set alpha byte keeps it distinct from plain white, which
// a row would write as 0xFFFFFF.
constexpr QRgb kClear = 0xFFFFFFFF;  // background: transparent

// The flags below are compared both ways, so a false closeBox demands that the close button hint
// is absent. The exception is centred: false leaves the position unchecked.
struct WindowRow {
    const char* name;
    const char* caption;
    // Still in twips here; CheckWindow converts it to pixels before comparing.
    QSize clientTwips;
    Qt::WindowType type;  // Qt::Tool keeps it out of the taskbar
    bool frameless;
    bool closeBox;
    bool fixed;
    bool centred;
};

// One row a window or control reads best.
// clang-format off
const WindowRow kWindows[] = {
    {"TestChooser", "Велумар 2.0", {7410, 2865}, Qt::Tool, false, false, true, true},
    {"TestWindow", "Велумар v2.0", {12720, 10005}, Qt::Tool, false, false, true, true},
    {"AboutWindow", "О программе \"Велумар\"", {4785, 3000}, Qt::Tool, false, false, true, true},
    {"HelpWindow", "Помощь", {6195, 4365}, Qt::Window, false, false, false, true},
    {"ResultsWindow", "Form5", {10335, 6810}, Qt::Tool, true, false, true, true},
    {"HintDialog", "911 и ЮФЕ", {3885, 1890}, Qt::Tool, false, true, false, true},
    {"TeacherMemo", "Учителю ", {3780, 2175}, Qt::Tool, false, true, true, false},
};

// What one control must look like. The defaults mean "not checked", so a row states only what the
// layout fixes; a row that ends after its rectangle, such as positionBar, tests geometry alone.
struct ControlRow {
    const char* window;
    const char* control;
    // Relative to the control's parent, as QWidget::geometry() is, and compared with it directly,
    // so Twips() has already done the conversion.
    QRect twips;
    // Null skips the check, while "" demands an empty text, as for exitSpot.
    const char* text = nullptr;
    std::optional<QRgb> color = {};
    std::optional<QRgb> background = {};
    // Zero turns off the whole font check, so bold and underline count only in a row that also
    // gives a size.
    double points = 0;
    bool bold = false;
    bool underline = false;
    // Horizontal part only. Giving it also demands that the control is a QLabel with word wrap on.
    std::optional<Qt::Alignment> align = {};
    // A caption whose box may widen to keep its text at full size, and the
    // figure beside it, which moves over by as much.
    const char* widensBefore = nullptr;
};

// Compared character for character with the memo label, so a change of wording in the window has
// to be repeated here.
const char kMemo[] =
    "В тесте должно быть не менее 30 и не более 100 вопросов. На ответ отводится 30 минут. 15% "
    "вопросов имеют подсказки. При подсчете может оцениваться только половина вопросов, если "
    "учащиеся не успели за 30 минут ответить на все. Использованные подсказки и общее время не "
    "влият на итоговую оценку.";

// Control names repeat between windows (closeButton, right, rightCaption), so a row is identified
// by window and control together. The colour after the text is the foreground and the next one the
// background: the answer bars skip the first with {} and give only a fill.
const ControlRow kControls[] = {
    {"TestChooser", "heading", Twips(1080, 120, 2775, 375), "Выберите тест", {}, {}, 12, true, true, Qt::AlignHCenter},
    {"TestChooser", "testList", Twips(120, 480, 4815, 1290), nullptr, 0x0A246A, 0xF0F0F0, 12, true},
    {"TestChooser", "helpFrame", Twips(5040, 120, 2055, 1935), "Помощь", 0x800080, {}, 9.75, true},
    {"TestChooser", "helpText", Twips(120, 240, 1575, 1455), nullptr, kDarkPurple, kClear, 9.75, false, false, Qt::AlignHCenter},

    {"TestWindow", "question", Twips(120, 120, 12375, 2655), nullptr, 0x800000, 0xE3E3E3, 18, true, false, Qt::AlignHCenter},
    {"TestWindow", "answerFrame", Twips(480, 3000, 11895, 6375), "Выберите правильный ответ", 0x0000C0, {}, 13.5},
    {"TestWindow", "answerBar0", Twips(240, 480, 11415, 615), nullptr, {}, 0x00C000},
    {"TestWindow", "answerBar1", Twips(240, 1440, 11415, 615), nullptr, {}, 0x00C000},
    {"TestWindow", "answerBar2", Twips(240, 2400, 11415, 615), nullptr, {}, 0x00C000},
    {"TestWindow", "answerBar3", Twips(240, 3480, 11415, 615), nullptr, {}, 0x00C000},
    {"TestWindow", "answer0", Twips(360, 600, 11115, 435), nullptr, {}, kClear, 13.5, false, false, Qt::AlignHCenter},
    {"TestWindow", "answer1", Twips(480, 1560, 10935, 375), nullptr, {}, kClear, 13.5, false, false, Qt::AlignHCenter},
    {"TestWindow", "answer2", Twips(480, 2520, 10935, 375), nullptr, {}, kClear, 13.5, false, false, Qt::AlignHCenter},
    {"TestWindow", "answer3", Twips(360, 3600, 11055, 375), nullptr, {}, kClear, 13.5, false, false, Qt::AlignHCenter},
    {"TestWindow", "positionCaption", Twips(480, 4320, 1335, 375), "Вопрос №", kBlue, kClear, 12, true, false, {}, "position"},
    {"TestWindow", "position", Twips(1920, 4320, 615, 375), nullptr, kBlue, kClear, 12, true, false, Qt::AlignHCenter},
    {"TestWindow", "positionBar", Twips(480, 4800, 11175, 255)},
    {"TestWindow", "rightCaption", Twips(480, 5280, 2175, 375), "Верных ответов", kBlue, kClear, 12, true, false, {}, "right"},
    {"TestWindow", "right", Twips(2760, 5280, 615, 375), nullptr, kBlue, kClear, 12, true, false, Qt::AlignHCenter},
    {"TestWindow", "leftCaption", Twips(7080, 5280, 1335, 375), "Осталось", kBlue, kClear, 12, true},
    {"TestWindow", "questionsLeft", Twips(8520, 5280, 735, 375), nullptr, kBlue, kClear, 12, true, false, Qt::AlignHCenter},
    {"TestWindow", "rightBar", Twips(480, 5760, 11055, 255)},
    {"TestWindow", "clock", Twips(9180, 0, 795, 360), nullptr, 0x000080, {}, 9.75, true, false, Qt::AlignRight},

    {"AboutWindow", "emblem", Twips(0, 0, 1845, 1770)},
    {"AboutWindow", "purpose", Twips(2040, 360, 2535, 1095), "Велумар - программа для проведения тестов по различным предметам", 0x800080, {}, 9.75, false, false, Qt::AlignHCenter},
    {"AboutWindow", "authors", Twips(120, 1800, 4575, 375), nullptr, {}, {}, 8, false, false, Qt::AlignHCenter},
    {"AboutWindow", "closeButton", Twips(1920, 2400, 1215, 375), "Закрыть", {}, {}, 8},
    {"AboutWindow", "version", Twips(0, 2640, 1215, 255), "Версия 2.0", {}, {}, 8, false, false, Qt::AlignHCenter},

    {"HelpWindow", "animation", Twips(0, 480, 2880, 2865)},
    {"HelpWindow", "howTo", Twips(2880, 240, 3015, 3015), "Чтобы выбрать ответ подведите указатель мыши к зеленому полю с текстом ответа и нажмите на любую кнопку мыши", kDarkPurple, kClear, 12, true, false, Qt::AlignHCenter},
    {"HelpWindow", "closeButton", Twips(3600, 3240, 1695, 615), "Понятно", {}, {}, 12, true},

    {"ResultsWindow", "farewell", Twips(120, 240, 7050, 6210)},
    {"ResultsWindow", "exitSpot", Twips(3240, 2400, 375, 435), "", {}, kClear},
    {"ResultsWindow", "surname", Twips(5760, 1440, 4095, 615), nullptr, kRed, kClear, 18, true, true, Qt::AlignHCenter},
    {"ResultsWindow", "gradeCaption", Twips(5760, 2400, 3015, 495), "Ваша оценка", kRed, kClear, 13.5, true},
    {"ResultsWindow", "grade", Twips(8760, 2400, 975, 495), nullptr, kRed, kClear, 18, true},
    {"ResultsWindow", "totalCaption", Twips(5760, 3120, 3015, 495), "Всего вопросов", kRed, kClear, 13.5, true},
    {"ResultsWindow", "total", Twips(8760, 3120, 975, 495), nullptr, kRed, kClear, 18, true},
    {"ResultsWindow", "askedCaption", Twips(5760, 3840, 3015, 495), "Вопросов задано", kRed, kClear, 13.5, true},
    {"ResultsWindow", "asked", Twips(8760, 3840, 975, 495), nullptr, kRed, kClear, 18, true},
    {"ResultsWindow", "rightCaption", Twips(5760, 4560, 3015, 495), "Верных ответов", kRed, kClear, 13.5, true},
    {"ResultsWindow", "right", Twips(8760, 4560, 975, 495), nullptr, kRed, kClear, 18, true},
    {"ResultsWindow", "hintsLeftCaption", Twips(4920, 5280, 3855, 495), "Осталось подсказок", kRed, kClear, 13.5, true},
    {"ResultsWindow", "hintsLeft", Twips(8760, 5160, 975, 495), nullptr, kRed, kClear, 18, true},
    {"ResultsWindow", "timeCaption", Twips(4920, 5880, 3015, 495), "Время выполнения", kRed, kClear, 13.5, true},
    {"ResultsWindow", "time", Twips(7920, 5880, 1095, 495), nullptr, kRed, kClear, 18, true},
    {"ResultsWindow", "minutesWord", Twips(9120, 5880, 855, 375), "мин", kRed, kClear, 13.5, true},
    {"ResultsWindow", "recount", Twips(4080, 6480, 6255, 375), "Пересчитать с учетом количества заданных вопросов", 0xABABAB, kClear, 9.75, true, false, Qt::AlignHCenter},

    {"HintDialog", "message", Twips(120, 120, 3615, 615), nullptr, kDarkPurple, {}, 12, true, false, Qt::AlignHCenter},
    {"HintDialog", "yesButton", Twips(360, 1080, 975, 495), "Да"},
    {"HintDialog", "exitButton", Twips(1440, 1080, 975, 495), "Выход"},
    {"HintDialog", "noButton", Twips(2520, 1080, 975, 495), "Нет"},

    {"TeacherMemo", "memo", Twips(120, 120, 3495, 1575), kMemo, {}, {}, 8, false, false, Qt::AlignHCenter},
    {"TeacherMemo", "closeButton", Twips(1080, 1920, 1695, 255), "Ок"},
};
// clang-format on

QWidget* WindowNamed(const char* name)
{
    // Hidden windows are passed over, so a window has to be open at the moment it is checked. Both
    // callers assert on the null result.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    }
    return nullptr;
}

// Lets a row's text be compared without knowing the widget's class. Other widgets give a null
// QString, which Qt treats as equal to an empty one, so they can match only a row whose text is
// "".
QString TextOf(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<const QPushButton*>(w))
        return button->text();
    if (auto* frame = qobject_cast<const QGroupBox*>(w))
        return frame->title();
    return QString();
}

// A failed ASSERT leaves only this function, so the test carries on with the remaining rows.
void CheckWindow(const WindowRow& row)
{
    // The same lines run for many rows; the trace tells which window a failure belongs to.
    SCOPED_TRACE(row.name);
    auto* window = qobject_cast<velumar::toolkit::Window*>(WindowNamed(row.name));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(row.caption));
    const QSize client =
        velumar::toolkit::TwipsSize(row.clientTwips.width(), row.clientTwips.height());
    // This window holds a menu bar of its own, so the layout's size applies to the "client" widget
    // beneath it. With a menu 22 pixels high, the client must start at y = 22 and the window must
    // be 22 pixels taller than the layout says.
    if (auto* test = qobject_cast<velumar::TestWindow*>(window)) {
        const QWidget* area = Find(test, QStringLiteral("client"));
        const QWidget* menu = Find(test, QStringLiteral("menuBar"));
        ASSERT_TRUE(area && menu);
        EXPECT_EQ(area->size(), client);
        EXPECT_EQ(area->y(), menu->height());
        EXPECT_EQ(window->height(), client.height() + menu->height());
        EXPECT_FALSE(window->windowIcon().isNull());
    } else {
        EXPECT_EQ(window->size(), client);
    }
    const Qt::WindowFlags flags = window->windowFlags();
    // The mask strips the hint flags. The types are compared whole because the value of Qt::Tool
    // contains the Qt::Window bit, so a plain bit test could not tell them apart.
    EXPECT_EQ(flags & Qt::WindowType_Mask, row.type);
    EXPECT_EQ(bool(flags & Qt::FramelessWindowHint), row.frameless);
    EXPECT_EQ(bool(flags & Qt::WindowCloseButtonHint), row.closeBox);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // A window that cannot be resized has equal minimum and maximum sizes; a row with fixed false
    // requires them to differ.
    EXPECT_EQ(window->minimumSize() == window->maximumSize(), row.fixed);
    if (row.centred) {
        // The available area leaves out taskbars, and geometry() leaves out the window frame, so
        // it is the client area that must sit in the middle. Two pixels of slack on each axis
        // absorb whole-pixel rounding.
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        const QPoint off = window->geometry().center() - centre;
        EXPECT_LE(std::abs(off.x()), 2);
        EXPECT_LE(std::abs(off.y()), 2);
    }
}

// How far the caption before a figure widened, which moves the figure over.
int WidenedBefore(const ControlRow& figure, QWidget* window)
{
    // Finds the caption row that names this figure. The window must match too, since "right"
    // exists in both TestWindow and ResultsWindow and only the former has a widening caption. If
    // positionCaption is 7 pixels wider than its row, the result for "position" is 7.
    for (const ControlRow& r : kControls) {
        if (r.widensBefore && qstrcmp(r.window, figure.window) == 0 &&
            qstrcmp(r.widensBefore, figure.control) == 0) {
            auto* caption = window->findChild<QWidget*>(QString::fromLatin1(r.control));
            // A missing caption counts as no shift here; the caption's own row reports that it is
            // absent.
            return caption ? caption->width() - r.twips.width() : 0;
        }
    }
    return 0;
}

// Finds the control by object name inside its visible window, then applies the checks its row asks
// for. Geometry is always checked: loosely for a caption that may widen, exactly for the rest.
void CheckControl(const ControlRow& row)
{
    SCOPED_TRACE(std::string(row.window) + " " + row.control);
    QWidget* window = WindowNamed(row.window);
    ASSERT_NE(window, nullptr);
    auto* control = window->findChild<QWidget*>(QString::fromLatin1(row.control));
    ASSERT_NE(control, nullptr);
    // The corner and height stay exact, but the layout's width is only a minimum. The font must
    // still have its base size, which shows that the caption made room by widening.
    if (row.widensBefore) {
        auto* caption = qobject_cast<velumar::toolkit::Label*>(control);
        ASSERT_NE(caption, nullptr);
        const QRect box = control->geometry();
        EXPECT_EQ(box.topLeft(), row.twips.topLeft());
        EXPECT_EQ(box.height(), row.twips.height());
        EXPECT_GE(box.width(), row.twips.width());
        EXPECT_EQ(caption->font().pointSizeF(), caption->BaseFont().pointSizeF());  // not shrunk
        // The search starts at the caption's parent because the two rectangles can be compared
        // only in the same coordinates.
        QWidget* figure =
            control->parentWidget()->findChild<QWidget*>(QString::fromLatin1(row.widensBefore));
        ASSERT_NE(figure, nullptr);
        // QRect::right() is the last column inside the box. A box at 32 that is 89 wide has
        // right() 120, so the figure may start at 121 or later, never on top of the caption.
        EXPECT_GE(figure->geometry().left(), box.right() + 1);
    } else {
        // A figure beside a widened caption is expected further right by exactly that amount; for
        // other controls the shift is 0.
        EXPECT_EQ(control->geometry(), row.twips.translated(WidenedBefore(row, window), 0));
    }
    if (row.text) {
        EXPECT_EQ(TextOf(control), QString::fromUtf8(row.text));
    }
    if (row.color) {
        // List views draw their items with Text on Base, while labels and group boxes use
        // WindowText on Window. The background check below makes the same choice.
        const QPalette::ColorRole role =
            qobject_cast<QListWidget*>(control) ? QPalette::Text : QPalette::WindowText;
        EXPECT_EQ(control->palette().color(role), QColor(*row.color));
    }
    if (row.background) {
        // A Shape is asked for its fill directly; other widgets are judged by their palette.
        if (auto* shape = dynamic_cast<velumar::toolkit::Shape*>(control)) {
            EXPECT_EQ(shape->Fill(), QColor(*row.background));
        } else if (*row.background == kClear) {
            // With auto-fill off, Qt does not paint the palette's background first, so the parent
            // shows through.
            EXPECT_FALSE(control->autoFillBackground());
        } else {
            // The palette colour alone is not enough, because Qt fills a plain child widget with
            // it only when this flag is set.
            EXPECT_TRUE(control->autoFillBackground());
            const QPalette::ColorRole role =
                qobject_cast<QListWidget*>(control) ? QPalette::Base : QPalette::Window;
            EXPECT_EQ(control->palette().color(role), QColor(*row.background));
        }
    }
    if (row.points > 0) {
        auto* label = qobject_cast<velumar::toolkit::Label*>(control);
        // A toolkit Label may be showing a reduced font to fit its text, so the row's size is held
        // against its base font. Other controls have just the one font.
        const QFont font = label ? label->BaseFont() : control->font();
        // The layouts' one face, whichever stands in for it here.
        EXPECT_EQ(font.families().value(0), velumar::toolkit::DefaultFont().families().value(0));
        EXPECT_DOUBLE_EQ(font.pointSizeF(), row.points);
        EXPECT_EQ(font.bold(), row.bold);
        EXPECT_EQ(font.underline(), row.underline);
    }
    if (row.align) {
        auto* label = qobject_cast<QLabel*>(control);
        ASSERT_NE(label, nullptr);
        // The mask drops the vertical part, which the table does not describe.
        EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, *row.align);
        EXPECT_TRUE(label->wordWrap());
    }
}

// The hand is a custom bitmap, not Qt::PointingHandCursor, so it is recognised by its hot spot;
// the picture itself is not compared.
bool IsHand(const QWidget* w)
{
    return w->cursor().shape() == Qt::BitmapCursor && w->cursor().hotSpot() == QPoint(12, 1);
}

}  // namespace

// Walks the program from chooser to test to results, checking the windows while they are on
// screen, since WindowNamed finds only visible ones.
TEST_F(WindowsTest, EveryWindowMatchesItsLayout)
{
    WriteTest(QStringLiteral("Вид"), Numbered(3));
    road_->ShowChooser();
    // Runs the window's own row first, then its controls. The name must be spelled as in the
    // tables, because one without rows checks nothing.
    const auto check = [](const char* window) {
        for (const WindowRow& row : kWindows) {
            if (qstrcmp(row.name, window) == 0)
                CheckWindow(row);
        }
        for (const ControlRow& row : kControls) {
            if (qstrcmp(row.window, window) == 0)
                CheckControl(row);
        }
    };
    check("TestChooser");
    // The table gives helpText's position relative to this frame, so the numbers mean what they
    // should only with this parent.
    EXPECT_EQ(Find(road_->chooser(), QStringLiteral("helpText"))->parent(),
              Find(road_->chooser(), QStringLiteral("helpFrame")));

    StartTest(QStringLiteral("Вид"));
    velumar::TestWindow* test = road_->testWindow();
    // All four are triggered before any check, so the windows they open have to be visible
    // together with the test window.
    for (const char* item : {"aboutItem", "helpItem", "hintItem", "memoItem"})
        Find<QAction>(test, QString::fromLatin1(item))->trigger();
    for (const char* window :
         {"TestWindow", "AboutWindow", "HelpWindow", "HintDialog", "TeacherMemo"})
        check(window);
    auto* menuBar = Find<QMenuBar>(test, QStringLiteral("menuBar"));
    auto* helpMenu = Find<QMenu>(test, QStringLiteral("helpMenu"));
    ASSERT_TRUE(menuBar && helpMenu);
    EXPECT_EQ(menuBar->actions().size(), 1);
    EXPECT_EQ(helpMenu->title(), QStringLiteral("Помощь"));
    QStringList items;
    // The list comparison covers order and number as well as wording.
    for (const QAction* action : helpMenu->actions())
        items << action->text();
    EXPECT_EQ(items, QStringList({QStringLiteral("О программе"), QStringLiteral("Справка"),
                                  QStringLiteral("Звонок другу..."), QStringLiteral("Памятка")}));
    // The caption is hidden at this point, though its row above was still checked, since findChild
    // also returns hidden widgets. isVisibleTo() asks about the widget's state relative to the
    // window, whether or not that is showing.
    EXPECT_FALSE(Find(test, QStringLiteral("leftCaption"))->isVisibleTo(test));
    EXPECT_EQ(Find(test, QStringLiteral("question"))->cursor().shape(), Qt::WhatsThisCursor);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(IsHand(Find(test, QStringLiteral("answer%1").arg(i)))) << i;
    EXPECT_TRUE(IsHand(Find(test, QStringLiteral("questionsLeft"))));

    // The count matches the three questions written at the start; the results window must be
    // showing before its rows are checked.
    AnswerToTheEnd(3);
    check("ResultsWindow");
    velumar::ResultsWindow* results = road_->resultsWindow();
    // WindowRow has no background field, so the black is checked here. It is what shows behind the
    // controls marked kClear.
    EXPECT_EQ(results->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_TRUE(results->autoFillBackground());
    EXPECT_TRUE(IsHand(Find(results, QStringLiteral("exitSpot"))));
    EXPECT_TRUE(IsHand(Find(results, QStringLiteral("recount"))));
}

TEST_F(WindowsTest, LongTextsShrinkToStayInsideTheirBoxes)
{
    const QString long_ = QStringLiteral(
        "Очень длинный ответ, который при обычном размере шрифта не помещается на зелёной "
        "полосе целиком");
    // One question is long throughout except for its second answer, which serves as the control
    // case. The other question is short and there to be clicked past.
    WriteTest(
        QStringLiteral("Длинный"),
        {{QStringList(5, long_).join(u' '),
          {long_, QStringLiteral("Коротко"), long_, long_},
          QStringLiteral("2")},
         {QStringLiteral("Второй"),
          {QStringLiteral("А"), QStringLiteral("Б"), QStringLiteral("В"), QStringLiteral("Г")},
          QStringLiteral("1")}});
    StartTest(QStringLiteral("Длинный"));
    velumar::TestWindow* test = road_->testWindow();
    if (OnScreen().text != QStringList(5, long_).join(u' '))
        ClickAnswer(0);  // the long question is the other one of two
    // Confirms that the long question is showing with its answers in the order written, which the
    // label names below depend on.
    ASSERT_EQ(OnScreen().answers[1], QStringLiteral("Коротко"));
    for (const char* name : {"question", "answer0", "answer2"}) {
        SCOPED_TRACE(name);
        auto* label = Find<velumar::toolkit::Label>(test, QString::fromLatin1(name));
        ASSERT_NE(label, nullptr);
        // The text must really have been shrunk; otherwise the fit below would prove nothing.
        EXPECT_LT(label->font().pointSizeF(), label->BaseFont().pointSizeF());
        const QFontMetrics metrics(label->font());
        // Measured with the label's own width, alignment and wrapping, so the lines break as they
        // do on screen. The result may be taller than the box passed in.
        const QRect needed = metrics.boundingRect(
            label->contentsRect(), Qt::TextWordWrap | int(label->alignment()), label->text());
        // Half a line is added to round to the nearest count, since the measured height need not
        // be an exact multiple of the spacing. With spacing 20 and height 58 this gives 3, where
        // plain division would give 2.
        const int lines = (needed.height() + metrics.lineSpacing() / 2) / metrics.lineSpacing();
        // A box slightly lower than one line spacing, say 25 against 29, divides to 0, yet one
        // line is still allowed in it.
        EXPECT_LE(lines, std::max(1, label->contentsRect().height() / metrics.lineSpacing()));
    }
    // The short answer keeps the full size from its layout row, so shrinking is decided label by
    // label. 13.5 is exact in binary, which makes plain equality dependable.
    EXPECT_EQ(Find<QLabel>(test, QStringLiteral("answer1"))->font().pointSizeF(), 13.5);
}
