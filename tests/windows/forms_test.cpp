// The test window's clock and menu windows, the hint dialog, the recount,
// and the windows the pupil cannot close.
#include "support.h"

#include "form1.h"
#include "form2.h"
#include "form3.h"
#include "form4.h"
#include "form5.h"
#include "form6.h"
#include "form7.h"

#include "grading.h"
#include "teststate.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QPushButton>
#include <QStringDecoder>
#include <QTest>

namespace {

QString LastLine(const QByteArray& log)
{
    const QString text = QStringDecoder("windows-1251")(log);
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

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
    clock_->now = 5000.5;
    StartTest(QStringLiteral("Часы"), QStringLiteral("Часов"));
    Form2* test = forms_->form2();
    for (const Toolkit::Label* status : {test->Label5, test->Label6, test->Label8, test->Label9})
        EXPECT_EQ(status->text(), QString()) << status->objectName().toStdString();
    EXPECT_TRUE(test->Timer1->isActive());
    EXPECT_EQ(test->Timer1->interval(), 250);

    clock_->now = 5007.2;  // the timer itself ticks
    ASSERT_TRUE(WaitFor([&] { return !test->Label5->text().isEmpty(); }, 1000));
    EXPECT_EQ(test->Label5->text(), QStringLiteral("0.7"));
    EXPECT_EQ(test->Label8->text(), QStringLiteral("1"));
    EXPECT_EQ(test->Label9->text(), QStringLiteral("0"));

    // An answer shows on the next tick; the questions-left flash lasts until it.
    ClickAnswer(RightIndex());
    EXPECT_EQ(test->Label8->text(), QStringLiteral("1"));
    QTest::mouseClick(test->Label6, Qt::LeftButton);
    EXPECT_EQ(test->Label6->text(), QStringLiteral("38"));
    test->Timer1_Timer();
    EXPECT_EQ(test->Label6->text(), QString());
    EXPECT_EQ(test->Label8->text(), QStringLiteral("2"));
    EXPECT_EQ(test->Label9->text(), QStringLiteral("1"));

    clock_->now = 5059.9;
    test->Timer1_Timer();
    EXPECT_EQ(test->Label5->text(), QStringLiteral("0.59"));
    clock_->now = 5060.15;
    test->Timer1_Timer();
    EXPECT_EQ(test->Label5->text(), QStringLiteral("1.0"));
    for (int minute = 2; minute < 30; ++minute) {
        clock_->now = 5000 + 60 * minute + 0.1;
        test->Timer1_Timer();
        ASSERT_EQ(test->Label5->text(), QStringLiteral("%1.0").arg(minute));
    }

    clock_->now = 5000 + 60 * 30 + 0.1;
    test->Timer1_Timer();
    EXPECT_EQ(forms_->form2(), nullptr);
    EXPECT_FALSE(test->isVisible());
    EXPECT_FALSE(test->Timer1->isActive());
    Form5* results = forms_->form5();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->Label4[4]->text(), QStringLiteral("30.0"));
    EXPECT_EQ(results->Label4[2]->text(), QStringLiteral("2"));
    EXPECT_EQ(LastLine(LogBytes()), QStringLiteral("Часов Оценка 2 Время 30 минут 0 секунд"));
}

TEST_F(WindowsTest, HintDialogOffersNamesAndRunsOut)
{
    std::vector<Question> questions = Numbered(20);  // 15%: three hints
    for (Question& q : questions)
        q.right += QStringLiteral(" верный");  // shown as the file has it
    WriteTest(QStringLiteral("Подсказки"), questions);
    StartTest(QStringLiteral("Подсказки"));
    Модуль1::TestState& s = Модуль1::State();
    Form2* test = forms_->form2();
    ASSERT_EQ(s.HintsLeft, 3);

    test->zvonok->trigger();
    Form6* hint = forms_->form6();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->Label1->text(),
              QStringLiteral("Количество подсказок: 3 Хотите использовать одну из них?"));
    EXPECT_TRUE(hint->Command1->isVisibleTo(hint));
    EXPECT_TRUE(hint->Command2->isVisibleTo(hint));
    EXPECT_FALSE(hint->Command3->isVisibleTo(hint));

    const QString named = s.RightAnswerText[s.Order[s.Position]];
    QTest::mouseClick(hint->Command1, Qt::LeftButton);
    EXPECT_TRUE(hint->WantsHint);
    EXPECT_EQ(hint->Label1->text(), QStringLiteral("Скорее всего верен ответ № ") + named);
    EXPECT_EQ(s.HintsLeft, 2);
    EXPECT_FALSE(hint->Command1->isVisibleTo(hint));
    EXPECT_FALSE(hint->Command2->isVisibleTo(hint));
    EXPECT_TRUE(hint->Command3->isVisibleTo(hint));
    EXPECT_EQ(s.Position, 1);
    EXPECT_EQ(s.CorrectCount, 0);

    // Answering moves on; the hint still names the earlier question's answer.
    ClickAnswer(RightIndex());
    EXPECT_EQ(s.Position, 2);
    test->zvonok->trigger();  // open already: the same dialog, not loaded again
    EXPECT_EQ(forms_->form6(), hint);
    EXPECT_EQ(hint->Label1->text(), QStringLiteral("Скорее всего верен ответ № ") + named);

    // A new offer needs a new opening; "Нет" keeps the allowance.
    QTest::mouseClick(hint->Command3, Qt::LeftButton);
    EXPECT_EQ(forms_->form6(), nullptr);
    test->zvonok->trigger();
    hint = forms_->form6();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->Label1->text(),
              QStringLiteral("Количество подсказок: 2 Хотите использовать одну из них?"));
    QTest::mouseClick(hint->Command2, Qt::LeftButton);
    EXPECT_FALSE(hint->WantsHint);
    EXPECT_EQ(hint->Label1->text(), QStringLiteral("Хорошо. Звоните еще!"));
    EXPECT_EQ(s.HintsLeft, 2);
    EXPECT_TRUE(hint->Command3->isVisibleTo(hint));

    for (int left = 2; left > 0; --left) {
        QTest::mouseClick(forms_->form6()->Command3, Qt::LeftButton);
        test->zvonok->trigger();
        QTest::mouseClick(forms_->form6()->Command1, Qt::LeftButton);
    }
    EXPECT_EQ(s.HintsLeft, 0);
    QTest::mouseClick(forms_->form6()->Command3, Qt::LeftButton);
    test->zvonok->trigger();
    hint = forms_->form6();
    EXPECT_EQ(hint->Label1->text(), QStringLiteral("Увы! Подсказок больше нет!"));
    EXPECT_FALSE(hint->Command1->isVisibleTo(hint));
    EXPECT_FALSE(hint->Command2->isVisibleTo(hint));
    EXPECT_TRUE(hint->Command3->isVisibleTo(hint));
    EXPECT_EQ(s.Position, 2);
    EXPECT_EQ(s.CorrectCount, 1);
}

TEST_F(WindowsTest, RecountChangesTheGradeOnScreenOnly)
{
    struct Case {
        int questions, asked, right;
        const char* finish;
        const char* recounted;
    };
    const Case cases[] = {
        {100, 60, 50, "3", "4"},  // time ran out past half: re-graded on 60
        {100, 50, 40, "2", "2"},  // exactly half asked: no recount
        {40, 25, 25, "3", "3"},   // more than half, but under 30 asked
        {30, 30, 0, "2", "2"},
        {30, 30, 27, "5", "5"},
    };
    int lines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.questions << " " << c.asked << " " << c.right);
        Модуль1::TestState& s = Модуль1::State();
        s = {};
        s.Surname = QStringLiteral("Петрова");
        s.QuestionCount = static_cast<int16_t>(c.questions);
        s.Position = static_cast<int16_t>(c.asked);
        s.CorrectCount = static_cast<int16_t>(c.right);
        s.Minutes = 30;
        ASSERT_TRUE(Модуль1::FinishTest(s, *forms_).ok());
        ++lines;
        Form5* results = forms_->form5();
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->Label4[0]->text(), QString::fromLatin1(c.finish));
        const QByteArray logged = LogBytes();

        QTest::mouseClick(results->Label6, Qt::LeftButton);
        EXPECT_EQ(results->AskedCount, c.asked);
        EXPECT_EQ(results->Label4[0]->text(), QString::fromLatin1(c.recounted));
        QTest::mouseClick(results->Label6, Qt::LeftButton);  // again: the same
        EXPECT_EQ(results->Label4[0]->text(), QString::fromLatin1(c.recounted));

        EXPECT_EQ(LogBytes(), logged);
        EXPECT_EQ(LastLine(LogBytes()),
                  QStringLiteral("Петрова Оценка %1 Время 30 минут 0 секунд").arg(c.finish));
        EXPECT_EQ(logged.count('\n'), lines);
        results->CloseByProgram();
    }
}

TEST_F(WindowsTest, MenuWindowsExistOnceAndLoadAgainAfterClosing)
{
    WriteTest(QStringLiteral("Меню"), Numbered(5));
    StartTest(QStringLiteral("Меню"));
    Form2* test = forms_->form2();
    // A double click on an answer answers once.
    DoubleClick(test->Label2[RightIndex()]);
    const Модуль1::TestState& s = Модуль1::State();
    EXPECT_EQ(s.Position, 2);

    struct Item {
        QAction* action;
        std::function<Toolkit::Window*()> open;
        const char* closeButton;
    };
    const Item items[] = {
        {test->About, [this] { return forms_->form3(); }, "Command1"},
        {test->spravka, [this] { return forms_->form4(); }, "Command1"},
        {test->zvonok, [this] { return forms_->form6(); }, "Command3"},
        {test->pam, [this] { return forms_->form7(); }, "Command1"},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.action->text().toStdString());
        for (int round = 0; round < 2; ++round) {
            item.action->trigger();
            QPointer<Toolkit::Window> window = item.open();
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(window->isVisible());
            auto* label = window->findChild<QLabel*>(QStringLiteral("Label1"));
            ASSERT_NE(label, nullptr);
            const QString loaded = label->text();
            EXPECT_FALSE(loaded.isEmpty());
            label->setText(QStringLiteral("—"));

            item.action->trigger();  // open: brought forward, not loaded again
            EXPECT_EQ(item.open(), window.data());
            EXPECT_EQ(VisibleWindowsNamed(window->objectName()), 1);
            EXPECT_EQ(label->text(), QStringLiteral("—"));

            auto* close = window->findChild<QPushButton*>(QString::fromLatin1(item.closeButton));
            ASSERT_NE(close, nullptr);
            QTest::mouseClick(close, Qt::LeftButton);
            EXPECT_EQ(item.open(), nullptr);
            ASSERT_TRUE(WaitFor([&] { return window.isNull(); }));

            item.action->trigger();  // closed: created and loaded again
            ASSERT_NE(item.open(), nullptr);
            EXPECT_EQ(item.open()->findChild<QLabel*>(QStringLiteral("Label1"))->text(), loaded);
            QTest::mouseClick(item.open()->findChild<QPushButton*>(
                                  QString::fromLatin1(item.closeButton)),
                              Qt::LeftButton);
        }
    }
    EXPECT_EQ(forms_->form2(), test);
    EXPECT_TRUE(test->Timer1->isActive());
    EXPECT_EQ(s.Position, 2);
    EXPECT_EQ(s.CorrectCount, 1);

    // Windows opened from the menu stay when the test ends.
    test->pam->trigger();
    Form7* memo = forms_->form7();
    while (forms_->form2())
        ClickAnswer(0);
    EXPECT_NE(forms_->form5(), nullptr);
    EXPECT_EQ(forms_->form7(), memo);
    EXPECT_TRUE(memo->isVisible());
}

TEST_F(WindowsTest, PupilCannotCloseTheListTheTestOrTheResults)
{
    WriteTest(QStringLiteral("Закрытие"), Numbered(2));
    const auto refuses = [](Toolkit::Window* window) {
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->objectName().toStdString());
        EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(window->close());
        QCloseEvent request;
        QApplication::sendEvent(window, &request);
        EXPECT_FALSE(request.isAccepted());
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->IsClosed());
    };

    forms_->ShowForm1();
    refuses(forms_->form1());
    StartTest(QStringLiteral("Закрытие"));
    refuses(forms_->form2());
    ClickAnswer(0);
    ClickAnswer(0);
    refuses(forms_->form5());
    EXPECT_TRUE(forms_->form5()->windowFlags() & Qt::FramelessWindowHint);

    // The menu windows do close on request.
    forms_->ShowForm7();
    EXPECT_TRUE(forms_->form7()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(forms_->form7()->close());
    EXPECT_EQ(forms_->form7(), nullptr);
    EXPECT_EQ(exits_, 0);
}
