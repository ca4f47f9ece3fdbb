// Texts that shrink to fit must show whole in the windows as they are drawn:
// checked against what a plain label of the same font and width paints, not
// against the fit's own arithmetic.
#include "support.h"

#include "hintdialog.h"
#include "resultswindow.h"
#include "teachermemo.h"
#include "testwindow.h"

#include "resultlog.h"

#include <QAction>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace {

// How far down a QLabel like `label` paints ink when it has room to spare
// below; -1 for no ink.
int InkBottom(const QLabel* label)
{
    QLabel probe;
    probe.setFont(label->font());
    probe.setAlignment(label->alignment());
    probe.setWordWrap(label->wordWrap());
    probe.setTextFormat(label->textFormat());
    probe.setMargin(label->margin());
    probe.setIndent(label->indent());
    probe.setContentsMargins(label->contentsMargins());
    probe.setFrameStyle(label->frameStyle());
    probe.setText(label->text());
    probe.resize(label->width(), label->height() * 4);
    QImage image(probe.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    probe.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return y;
        }
    }
    return -1;
}

// The label as the pupil sees it: every line inside its box, no word wider
// than the box.
void ExpectWhole(velumar::toolkit::Label* label)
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
        metrics.boundingRect(box, Qt::TextWordWrap | int(label->alignment()), label->text());
    EXPECT_LE(needed.width(), box.width());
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

    using velumar::toolkit::Label;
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
    road_->SetLogWriter([](const QString&) {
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
