// From the test list to the logged line, and the ways off that road.
#include "support.h"

#include "form1.h"
#include "form2.h"
#include "form5.h"

#include "grading.h"
#include "teststate.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>
#include <QSvgWidget>
#include <QTest>

namespace {

QStringList Entries(const Form1* list)
{
    QStringList names;
    for (int i = 0; i < list->File1->count(); ++i)
        names << list->File1->item(i)->text();
    return names;
}

QPushButton* ButtonNamed(QWidget* box, const QString& text)
{
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

QString Decoded(const QByteArray& bytes)
{
    QStringDecoder decode("windows-1251");
    return decode(bytes);
}

}  // namespace

TEST_F(WindowsTest, WholeRoadFromDoubleClickToTheLoggedLine)
{
    WriteTest(QStringLiteral("Природа"),
              {{QStringLiteral("Столица Франции?"),
                {QStringLiteral("Лион"), QStringLiteral("Париж"), QStringLiteral("Марсель"),
                 QStringLiteral("Ницца")},
                QStringLiteral("2")},
               {QStringLiteral("Сколько будет 2 + 2?"),
                {QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("22")},
                QStringLiteral("2")},
               {QStringLiteral("Самая длинная река?"),
                {QStringLiteral("Нил"), QStringLiteral("Волга"), QStringLiteral("Дон"),
                 QStringLiteral("Обь")},
                QStringLiteral("1")}});
    WriteTest(QStringLiteral("Алгебра"), Numbered(1));
    const QByteArray earlier = "Ivanov \xCE\xF6\xE5\xED\xEA\xE0 4 \xC2\xF0\xE5\xEC\xFF 1 "
                               "\xEC\xE8\xED\xF3\xF2 2 \xF1\xE5\xEA\xF3\xED\xE4\r\n";
    WriteFile(QStringLiteral("Itog.mp3"), earlier);
    forms_->SetDialogs(nullptr);  // the real boxes this time
    clock_->now = 1000.25;

    forms_->ShowForm1();
    Form1* list = forms_->form1();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Entries(list), QStringList({QStringLiteral("Алгебра"), QStringLiteral("Природа")}));

    std::vector<Shown> seen;
    ModalScript script({
        [&](QWidget* w) {  // cancelled: counts as empty
            auto* box = qobject_cast<QInputDialog*>(w);
            ASSERT_NE(box, nullptr);
            seen.push_back({box->labelText(), box->windowTitle()});
            EXPECT_EQ(box->textValue(), QString());
            QPushButton* cancel = ButtonNamed(box, QStringLiteral("Отмена"));
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        },
        [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            seen.push_back({box->text(), box->windowTitle()});
            EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
            ASSERT_EQ(box->buttons().size(), 1);
            EXPECT_EQ(box->buttons().first()->text(), QStringLiteral("ОК"));
            QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        },
        [&](QWidget* w) {
            auto* box = qobject_cast<QInputDialog*>(w);
            ASSERT_NE(box, nullptr);
            seen.push_back({box->labelText(), box->windowTitle()});
            auto* edit = box->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            TypeText(edit, QStringLiteral("Петров"));
            QTest::keyClick(edit, Qt::Key_Return);
        },
    });
    QListWidgetItem* item = list->File1->findItems(QStringLiteral("Природа"), Qt::MatchExactly).first();
    DoubleClick(list->File1->viewport(), list->File1->visualItemRect(item).center());
    ASSERT_TRUE(WaitFor([this] { return forms_->form2() != nullptr; }));
    EXPECT_TRUE(script.Done());

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, QStringLiteral("Вводите в текстовое поле фамилию"));
    EXPECT_EQ(seen[0].title, QStringLiteral("Велумар"));
    EXPECT_EQ(seen[1].text, QStringLiteral("Текстовое поле не должно быть пустым"));
    EXPECT_EQ(seen[1].title, QStringLiteral("Внимание!"));
    EXPECT_EQ(seen[2].text, seen[0].text);
    EXPECT_EQ(forms_->form1(), nullptr);

    const Модуль1::TestState& s = Модуль1::State();
    EXPECT_EQ(s.TestFileName, QStringLiteral("Природа"));
    Form2* test = forms_->form2();
    EXPECT_TRUE(test->isVisible());
    EXPECT_EQ(test->ProgressBar1->Max(), 3.0f);
    for (int p = 1; p <= 3; ++p) {
        ASSERT_EQ(s.Position, p);
        const int k = s.Order[p];
        EXPECT_EQ(test->Label1->text(), s.QuestionText[k]);
        EXPECT_EQ(test->Label2[0]->text(), s.AnswerText1[k]);
        EXPECT_EQ(test->Label2[3]->text(), s.AnswerText4[k]);
        EXPECT_EQ(test->ProgressBar1->Value(), static_cast<float>(p));
        if (p == 3) {
            clock_->now = 1005.7;  // five whole seconds after the clock base
            test->Timer1_Timer();
            ClickAnswer((RightIndex() + 1) % 4);  // the last one wrong
        } else {
            ClickAnswer(RightIndex());
            EXPECT_EQ(test->ProgressBar2->Value(), static_cast<float>(p));
        }
    }

    EXPECT_EQ(forms_->form2(), nullptr);
    Form5* results = forms_->form5();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisible());
    EXPECT_EQ(results->Label2->text(), QStringLiteral("Петров"));
    const QStringList figures = {QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("3"),
                                 QStringLiteral("2"), QStringLiteral("0.5"), QStringLiteral("0")};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(results->Label4[i]->text(), figures[i]) << "Label4(" << i << ")";
    EXPECT_FALSE(results->RetryLink->isVisibleTo(results));

    EXPECT_EQ(LogBytes(), earlier + QByteArray("\xCF\xE5\xF2\xF0\xEE\xE2 \xCE\xF6\xE5\xED\xEA\xE0 3 "
                                               "\xC2\xF0\xE5\xEC\xFF 0 \xEC\xE8\xED\xF3\xF2 5 "
                                               "\xF1\xE5\xEA\xF3\xED\xE4\r\n"));

    // The hot spot lies over the picture; the rest of the picture does nothing.
    const QPoint spot = results->Label1->geometry().center();
    EXPECT_EQ(results->childAt(spot), results->Label1);
    const QPoint elsewhere(20, 20);
    EXPECT_EQ(results->childAt(results->Image1->geometry().topLeft() + elsewhere), results->Image1);
    QTest::mouseClick(results->Image1, Qt::LeftButton, {}, elsewhere);
    QTest::mouseClick(results->Label2, Qt::LeftButton);
    EXPECT_EQ(exits_, 0);
    QTest::mouseClick(results->Label1, Qt::LeftButton);
    EXPECT_EQ(exits_, 1);
}

TEST_F(WindowsTest, ListShowsOnlyTestsAndPicksOnlyASelection)
{
    // An empty folder: an empty list from which nothing can be picked.
    forms_->ShowForm1();
    Form1* list = forms_->form1();
    EXPECT_EQ(list->File1->count(), 0);
    QTest::keyClick(list->File1, Qt::Key_Down);
    QTest::keyClick(list->File1, Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(forms_->form1(), list);
    EXPECT_TRUE(dialogs_.prompts.empty());
    list->CloseByProgram();

    WriteTest(QStringLiteral("Химия"), Numbered(1));
    WriteTest(QStringLiteral("Биология"), Numbered(1));
    WriteTest(QStringLiteral("algebra"), Numbered(1));
    WriteTest(QStringLiteral("Химия.txt"), Numbered(1));
    WriteFile(QStringLiteral("x.txt"), "x");
    WriteFile(QStringLiteral("Itog.mp3"), "");
    ASSERT_TRUE(QDir().mkdir(Path(QStringLiteral("Папка"))));

    forms_->ShowForm1();
    list = forms_->form1();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Entries(list), QStringList({QStringLiteral("algebra"), QStringLiteral("Биология"),
                                          QStringLiteral("Химия")}));
    EXPECT_EQ(list->Dir1, QDir::currentPath());
    EXPECT_EQ(list->File1->Path(), QDir::currentPath());
    EXPECT_EQ(list->Label2->text(),
              QStringLiteral("Выбор теста - двойной 'клик' или стрелки вверх/вниз и 'Enter'"));

    // Nothing selected: neither Enter nor a double click below the entries picks.
    EXPECT_EQ(list->File1->FileName(), QString());
    QTest::keyClick(list->File1, Qt::Key_Return);
    DoubleClick(list->File1->viewport(), QPoint(10, list->File1->viewport()->height() - 3));
    QTest::qWait(20);
    EXPECT_EQ(forms_->form1(), list);
    EXPECT_TRUE(dialogs_.prompts.empty());

    // The arrows move the selection; other keys pick nothing.
    QTest::keyClick(list->File1, Qt::Key_Down);
    EXPECT_EQ(list->File1->FileName(), QStringLiteral("algebra"));
    QTest::keyClick(list->File1, Qt::Key_Down);
    QTest::keyClick(list->File1, Qt::Key_Space);
    QTest::keyClick(list->File1, Qt::Key_Tab);
    QTest::qWait(20);
    EXPECT_EQ(forms_->form1(), list);
    EXPECT_EQ(list->File1->FileName(), QStringLiteral("Биология"));

    dialogs_.surnames.push_back(QStringLiteral("Иванов"));
    QTest::keyClick(list->File1, Qt::Key_Enter);  // the keypad's Enter
    ASSERT_TRUE(WaitFor([this] { return forms_->form2() != nullptr; }));
    EXPECT_EQ(Модуль1::State().TestFileName, QStringLiteral("Биология"));
    ASSERT_EQ(dialogs_.prompts.size(), 1u);
    EXPECT_EQ(forms_->form1(), nullptr);
}

TEST_F(WindowsTest, BrokenTestReturnsToAFreshList)
{
    WriteFile(QStringLiteral("Обрывок"), "1\r\n2\r\n3\r\n4\r\n5\r\n");
    WriteTest(QStringLiteral("Целый"), Numbered(2));
    forms_->ShowForm1();
    QPointer<Form1> first = forms_->form1();
    first->File1->setCurrentRow(0);
    QTest::keyClick(first->File1, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([this] { return !dialogs_.messages.empty(); }));

    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].title, QStringLiteral("Велумар"));
    EXPECT_TRUE(dialogs_.messages[0].text.contains(QStringLiteral("«Обрывок»")))
        << dialogs_.messages[0].text.toStdString();
    EXPECT_TRUE(dialogs_.prompts.empty());
    EXPECT_EQ(forms_->form2(), nullptr);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Itog.mp3"))));

    Form1* fresh = forms_->form1();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->isVisible());
    ASSERT_TRUE(WaitFor([&] { return first.isNull(); }));  // the old list is gone
    EXPECT_EQ(Entries(fresh), QStringList({QStringLiteral("Обрывок"), QStringLiteral("Целый")}));
    EXPECT_EQ(fresh->File1->FileName(), QString());

    StartTest(QStringLiteral("Целый"));
    EXPECT_EQ(Модуль1::State().QuestionCount, 2);
    EXPECT_TRUE(forms_->form2()->isVisible());
}

TEST_F(WindowsTest, UnloggedResultCanBeWrittenAgainWithTheFinishGrade)
{
    ASSERT_TRUE(QDir().mkdir(Path(QStringLiteral("Itog.mp3"))));  // a folder in the log's place
    Модуль1::TestState& s = Модуль1::State();
    s.Surname = QStringLiteral("Сидоров");
    s.QuestionCount = 100;
    s.Position = 60;
    s.CorrectCount = 50;
    s.Minutes = 30;
    s.Seconds = 0;
    const Модуль1::AppendOutcome outcome = Модуль1::FinishTest(s, *forms_);
    ASSERT_FALSE(outcome.ok());

    Form5* results = forms_->form5();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->RetryLink->isVisibleTo(results));
    EXPECT_TRUE(results->RetryReason->isVisibleTo(results));
    EXPECT_EQ(results->RetryReason->text(), outcome.message);
    ASSERT_TRUE(WaitFor([this] { return !dialogs_.messages.empty(); }));
    EXPECT_TRUE(dialogs_.messages[0].text.startsWith(outcome.message));
    EXPECT_EQ(dialogs_.messages[0].title, QStringLiteral("Велумар"));
    EXPECT_EQ(results->Label4[0]->text(), QStringLiteral("3"));

    QTest::mouseClick(results->Label6, Qt::LeftButton);  // the recount raises the grade on screen
    EXPECT_EQ(results->Label4[0]->text(), QStringLiteral("4"));

    QTest::mouseClick(results->RetryLink, Qt::LeftButton);  // still in the way
    EXPECT_EQ(dialogs_.messages.size(), 2u);
    EXPECT_TRUE(results->RetryLink->isVisibleTo(results));

    ASSERT_TRUE(QDir().rmdir(Path(QStringLiteral("Itog.mp3"))));
    QTest::mouseClick(results->RetryLink, Qt::LeftButton);
    EXPECT_FALSE(results->RetryLink->isVisibleTo(results));
    EXPECT_FALSE(results->RetryReason->isVisibleTo(results));
    EXPECT_EQ(Decoded(LogBytes()), QStringLiteral("Сидоров Оценка 3 Время 30 минут 0 секунд\r\n"));
    EXPECT_EQ(results->Label4[0]->text(), QStringLiteral("4"));

    QTest::mouseClick(results->Label6, Qt::LeftButton);
    EXPECT_EQ(LogBytes().count('\n'), 1);
}
