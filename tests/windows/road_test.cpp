// From the test list to the logged line, and the ways off that road.
#include "support.h"

#include "localsession.h"
#include "resultswindow.h"
#include "testchooser.h"
#include "testwindow.h"

#include "toolkit/filelist.h"
#include "toolkit/progressbar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>
#include <QSvgWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <variant>

#include <gtest/gtest-spi.h>

namespace {

using velumar::toolkit::FileList;

// Finds the list by object name inside the given chooser. The tests call it anew for each chooser,
// since a list belongs to its own window and goes with it.
FileList* ListOf(const velumar::TestChooser* chooser)
{
    return Find<FileList>(chooser, QStringLiteral("testList"));
}

// Copies the shown names in row order, so comparing the result checks the sorting as well as the
// choice of files. A chooser without a list gives an empty result rather than a crash, because the
// loop tests the pointer before each row.
QStringList Entries(const velumar::TestChooser* chooser)
{
    QStringList names;
    const FileList* list = ListOf(chooser);
    for (int i = 0; list && i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// Searches by the caption the pupil reads, since a standard box gives its buttons no names of
// ours; a wrong translation therefore shows up as nullptr. Hidden buttons are passed over, as a
// click on them would prove nothing.
QPushButton* ButtonNamed(QWidget* box, const QString& text)
{
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

// Turns the log's raw bytes into text for comparison. The decoder hands back a lazy object that
// refers to the decoder itself; returning QString forces the conversion while the decoder is still
// alive.
QString Decoded(const QByteArray& bytes)
{
    QStringDecoder decode("windows-1251");
    return decode(bytes);
}

}  // namespace

namespace {

// A message box shown while `steps` drive the boxes; should they not close
// it, a guard does after two seconds (a hang was the fault itself).
void ShowBox(std::vector<ModalScript::Step> steps)
{
    ModalScript script(std::move(steps));
    // Started before exec(), whose nested event loop is what lets the timer fire. When the box
    // closes in time, the timer is destroyed on return and its failure is never reported.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        // The guard holds no pointer to the box, which is made after it; it takes whichever modal
        // dialog is active. With none open the cast gives nullptr and nothing is reported.
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "the box waited for a click";
            box->done(QDialog::Rejected);
        }
    });
    guard.start(2000);
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Велумар"),
                    QStringLiteral("Сохранённый тест повреждён"), QMessageBox::Ok);
    box.exec();
}

// An empty script: the first box to appear is already one too many.
void NoStepForTheBox()
{
    ShowBox({});
}

// Here the box is expected, but its step returns without closing it, which is a different failure
// from having no step.
void StepLeavesTheBoxOpen()
{
    ShowBox({[](QWidget*) {}});
}

}  // namespace

// A box the scripted steps did not expect (as a broken saved test brings)
// fails the test at once with its text, instead of waiting for ctest's timeout.
TEST(ModalScriptTest, UnexpectedBoxFailsAtOnceWithItsText)
{
    // The macro demands exactly one non-fatal failure containing this text. Should the two-second
    // guard also report, there would be two failures and the check would fail, so this proves the
    // script closed the box by itself.
    EXPECT_NONFATAL_FAILURE(NoStepForTheBox(), "unexpected box: Сохранённый тест повреждён");
    EXPECT_NONFATAL_FAILURE(StepLeavesTheBoxOpen(), "box left open: Сохранённый тест повреждён");
}

// Runs with real boxes, real clicks and a real log file: pick a test, get past the surname prompt,
// answer three questions, then read the results window and the log. Each stage relies on the
// window the one before it opened, hence the ASSERTs on pointers between them.
TEST_F(WindowsTest, WholeRoadFromDoubleClickToTheLoggedLine)
{
    // The last field of a block is the number of the right answer counted from one: "2" in the
    // first block means "Париж". ClickAnswer and RightIndex count from zero.
    WriteTest(
        QStringLiteral("Природа"),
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
    // A log that already holds a line, so the end of the test can tell appending from overwriting.
    // It is kept as bytes because the comparison is made on the file's encoding, not on decoded
    // text.
    const QByteArray earlier =
        "Ivanov \xCE\xF6\xE5\xED\xEA\xE0 4 \xC2\xF0\xE5\xEC\xFF 1 "
        "\xEC\xE8\xED\xF3\xF2 2 \xF1\xE5\xEA\xF3\xED\xE4\r\n";
    WriteFile(QStringLiteral("Itog.mp3"), earlier);
    road_->SetDialogs(nullptr);  // the real boxes this time
    // Set before the test starts, so it becomes the base. The later reading of 1005.7 is 5.45
    // seconds on, which must come out as 5 seconds in the log and as 0.5 in the results window.
    clock_->mono = 1000.25;

    road_->ShowChooser();
    velumar::TestChooser* chooser = road_->chooser();
    ASSERT_NE(chooser, nullptr);
    // "Алгебра" was written second but is listed first, and the log lying in the same folder is
    // not listed.
    EXPECT_EQ(Entries(chooser),
              QStringList({QStringLiteral("Алгебра"), QStringLiteral("Природа")}));
    FileList* list = ListOf(chooser);

    std::vector<Shown> seen;
    // One step for each box, in the order they must appear: prompt, complaint, prompt again. An
    // ASSERT inside a step leaves that step only, not the test, so the texts are gathered in
    // `seen` and checked once the boxes are gone.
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
            // QInputDialog does not expose its edit field, so it is looked up as a child. Return
            // in that field accepts the dialog, as OK would.
            auto* edit = box->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            TypeText(edit, QStringLiteral("Петров"));
            QTest::keyClick(edit, Qt::Key_Return);
        },
    });
    QListWidgetItem* item = list->findItems(QStringLiteral("Природа"), Qt::MatchExactly).first();
    // visualItemRect answers in viewport coordinates, so the click must go to the viewport; sent
    // to the list itself it would be off by the frame.
    DoubleClick(list->viewport(), list->visualItemRect(item).center());
    ASSERT_TRUE(WaitFor([this] { return road_->testWindow() != nullptr; }));
    EXPECT_TRUE(script.Done());

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, QStringLiteral("Вводите в текстовое поле фамилию"));
    EXPECT_EQ(seen[0].title, QStringLiteral("Велумар"));
    EXPECT_EQ(seen[1].text, QStringLiteral("Текстовое поле не должно быть пустым"));
    EXPECT_EQ(seen[1].title, QStringLiteral("Внимание!"));
    EXPECT_EQ(seen[2].text, seen[0].text);
    EXPECT_EQ(road_->chooser(), nullptr);

    EXPECT_EQ(road_->session()->result().testName, QStringLiteral("Природа"));
    velumar::TestWindow* test = road_->testWindow();
    EXPECT_TRUE(test->isVisible());
    auto* positionBar = Find<velumar::toolkit::ProgressBar>(test, QStringLiteral("positionBar"));
    auto* rightBar = Find<velumar::toolkit::ProgressBar>(test, QStringLiteral("rightBar"));
    ASSERT_TRUE(positionBar && rightBar);
    EXPECT_EQ(positionBar->Max(), 3.0f);
    EXPECT_EQ(rightBar->Max(), 3.0f);
    // `p` counts from one, like the position shown. The texts are compared with whichever block is
    // on screen, so the loop does not depend on the order in which the questions come.
    for (int p = 1; p <= 3; ++p) {
        ASSERT_EQ(Position(), p);
        const Block& q = OnScreen();
        EXPECT_EQ(TextOf(test, QStringLiteral("question")), q.text);
        EXPECT_EQ(TextOf(test, QStringLiteral("answer0")), q.answers[0]);
        EXPECT_EQ(TextOf(test, QStringLiteral("answer3")), q.answers[3]);
        EXPECT_EQ(positionBar->Value(), static_cast<float>(p));
        if (p == 3) {
            clock_->mono = 1005.7;  // five whole seconds after the clock base
            Tick();
            // The remainder keeps the index in range: a right answer at 3 gives 0, one at 1 gives
            // 2. With the first two answered rightly the total is 2 of 3, the figures expected
            // below.
            ClickAnswer((RightIndex() + 1) % 4);  // the last one wrong
        } else {
            ClickAnswer(RightIndex());
            // The bars are read again in this branch alone: they belong to the test window, which
            // the third answer closes.
            EXPECT_EQ(rightBar->Value(), static_cast<float>(p));
        }
    }

    // Checked without waiting: the last answer has to swap the windows before the click returns.
    EXPECT_EQ(road_->testWindow(), nullptr);
    velumar::ResultsWindow* results = road_->resultsWindow();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisible());
    EXPECT_EQ(TextOf(results, QStringLiteral("surname")), QStringLiteral("Петров"));
    const std::pair<const char*, const char*> figures[] = {{"grade", "3"},  {"total", "3"},
                                                           {"asked", "3"},  {"right", "2"},
                                                           {"time", "0.5"}, {"hintsLeft", "0"}};
    for (auto [name, figure] : figures)
        EXPECT_EQ(TextOf(results, QString::fromLatin1(name)), QString::fromLatin1(figure)) << name;
    // The line may arrive after the results window is up, so the test waits for the file to change
    // before it judges the buttons and the bytes.
    ASSERT_TRUE(WaitFor([&] { return LogBytes() != earlier; }));
    // isVisibleTo asks whether the control itself is hidden, whatever the state of the window
    // around it.
    EXPECT_FALSE(Find(results, QStringLiteral("logAgain"))->isVisibleTo(results));
    EXPECT_FALSE(Find(results, QStringLiteral("notLoggedReason"))->isVisibleTo(results));

    EXPECT_EQ(LogBytes(),
              earlier + QByteArray("\xCF\xE5\xF2\xF0\xEE\xE2 \xCE\xF6\xE5\xED\xEA\xE0 3 "
                                   "\xC2\xF0\xE5\xEC\xFF 0 \xEC\xE8\xED\xF3\xF2 5 "
                                   "\xF1\xE5\xEA\xF3\xED\xE4\r\n"));

    // The hot spot lies over the picture; the rest of the picture does nothing.
    QWidget* spot = Find(results, QStringLiteral("exitSpot"));
    QWidget* picture = Find(results, QStringLiteral("farewell"));
    ASSERT_TRUE(spot && picture);
    // childAt returns the topmost child at a point, so this fails if the picture is ever stacked
    // above the spot.
    EXPECT_EQ(results->childAt(spot->geometry().center()), spot);
    const QPoint elsewhere(20, 20);
    // childAt takes window coordinates, so the picture's corner is added to the offset; mouseClick
    // below takes the picture's own coordinates and uses the bare offset.
    EXPECT_EQ(results->childAt(picture->geometry().topLeft() + elsewhere), picture);
    QTest::mouseClick(picture, Qt::LeftButton, {}, elsewhere);
    QTest::mouseClick(Find(results, QStringLiteral("surname")), Qt::LeftButton);
    EXPECT_EQ(exits_, 0);
    QTest::mouseClick(spot, Qt::LeftButton);
    EXPECT_EQ(exits_, 1);
}

// Covers both halves of choosing: which files of the folder become entries, and which keys or
// clicks count as a pick. The refusals are tested before the one pick that succeeds, because a
// pick closes the chooser.
TEST_F(WindowsTest, ListShowsOnlyTestsAndPicksOnlyASelection)
{
    // An empty folder: an empty list from which nothing can be picked.
    road_->ShowChooser();
    velumar::TestChooser* chooser = road_->chooser();
    FileList* list = ListOf(chooser);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    // A pick could be carried out later through the event loop. This short wait gives a wrong one
    // time to show before the test claims that nothing happened.
    QTest::qWait(20);
    EXPECT_EQ(road_->chooser(), chooser);
    EXPECT_TRUE(dialogs_.prompts.empty());
    chooser->CloseByProgram();
    EXPECT_EQ(exits_, 0);  // the program's own close is no way out

    WriteTest(QStringLiteral("Химия"), Numbered(1));
    WriteTest(QStringLiteral("Биология"), Numbered(1));
    WriteTest(QStringLiteral("algebra"), Numbered(1));
    WriteTest(QStringLiteral("Химия.txt"), Numbered(1));
    WriteFile(QStringLiteral("x.txt"), "x");
    WriteFile(QStringLiteral("Itog.mp3"), "");
    ASSERT_TRUE(QDir().mkdir(Path(QStringLiteral("Папка"))));

    road_->ShowChooser();
    chooser = road_->chooser();
    ASSERT_NE(chooser, nullptr);
    list = ListOf(chooser);
    // Cyrillic names come before Latin ones, the reverse of plain code point order. "Химия.txt"
    // has the contents of a good test and is still left out, so the name decides, not the
    // contents.
    EXPECT_EQ(Entries(chooser), QStringList({QStringLiteral("Биология"), QStringLiteral("Химия"),
                                             QStringLiteral("algebra")}));
    EXPECT_EQ(chooser->folder(), QDir::currentPath());
    EXPECT_EQ(TextOf(chooser, QStringLiteral("helpText")),
              QStringLiteral("Выбор теста - двойной 'клик' или стрелки вверх/вниз и 'Enter'"));

    // Nothing selected: neither Enter nor a double click below the entries picks.
    EXPECT_EQ(list->SelectedName(), QString());
    QTest::keyClick(list, Qt::Key_Return);
    // Three pixels above the lower edge, well below the three short entries, so the click lands on
    // empty space.
    DoubleClick(list->viewport(), QPoint(10, list->viewport()->height() - 3));
    QTest::qWait(20);
    EXPECT_EQ(road_->chooser(), chooser);
    EXPECT_TRUE(dialogs_.prompts.empty());

    // The arrows move the selection; other keys pick nothing.
    QTest::keyClick(list, Qt::Key_Down);
    // From no selection the first Down lands on the first entry instead of skipping it; the second
    // Down then reaches "Химия".
    EXPECT_EQ(list->SelectedName(), QStringLiteral("Биология"));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);
    QTest::keyClick(list, Qt::Key_Tab);
    QTest::qWait(20);
    EXPECT_EQ(road_->chooser(), chooser);
    EXPECT_EQ(list->SelectedName(), QStringLiteral("Химия"));

    // Queued before the key press, because the prompt takes its answer from here as soon as the
    // pick is carried out.
    dialogs_.surnames.push_back(QStringLiteral("Иванов"));
    QTest::keyClick(list, Qt::Key_Enter);  // the keypad's Enter
    ASSERT_TRUE(WaitFor([this] { return road_->testWindow() != nullptr; }));
    EXPECT_EQ(road_->session()->result().testName, QStringLiteral("Химия"));
    ASSERT_EQ(dialogs_.prompts.size(), 1u);
    EXPECT_EQ(road_->chooser(), nullptr);
}

// With nothing selected yet, the keys that move through a list go where they
// say; End once went to the first entry.
TEST_F(WindowsTest, ListKeysFromNoSelectionGoWhereTheySay)
{
    // Each row pairs a key with the entry it must select among three. Up has nothing above to go
    // to and so lands on the first entry, like Home.
    const struct {
        Qt::Key key;
        const char* selected;
    } cases[] = {
        {Qt::Key_End, "Химия"},       {Qt::Key_Home, "Биология"}, {Qt::Key_PageDown, "Химия"},
        {Qt::Key_PageUp, "Биология"}, {Qt::Key_Down, "Биология"}, {Qt::Key_Up, "Биология"},
    };
    for (const auto& c : cases) {
        // A new list for each key, since the selection left by one case would spoil the starting
        // point of the next.
        FileList list(nullptr);
        list.SetNames(
            {QStringLiteral("Биология"), QStringLiteral("Физика"), QStringLiteral("Химия")});
        list.resize(300, 200);
        list.show();
        // Focus and key presses count on a window that is really shown, so the exposure is awaited
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        list.setFocus();
        ASSERT_EQ(list.SelectedName(), QString());
        QTest::keyClick(&list, c.key);
        EXPECT_EQ(list.SelectedName(), QString::fromUtf8(c.selected)) << "key " << c.key;
    }
}

// A folder with no tests says so, names the folder, and lets the pupil leave
// by the window manager's close or the button; a list with tests does not.
TEST_F(WindowsTest, EmptyFolderSaysSoAndLetsThePupilLeave)
{
    // Built with the platform's own separators, as the note must show the path the way the pupil's
    // system writes it.
    const QString saying = QStringLiteral("В папке «%1» нет тестов.")
                               .arg(QDir::toNativeSeparators(QDir::currentPath()));
    WriteFile(QStringLiteral("Itog.mp3"), "");  // no test, only the log
    // Each way of leaving gets a chooser of its own, because using one ends that chooser.
    const std::function<void(velumar::TestChooser*)> leaves[] = {
        [](velumar::TestChooser* chooser) {
            // sendEvent delivers at once and leaves the event with the caller, so its accepted
            // flag can be read afterwards to see whether the window agreed to close.
            QCloseEvent request;  // what Alt+F4 sends
            QApplication::sendEvent(chooser, &request);
            EXPECT_TRUE(request.isAccepted());
        },
        [](velumar::TestChooser* chooser) {
            auto* exit = Find<QPushButton>(chooser, QStringLiteral("exitButton"));
            ASSERT_NE(exit, nullptr);
            EXPECT_EQ(exit->text(), QStringLiteral("Выход"));
            QTest::mouseClick(exit, Qt::LeftButton);
        },
    };
    int expectedExits = 0;
    for (const auto& leave : leaves) {
        road_->ShowChooser();
        velumar::TestChooser* chooser = road_->chooser();
        ASSERT_NE(chooser, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
        EXPECT_EQ(ListOf(chooser)->count(), 0);
        auto* note = Find<velumar::toolkit::Label>(chooser, QStringLiteral("noTests"));
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), saying);
        // The note must lie wholly within the area of the empty list, not push it aside.
        EXPECT_TRUE(ListOf(chooser)->geometry().contains(note->geometry()));
        leave(chooser);
        EXPECT_EQ(exits_, ++expectedExits);
        // Objects released with deleteLater go only when this event is handled. Sending it here
        // clears the closed chooser before the next round opens another.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(road_->chooser(), nullptr);
    }

    WriteTest(QStringLiteral("Химия"), Numbered(1));
    road_->ShowChooser();
    velumar::TestChooser* chooser = road_->chooser();
    // With a test in the folder the note and the button are not made at all, rather than merely
    // hidden. close() then returns false because the window refuses the event, and the exit count
    // stays at 2.
    EXPECT_EQ(Find(chooser, QStringLiteral("noTests")), nullptr);
    EXPECT_EQ(Find(chooser, QStringLiteral("exitButton")), nullptr);
    EXPECT_FALSE(chooser->close());
    EXPECT_EQ(exits_, expectedExits);
}

// A file can be listed and still turn out unreadable when opened. The pupil must then see a
// message naming it and get a new list, with no surname asked, no session left over and no log
// created.
TEST_F(WindowsTest, BrokenTestReturnsToAFreshList)
{
    WriteFile(QStringLiteral("Обрывок"), "1\r\n2\r\n3\r\n4\r\n5\r\n");
    WriteTest(QStringLiteral("Целый"), Numbered(2));
    road_->ShowChooser();
    // QPointer turns null when the window is deleted, which lets the test wait for the old list to
    // go without touching a dead pointer.
    QPointer<velumar::TestChooser> first = road_->chooser();
    // Row 0 is "Обрывок", which sorts before "Целый".
    ListOf(first)->setCurrentRow(0);
    QTest::keyClick(ListOf(first), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([this] { return !dialogs_.messages.empty(); }));

    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].title, QStringLiteral("Велумар"));
    EXPECT_TRUE(dialogs_.messages[0].text.contains(QStringLiteral("«Обрывок»")))
        << dialogs_.messages[0].text.toStdString();
    EXPECT_TRUE(dialogs_.prompts.empty());
    EXPECT_EQ(road_->testWindow(), nullptr);
    EXPECT_EQ(road_->session(), nullptr);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Itog.mp3"))));

    velumar::TestChooser* fresh = road_->chooser();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->isVisible());
    ASSERT_TRUE(WaitFor([&] { return first.isNull(); }));  // the old list is gone
    EXPECT_EQ(Entries(fresh), QStringList({QStringLiteral("Обрывок"), QStringLiteral("Целый")}));
    EXPECT_EQ(ListOf(fresh)->SelectedName(), QString());

    // Going on to a good test from the new list shows that the failure left nothing behind that
    // blocks a normal start.
    StartTest(QStringLiteral("Целый"));
    EXPECT_EQ(road_->session()->result().total, 2);
    EXPECT_TRUE(road_->testWindow()->isVisible());
}

// A session that refuses the first surname it is given, as a class list or
// the service may: everything else is the open mode's own.
class RefusingFirstSurname final : public velumar::PupilSession {
public:
    // Takes over the real session and owns it from here on.
    explicit RefusingFirstSurname(std::unique_ptr<velumar::PupilSession> real)
        : real_(std::move(real))
    {
    }
    QString folder() const override { return real_->folder(); }
    QStringList ListTests() override { return real_->ListTests(); }
    QString Open(const QString& name) override { return real_->Open(name); }
    // A QString in the variant is a refusal to be shown to the pupil; a QuestionView means the
    // test has begun.
    std::variant<velumar::QuestionView, QString> Begin(const QString& surname) override
    {
        // The first call returns before reaching the real session, which therefore knows nothing
        // of the refused surname and can begin normally on the next call.
        if (refused_++ == 0)
            return QStringLiteral("Фамилии «%1» нет в списке класса.").arg(surname);
        return real_->Begin(surname);
    }
    QString notice() const override { return real_->notice(); }
    QString TakeSaveWarning() override { return real_->TakeSaveWarning(); }
    velumar::AnswerOutcome Answer(int index) override { return real_->Answer(index); }
    velumar::TickOutcome Tick() override { return real_->Tick(); }
    int HintsLeft() const override { return real_->HintsLeft(); }
    QString TakeHint() override { return real_->TakeHint(); }
    velumar::Ending ending() const override { return real_->ending(); }
    const velumar::Result& result() const override { return real_->result(); }
    velumar::RecordState WriteRecord() override { return real_->WriteRecord(); }
    QString failure() const override { return real_->failure(); }

private:
    std::unique_ptr<velumar::PupilSession> real_;
    // Counts calls to Begin, not refusals: 0 on the first call, which is refused, then 1 and up,
    // which pass through.
    int refused_ = 0;
};

// A refusal must lead back to the prompt, not to the list or out of the program, and only the
// accepted surname may reach the result and the log.
TEST_F(WindowsTest, ARefusedSurnameIsSaidAndAskedAgain)
{
    WriteTest(QStringLiteral("Природа"), Numbered(2));
    // Installed before StartTest, so that the session used for this test is the wrapped one. The
    // clock and the random source are passed on, which keeps the fixture in control of both.
    road_->SetSessionMaker([](const velumar::Clock& c, velumar::Random& r) {
        return std::make_unique<RefusingFirstSurname>(
            velumar::LocalSession::InFolder(QDir::currentPath(), c, r));
    });
    // Goes in ahead of the surname given to StartTest, so "Иванов" answers the first prompt and
    // "Петров" the second.
    dialogs_.surnames.push_back(QStringLiteral("Иванов"));
    StartTest(QStringLiteral("Природа"), QStringLiteral("Петров"));
    ASSERT_EQ(dialogs_.prompts.size(), 2u);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text, QStringLiteral("Фамилии «Иванов» нет в списке класса."));
    EXPECT_EQ(dialogs_.messages[0].title, QStringLiteral("Внимание!"));
    EXPECT_EQ(road_->session()->result().surname, QStringLiteral("Петров"));
    AnswerToTheEnd();
    ASSERT_TRUE(WaitFor([this] { return !LogBytes().isEmpty(); }));
    QStringDecoder decode("windows-1251");
    // The decoder's result is not a QString yet and has no startsWith, hence the explicit
    // conversion.
    EXPECT_TRUE(QString(decode(LogBytes())).startsWith(QStringLiteral("Петров ")));
}

// Keeps the grade on screen apart from the grade on record: recounting may change the first, but a
// late write must still log the grade held at the finish, and log it once.
TEST_F(WindowsTest, UnloggedResultCanBeWrittenAgainWithTheFinishGrade)
{
    // 60 of 100 asked when the time ran out, 50 right: 3 at the finish, 4 on a recount.
    std::vector<Block> blocks = Numbered(100);
    // One right answer for all blocks, so index 0 is right and index 1 wrong whichever question is
    // on screen.
    for (Block& q : blocks)
        q.right = QStringLiteral("1");
    WriteTest(QStringLiteral("Сотня"), blocks);
    // A folder cannot be opened as a file, so the write fails on any system without touching
    // permissions.
    ASSERT_TRUE(QDir().mkdir(Path(QStringLiteral("Itog.mp3"))));  // a folder in the log's place
    StartTest(QStringLiteral("Сотня"), QStringLiteral("Сидоров"));
    // Clicks 0 to 49 are right and 50 to 58 wrong: 59 answers, with the sixtieth question on
    // screen but unanswered. That one still counts as asked, hence the 60 below.
    for (int i = 0; i < 59; ++i)
        ClickAnswer(i < 50 ? 0 : 1);
    for (int minute = 1; minute <= 30; ++minute) {
        // A tenth of a second past each full minute, so rounding cannot leave a tick just short of
        // it. The last reading gives 30 minutes 0 seconds in the log.
        clock_->mono = 1000 + 60 * minute + 0.1;
        Tick();
    }
    ASSERT_EQ(road_->testWindow(), nullptr);

    velumar::ResultsWindow* results = road_->resultsWindow();
    ASSERT_NE(results, nullptr);
    QWidget* logAgain = Find(results, QStringLiteral("logAgain"));
    QWidget* reason = Find(results, QStringLiteral("notLoggedReason"));
    ASSERT_TRUE(logAgain && reason);
    ASSERT_TRUE(WaitFor([&] { return logAgain->isVisibleTo(results); }));
    EXPECT_TRUE(reason->isVisibleTo(results));
    const QString why = TextOf(results, QStringLiteral("notLoggedReason"));
    EXPECT_TRUE(why.contains(QStringLiteral("папкой"))) << why.toStdString();
    ASSERT_TRUE(WaitFor([this] { return !dialogs_.messages.empty(); }));
    // The box opens with the same reason the window shows and may add to it, so only the beginning
    // is compared.
    EXPECT_TRUE(dialogs_.messages[0].text.startsWith(why));
    EXPECT_EQ(dialogs_.messages[0].title, QStringLiteral("Велумар"));
    EXPECT_EQ(TextOf(results, QStringLiteral("grade")), QStringLiteral("3"));
    EXPECT_EQ(TextOf(results, QStringLiteral("asked")), QStringLiteral("60"));

    QTest::mouseClick(Find(results, QStringLiteral("recount")),
                      Qt::LeftButton);  // raises the grade on screen
    EXPECT_EQ(TextOf(results, QStringLiteral("grade")), QStringLiteral("4"));

    QTest::mouseClick(logAgain, Qt::LeftButton);  // still in the way
    EXPECT_EQ(dialogs_.messages.size(), 2u);
    EXPECT_TRUE(logAgain->isVisibleTo(results));

    // Clears the way for the next attempt. rmdir removes empty folders only, so it also confirms
    // that the failed writes put nothing inside.
    ASSERT_TRUE(QDir().rmdir(Path(QStringLiteral("Itog.mp3"))));
    QTest::mouseClick(logAgain, Qt::LeftButton);
    EXPECT_FALSE(logAgain->isVisibleTo(results));
    EXPECT_EQ(TextOf(results, QStringLiteral("notLoggedReason")),
              QStringLiteral("результат записан"));
    // The log says 3 while the window, checked just below, still says 4.
    EXPECT_EQ(Decoded(LogBytes()), QStringLiteral("Сидоров Оценка 3 Время 30 минут 0 секунд\r\n"));
    EXPECT_EQ(TextOf(results, QStringLiteral("grade")), QStringLiteral("4"));

    // Neither another recount nor another click may add a line; each logged line ends in one '\n',
    // so counting them counts the records.
    QTest::mouseClick(Find(results, QStringLiteral("recount")), Qt::LeftButton);
    QTest::mouseClick(logAgain, Qt::LeftButton);
    EXPECT_EQ(LogBytes().count('\n'), 1);
}

TEST_F(WindowsTest, ResultsShowBeforeTheLogIsWritten)
{
    // The pupil must never wait on a frozen test window while the log is locked.
    WriteTest(QStringLiteral("Порядок"), Numbered(2));
    // Filled in by the writer below through references, so they must live until the wait for the
    // first line is over.
    bool testWindowGone = false, resultsShown = false;
    QStringList written;
    UseWriters([&](const QString& line) {
        // Only the first call looks at the windows, since that is the moment the order matters; a
        // later call cannot overwrite what was seen.
        if (written.isEmpty()) {
            testWindowGone = road_->testWindow() == nullptr;
            resultsShown = road_->resultsWindow() && road_->resultsWindow()->isVisible();
        }
        written << line;
        return velumar::AppendOutcome{};
    });
    StartTest(QStringLiteral("Порядок"), QStringLiteral("Орлова"));
    ClickAnswer(RightIndex());
    ClickAnswer(RightIndex());
    ASSERT_TRUE(WaitFor([&] { return !written.isEmpty(); }));
    EXPECT_TRUE(testWindowGone);
    EXPECT_TRUE(resultsShown);
    // Two right answers of two give 5, and the clock is never moved, so the time is zero.
    // Comparing the whole list also proves that the result was written once.
    EXPECT_EQ(written, QStringList{QStringLiteral("Орлова Оценка 5 Время 0 минут 0 секунд")});
}
