// Texts that shrink to fit must show whole in the windows as they are drawn:
// checked against what a plain label of the same font and width paints, not
// against the fit's own arithmetic.
#include "support.h"

#include "form2.h"
#include "form5.h"
#include "form6.h"
#include "form7.h"

#include "grading.h"
#include "resultlog.h"
#include "teststate.h"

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
void ExpectWhole(Toolkit::Label* label)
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
    const QRectF needed = metrics.boundingRect(box, Qt::TextWordWrap | int(label->alignment()),
                                               label->text());
    EXPECT_LE(needed.width(), box.width());
}

const QString kLong = QStringLiteral(
    "Очень длинный ответ, который при обычном размере шрифта не помещается на зелёной "
    "полосе целиком");

}  // namespace

TEST_F(WindowsTest, EveryShrinkingTextShowsWhole)
{
    std::vector<Question> questions = Numbered(100);  // 15%: fifteen hints
    questions[0].text = QStringList(4, kLong).join(u' ');
    for (QString& answer : questions[0].answers)
        answer = kLong;
    for (Question& q : questions)
        q.right += QStringLiteral(" (см. учебник, с. 112)");  // named as the file has it
    WriteTest(QStringLiteral("Длинный"), questions);
    StartTest(QStringLiteral("Длинный"));
    Модуль1::TestState& s = Модуль1::State();
    Form2* test = forms_->form2();
    while (s.Order[s.Position] != 1)
        ClickAnswer(0);

    struct Case {
        const char* what;
        std::function<Toolkit::Label*()> show;
    };
    const auto hint = [&](int left, bool take) {
        return [&, left, take] {
            if (forms_->form6())
                forms_->form6()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            s.HintsLeft = static_cast<int16_t>(left);
            test->zvonok->trigger();
            Form6* dialog = forms_->form6();
            if (take)
                QTest::mouseClick(dialog->Command1, Qt::LeftButton);
            return dialog->Label1;
        };
    };
    const Case cases[] = {
        {"question", [&] { return test->Label1; }},
        {"answer 1", [&] { return test->Label2[0]; }},
        {"answer 2", [&] { return test->Label2[1]; }},
        {"answer 3", [&] { return test->Label2[2]; }},
        {"answer 4", [&] { return test->Label2[3]; }},
        {"offer of 5", hint(5, false)},
        {"offer of 15", hint(15, false)},
        {"no hints", hint(0, false)},
        {"hint taken", hint(3, true)},
        {"memo", [&] {
             test->pam->trigger();
             return forms_->form7()->Label1;
         }},
        // As code holding it as a plain QLabel sets it, with the window open.
        {"through QLabel", [&] {
             Toolkit::Label* label = hint(0, false)();  // a short text at the full size
             static_cast<QLabel*>(label)->setText(
                 QStringLiteral("Количество подсказок: 15 Хотите использовать одну из них?"));
             return label;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Toolkit::Label* label = c.show();
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(label->window()));
        ExpectWhole(label);
    }

    // The longest reason the log gives for a result it could not write.
    s = {};
    s.Surname = QStringLiteral("Сидоров");
    s.QuestionCount = 30;
    s.Position = 30;
    s.Minutes = 30;
    ASSERT_TRUE(Модуль1::FinishTest(s, *forms_).ok());
    Form5* results = forms_->form5();
    ASSERT_NE(results, nullptr);
    Модуль1::AppendOutcome locked;
    locked.kind = Модуль1::AppendOutcome::Kind::Locked;
    locked.message = QStringLiteral(
        "Результат не записан в журнал «Itog.mp3»: журнал занят другой программой или другим "
        "компьютером.");
    results->ShowNotLogged(QStringLiteral("Сидоров Оценка 2 Время 30 минут 0 секунд"), locked);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(results));
    ExpectWhole(results->RetryReason);
}
