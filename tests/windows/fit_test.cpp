// Texts that shrink to fit must show whole in the windows as they are drawn:
// checked against what a plain label of the same font and width paints, not
// against the fit's own arithmetic.
#include "support.h"

#include "aboutwindow.h"
#include "helpwindow.h"
#include "hintdialog.h"
#include "questiontexts.h"
#include "resultswindow.h"
#include "teachermemo.h"
#include "testchooser.h"
#include "testwindow.h"

#include "resultlog.h"

#include <QAction>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <functional>

namespace {

using velumar::toolkit::Label;

// Where a plain QLabel like `label`, showing what it shows, paints ink when
// it has room to spare: `wide` times its width, `high` times its height,
// drawn at the screen's pixel ratio. Null for no ink.
QRect Ink(const Label* label, int wide, int high, bool wrap = true)
{
    QLabel probe;
    probe.setFont(label->font());
    probe.setAlignment(label->alignment());
    probe.setWordWrap(wrap && label->wordWrap());
    probe.setTextFormat(label->textFormat());
    probe.setMargin(label->margin());
    // The frame's room without the frame, whose lines are no text.
    const QMargins frame(label->frameWidth(), label->frameWidth(), label->frameWidth(),
                         label->frameWidth());
    probe.setContentsMargins(label->contentsMargins() + frame);
    int indent = label->indent();
    if (indent < 0 && label->frameWidth() > 0)  // as QLabel does for a framed label
        indent = label->fontMetrics().horizontalAdvance(u'x') / 2 - label->margin();
    probe.setIndent(indent);
    probe.setText(label->ShownText());
    probe.resize(label->width() * wide, label->height() * high);
    const qreal ratio = label->devicePixelRatioF();
    QImage image(probe.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    probe.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                ink |= QRect(x, y, 1, 1);
        }
    }
    // Back in the label's own pixels.
    return ink.isNull() ? ink
                        : QRect(QPoint(int(ink.left() / ratio), int(ink.top() / ratio)),
                                QPoint(int(std::ceil((ink.right() + 1) / ratio)) - 1,
                                       int(std::ceil((ink.bottom() + 1) / ratio)) - 1));
}

int InkBottom(const Label* label)
{
    const QRect ink = Ink(label, 1, 4);
    return ink.isNull() ? -1 : ink.bottom();
}

// The label as the pupil sees it: every line inside its box, no word wider
// than the box.
void ExpectWhole(Label* label)
{
    SCOPED_TRACE(label->window()->objectName().toStdString() + " " +
                 label->objectName().toStdString() + ": " + label->text().toStdString());
    ASSERT_TRUE(label->isVisible());
    ASSERT_FALSE(label->text().isEmpty());
    (void)label->grab();  // drawn once, as on screen
    const int bottom = InkBottom(label);
    EXPECT_GE(bottom, 0);
    EXPECT_LE(bottom, label->contentsRect().bottom()) << label->font().pointSizeF() << " pt";
    const QFontMetricsF metrics(label->font(), label);
    const QRectF box = label->contentsRect();
    const QRectF needed =
        metrics.boundingRect(box, Qt::TextWordWrap | int(label->alignment()), label->ShownText());
    EXPECT_LE(needed.width(), box.width());
}

// A label one line high keeps its text on one line inside its box.
void ExpectOneLine(Label* label)
{
    SCOPED_TRACE(label->window()->objectName().toStdString() + " " +
                 label->objectName().toStdString() + ": " + label->text().toStdString() + " at " +
                 std::to_string(label->font().pointSizeF()) + " pt");
    ASSERT_TRUE(label->isVisible());
    (void)label->grab();  // drawn once, as on screen
    const QRect box = label->contentsRect();
    // Wrapped as it is drawn: inside the box.
    const QRect wrapped = Ink(label, 1, 4);
    ASSERT_FALSE(wrapped.isNull());
    EXPECT_LE(wrapped.bottom(), box.bottom());
    // Unwrapped with room to spare: no wider than the box.
    const QRect line = Ink(label, 4, 1, false);
    EXPECT_LE(line.width(), box.width()) << "box " << box.width() << " px";
    // As high as the one line (a pixel or two of rounding aside; a second
    // line is a dozen pixels or more).
    EXPECT_LE(wrapped.height(), line.height() + 2) << "wraps";
}

// Shows every label of `window` whole: a fixed text on one line when its box
// is one line high. The pupil's surname is no fixed text: it may wrap.
void ExpectAllWhole(QWidget* window)
{
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    int checked = 0;
    for (Label* label : window->findChildren<Label*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QFontMetricsF base(label->BaseFont(), label);
        if (label->contentsRect().height() < 2 * base.lineSpacing() &&
            label->objectName() != QLatin1String("surname"))
            ExpectOneLine(label);
        else
            ExpectWhole(label);
        ++checked;
    }
    EXPECT_GT(checked, 0) << window->objectName().toStdString();
    // Buttons and frame titles: their texts inside them.
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->isVisible()) {
            EXPECT_LT(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 4)
                << button->text().toStdString();
        }
    }
    for (QGroupBox* frame : window->findChildren<QGroupBox*>())
        EXPECT_LT(frame->fontMetrics().horizontalAdvance(frame->title()), frame->width() - 16)
            << frame->title().toStdString();
}

const QString kLong = QStringLiteral(
    "Очень длинный ответ, который при обычном размере шрифта не помещается на зелёной "
    "полосе целиком");

}  // namespace

TEST_F(WindowsTest, EveryShrinkingTextShowsWhole)
{
    std::vector<Block> blocks = Numbered(100);  // 15%: fifteen hints
    blocks[0].text = QStringList(4, kLong).join(u' ');
    for (QString& answer : blocks[0].answers)
        answer = kLong;
    for (Block& q : blocks)
        q.right += QStringLiteral(" (см. учебник, с. 112)");  // named as the file has it
    WriteTest(QStringLiteral("Длинный"), blocks);
    StartTest(QStringLiteral("Длинный"));
    velumar::TestWindow* test = road_->testWindow();
    // Every question is asked once: the long one comes within 100 answers.
    for (int i = 0; i < 100 && OnScreen().text != blocks[0].text; ++i)
        ClickAnswer(0);
    ASSERT_EQ(OnScreen().text, blocks[0].text);
    ASSERT_NE(road_->testWindow(), nullptr);

    const auto label = [](const QWidget* window, const char* name) {
        return Find<Label>(window, QString::fromLatin1(name));
    };
    const auto trigger = [test](const char* item) {
        Find<QAction>(test, QString::fromLatin1(item))->trigger();
    };
    struct Case {
        const char* what;
        std::function<Label*()> show;
    };
    // A dialog opened afresh with `take` hints taken so far.
    const auto hint = [&](int take) {
        return [&, take] {
            if (road_->hintDialog())
                road_->hintDialog()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            trigger("hintItem");
            for (int i = 0; i < take; ++i) {
                QTest::mouseClick(
                    Find<QPushButton>(road_->hintDialog(), QStringLiteral("yesButton")),
                    Qt::LeftButton);
                road_->hintDialog()->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                trigger("hintItem");
            }
            return label(road_->hintDialog(), "message");
        };
    };
    const Case cases[] = {
        {"question", [&] { return label(test, "question"); }},
        {"answer 1", [&] { return label(test, "answer0"); }},
        {"answer 2", [&] { return label(test, "answer1"); }},
        {"answer 3", [&] { return label(test, "answer2"); }},
        {"answer 4", [&] { return label(test, "answer3"); }},
        {"offer of 15", hint(0)},
        {"offer of 5", hint(10)},
        {"hint taken",
         [&] {
             Label* message = hint(0)();
             QTest::mouseClick(Find<QPushButton>(road_->hintDialog(), QStringLiteral("yesButton")),
                               Qt::LeftButton);
             return message;
         }},
        {"no hints", hint(4)},
        {"memo",
         [&] {
             trigger("memoItem");
             return label(road_->teacherMemo(), "memo");
         }},
        // As code holding it as a plain QLabel sets it, with the window open.
        {"through QLabel",
         [&] {
             Label* message = hint(0)();  // a short text at the full size
             static_cast<QLabel*>(message)->setText(
                 QStringLiteral("Количество подсказок: 15 Хотите использовать одну из них?"));
             return message;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Label* shown = c.show();
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown->window()));
        ExpectWhole(shown);
    }

    // The longest reason the log gives for a result it could not write.
    UseWriters([](const QString&) {
        velumar::AppendOutcome locked;
        locked.kind = velumar::AppendOutcome::Kind::Locked;
        locked.message = QStringLiteral(
            "Результат не записан в журнал «Itog.mp3»: журнал занят другой программой или "
            "другим компьютером.");
        return locked;
    });
    AnswerToTheEnd(100);
    velumar::ResultsWindow* results = road_->resultsWindow();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(results));
    ASSERT_TRUE(WaitFor([&] { return !label(results, "notLoggedReason")->isHidden(); }));
    clock_->mono += 60;  // the wait for the lock is over
    ASSERT_TRUE(WaitFor([&] { return !label(results, "logAgain")->isHidden(); }));
    ExpectWhole(label(results, "notLoggedReason"));
}

// Every window as a pupil meets it, in the fonts of the machine (the test runs
// again with only DejaVu and only Liberation, and at 150 %): every text whole,
// a caption one line high on one line.
TEST_F(WindowsTest, EveryFixedTextShowsWholeInEveryWindow)
{
    // The face the run is meant to have, when it names one.
    const QString face = qEnvironmentVariable("VELUMAR_TEST_FACE");
    if (!face.isEmpty()) {
        EXPECT_EQ(QFontInfo(velumar::toolkit::Font(12, true)).family(), face);
    }

    WriteTest(QStringLiteral("Вид"), Numbered(3));
    road_->ShowChooser();
    ExpectAllWhole(road_->chooser());
    StartTest(QStringLiteral("Вид"), QStringLiteral("Римская-Корсакова-Преображенская"));
    velumar::TestWindow* test = road_->testWindow();
    Tick();  // the status figures
    ExpectAllWhole(test);
    const std::pair<const char*, std::function<QWidget*()>> menu[] = {
        {"aboutItem", [this] { return static_cast<QWidget*>(road_->aboutWindow()); }},
        {"helpItem", [this] { return static_cast<QWidget*>(road_->helpWindow()); }},
        {"hintItem", [this] { return static_cast<QWidget*>(road_->hintDialog()); }},
        {"memoItem", [this] { return static_cast<QWidget*>(road_->teacherMemo()); }},
    };
    for (const auto& [item, window] : menu) {
        SCOPED_TRACE(item);
        Find<QAction>(test, QString::fromLatin1(item))->trigger();
        ExpectAllWhole(window());
    }
    AnswerToTheEnd(3);
    velumar::ResultsWindow* results = road_->resultsWindow();
    ExpectAllWhole(results);
    // The long double surname shrinks and shows whole, no tooltip needed;
    // one that cannot fit even small ends in an ellipsis, whole in the tooltip.
    auto* surname = Find<Label>(results, QStringLiteral("surname"));
    EXPECT_EQ(surname->ShownText(), QStringLiteral("Римская-Корсакова-Преображенская"));
    EXPECT_TRUE(surname->toolTip().isEmpty());
    EXPECT_GE(surname->font().pointSizeF(), 11) << "readable on two lines";
    const QString endless = QString(60, u'Ж');
    surname->setText(endless);
    ExpectWhole(surname);
    EXPECT_TRUE(surname->ShownText().endsWith(u'…'));
    EXPECT_EQ(surname->toolTip(), endless);
    // The time caption keeps clear of the time figure beside it (with DejaVu
    // it used to end 5 px short of it, its box overlapping the figure's).
    auto* timeCaption = Find<Label>(results, QStringLiteral("timeCaption"));
    auto* time = Find<Label>(results, QStringLiteral("time"));
    time->setText(QStringLiteral("29.59"));
    ExpectOneLine(time);
    const int captionEnd = timeCaption->x() + Ink(timeCaption, 4, 1, false).right();
    const int figureStart = time->x() + Ink(time, 4, 1, false).left();
    EXPECT_GE(figureStart - captionEnd, 6);
}

// Long answers show whole lines only; what does not fit even at the smallest
// size ends in an ellipsis and shows whole in a tooltip.
TEST_F(WindowsTest, LongAnswerShowsWholeLinesOrAnEllipsis)
{
    const auto words = [](int length) {
        QString text;
        for (int i = 0; text.size() < length && i < 1000; ++i)
            text += QStringLiteral("слово%1 ").arg(i);
        return text.left(length).trimmed();
    };
    // The lengths seen cut in a classroom, then far beyond what a bar holds.
    std::vector<Block> blocks = Numbered(2);
    blocks[0].answers[0] = words(341);
    blocks[0].answers[1] = words(140);
    blocks[0].answers[2] = words(200);
    blocks[0].answers[3] = words(240);
    for (QString& answer : blocks[1].answers)
        answer = words(900);
    WriteTest(QStringLiteral("Длинные ответы"), blocks);
    StartTest(QStringLiteral("Длинные ответы"));
    velumar::TestWindow* test = road_->testWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(test));
    for (int asked = 0; asked < 2; ++asked) {
        const Block& shown = OnScreen();
        for (int i = 0; i < 4; ++i) {
            auto* answer = Find<Label>(test, QStringLiteral("answer%1").arg(i));
            ASSERT_NE(answer, nullptr);
            ASSERT_EQ(answer->text(), shown.answers[i]);
            ExpectWhole(answer);
            // The tooltip is the keys' hint, with the whole text above it
            // when the answer is cut short.
            const QString hint = QStringLiteral("клавиша %1").arg(i + 1);
            if (answer->ShownText() == answer->text()) {
                EXPECT_FALSE(answer->toolTip().contains(answer->text())) << i;
                EXPECT_TRUE(answer->toolTip().endsWith(hint)) << i;
            } else {
                EXPECT_TRUE(answer->ShownText().endsWith(u'…')) << i;
                EXPECT_TRUE(answer->toolTip().startsWith(answer->text() + u'\n')) << i;
                EXPECT_TRUE(answer->toolTip().endsWith(hint)) << i;
            }
            if (shown.answers[i].size() == 900) {
                EXPECT_NE(answer->ShownText(), answer->text()) << "900 characters cannot fit";
            }
        }
        if (asked == 0)
            ClickAnswer(0);
    }
}

// What the teacher's checker says of a long text is what the test window
// shows: whole or not, and when not, the longest start of it that would show
// whole there (one character more would not).
TEST_F(WindowsTest, LongAnswerMeasuredAsTheTestWindowShowsIt)
{
    const auto words = [](int length) {
        QString text;
        for (int i = 0; text.size() < length && i < 1000; ++i)
            text += QStringLiteral("ответ%1 ").arg(i);
        return text.left(length).trimmed();
    };
    struct Case {
        int answer;  // -1: the question
        int length;
        bool whole;  // as a pupil would see it, in any of the fonts
    };
    const Case cases[] = {
        {-1, 40, true}, {-1, 300, true}, {-1, 2500, false}, {0, 30, true},   {0, 600, false},
        {1, 100, true}, {1, 250, false}, {2, 600, false},   {3, 600, false},
    };
    velumar::QuestionView view{1, 1, QStringLiteral("Вопрос"), {}};
    velumar::TestWindow window(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto shownWhole = [&](int answer, const QString& text) {
        velumar::QuestionView v = view;
        (answer < 0 ? v.text : v.answers[static_cast<size_t>(answer)]) = text;
        window.ShowQuestion(v);
        auto* label = Find<Label>(&window, answer < 0 ? QStringLiteral("question")
                                                      : QStringLiteral("answer%1").arg(answer));
        return label->ShownText() == text;
    };
    for (const Case& c : cases) {
        const QString text = words(c.length);
        SCOPED_TRACE(std::to_string(c.answer) + ": " + std::to_string(text.size()) + " chars");
        const velumar::WholeText fit = velumar::FitInTestWindow(text, c.answer);
        EXPECT_EQ(fit.whole, c.whole);
        EXPECT_EQ(fit.whole, shownWhole(c.answer, text));
        if (fit.whole) {
            EXPECT_EQ(fit.wholeChars, text.size());
            continue;
        }
        ASSERT_GT(fit.wholeChars, 0);
        ASSERT_LT(fit.wholeChars, text.size());
        EXPECT_TRUE(shownWhole(c.answer, text.left(fit.wholeChars))) << fit.wholeChars;
        EXPECT_FALSE(shownWhole(c.answer, text.left(fit.wholeChars + 1))) << fit.wholeChars;
    }
}

// The list of tests has its frame on all four sides, at 150 % too, where the
// area of the names rounded outward over the frame's bottom line.
TEST_F(WindowsTest, ListFrameShowsWholeOnEverySide)
{
    WriteTest(QStringLiteral("Рамка"), Numbered(3));
    road_->ShowChooser();
    QWidget* chooser = road_->chooser();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    QWidget* list = Find(chooser, QStringLiteral("testList"));
    ASSERT_NE(list, nullptr);
    const QImage image = chooser->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const auto device = [ratio](int logical) { return int(std::lround(logical * ratio)); };
    // The list's pixels on the screen.
    const QRect box(
        QPoint(device(list->x()), device(list->y())),
        QPoint(device(list->x() + list->width()) - 1, device(list->y() + list->height()) - 1));
    const QRgb frame = image.pixel(box.center().x(), box.top());
    ASSERT_NE(frame, image.pixel(box.center().x(), box.top() + device(4))) << "no top line";
    // Each side: within the frame's width (a device pixel or two) of its edge,
    // a quarter, a half and three quarters of the way along.
    const int reach = int(std::ceil(ratio));
    struct Side {
        const char* name;
        QPoint edge;  // at the start of the side
        QPoint along;
        QPoint inward;
    };
    const Side sides[] = {
        {"top", box.topLeft(), {1, 0}, {0, 1}},
        {"bottom", box.bottomLeft(), {1, 0}, {0, -1}},
        {"left", box.topLeft(), {0, 1}, {1, 0}},
        {"right", box.topRight(), {0, 1}, {-1, 0}},
    };
    for (const Side& side : sides) {
        const int length = side.along.x() ? box.width() : box.height();
        for (int quarter = 1; quarter <= 3; ++quarter) {
            const QPoint at = side.edge + side.along * (length * quarter / 4);
            bool drawn = false;
            for (int k = 0; k < reach && !drawn; ++k)
                drawn = image.pixel(at + side.inward * k) == frame;
            EXPECT_TRUE(drawn) << side.name << " side, quarter " << quarter << " at " << ratio;
        }
    }
}
