// A test that survives the program: saved as it runs, continued by the same
// pupil after a crash, refused when damaged or outdated, gone once finished.
#include "support.h"

#include "localsession.h"
#include "savedtest.h"
#include "testwindow.h"

#include "toolkit/progressbar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

const QString kTest = QStringLiteral("Природа");

// Plays a crash inside one process: a test runs, Restart swaps the program object for a new one in
// the same folder, and StartTest then meets whatever the old run left on disk. Saved looks at that
// disk state and not at the windows. It loads under kTest, so a test that uses it must write and
// start that one.
class ContinueTest : public WindowsTest {
protected:
    // The program ends without a word, as when killed, and starts again on
    // another PC: a new road with its own clock.
    void Restart(double mono)
    {
        // The old road goes before the new one is made, so the two never work on the same files at
        // once. Until clock_ is set again below, it still points at the old road's clock and must
        // not be used.
        road_.reset();
        // Objects given to deleteLater would otherwise wait for an event loop; delivering the
        // events here destroys the old windows now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto clock = std::make_unique<fakes::FakeClock>();
        clock->mono = mono;
        // The raw pointer is taken before the move, which leaves `clock` empty; the road owns the
        // clock from then on.
        clock_ = clock.get();
        road_ = std::make_unique<velumar::PupilWindows>(std::move(clock));
        road_->SetSessionMaker([](const velumar::Clock& c, velumar::Random& r) {
            return velumar::LocalSession::InFolder(QDir::currentPath(), c, r);
        });
        road_->SetDialogs(&dialogs_);
        road_->SetExit([this] { ++exits_; });
        // Message counts after a restart cover the new run alone.
        dialogs_.messages.clear();
    }
    velumar::SavedTestOrProblem Saved(const QString& surname = QStringLiteral("Петров")) const
    {
        return velumar::AttemptStore(Path(QString())).Load(surname, kTest);
    }
    // Ticks every 250 ms for `seconds`.
    void TickFor(double seconds)
    {
        // The product is cut to whole quarters: 12.5 s gives 50 ticks, 4.75 s gives 19. The loop
        // ends early if the test window goes away.
        for (int i = 0; i < static_cast<int>(seconds * 4) && road_->testWindow(); ++i) {
            clock_->mono += 0.25;
            Tick();
        }
    }
};

TEST_F(ContinueTest, AKilledTestGoesOnAtTheSameQuestionWithTheSameOrderAndTime)
{
    WriteTest(kTest, Numbered(20));
    StartTest(kTest);
    EXPECT_TRUE(dialogs_.messages.empty());
    for (int p = 1; p <= 6; ++p) {
        TickFor(12.5);
        // Questions 3 and 6 get the answer after the right one, wrapping from the last to the
        // first.
        ClickAnswer(p % 3 == 0 ? (RightIndex() + 1) % 4 : RightIndex());  // 4 of 6 right
    }
    // The sixth answer saves at 75 s, so the next save by the clock falls at 80 s and the 81st
    // second is lost with the kill.
    TickFor(6);  // 81 s in all, saved by the clock at 80
    const velumar::SavedTest before = Saved().value;
    ASSERT_EQ(before.position, 7);
    ASSERT_EQ(before.right, 4);

    // The new reading has no relation to the old clock, so the time used can only go on from the
    // saved seconds.
    Restart(17.75);
    StartTest(kTest, QStringLiteral("петров"));  // the same pupil, typed in lower case
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text.toStdString(),
              "Найден незаконченный тест «Природа»; продолжаем с вопроса № 7.");
    EXPECT_EQ(dialogs_.messages[0].title, QStringLiteral("Велумар"));

    velumar::TestWindow* window = road_->testWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Position(), 7);
    // Positions count from 1 and `order` from 0: position 7 is order[6]. Its entries count from 0
    // too, hence the + 1 for the number in the text.
    EXPECT_EQ(OnScreen().text, QStringLiteral("Вопрос %1").arg(before.order[6] + 1));
    EXPECT_EQ(TextOf(window, QStringLiteral("question")), OnScreen().text);
    EXPECT_EQ(Find<velumar::toolkit::ProgressBar>(window, QStringLiteral("positionBar"))->Value(),
              7.0f);
    EXPECT_EQ(Find<velumar::toolkit::ProgressBar>(window, QStringLiteral("rightBar"))->Value(),
              4.0f);
    TickFor(1);
    EXPECT_EQ(TextOf(window, QStringLiteral("position")), QStringLiteral("7"));
    EXPECT_EQ(TextOf(window, QStringLiteral("right")), QStringLiteral("4"));
    EXPECT_EQ(TextOf(window, QStringLiteral("clock")), QStringLiteral("1.21"))
        << "80 s saved, 1 s on";

    // The rest of the order is the saved one.
    for (int p = 7; p <= 20; ++p) {
        ASSERT_EQ(OnScreen().text,
                  QStringLiteral("Вопрос %1").arg(before.order[static_cast<size_t>(p - 1)] + 1));
        // The clock stands still here, so the log below shows the same 81 s; 14 right answers join
        // the 4 saved ones, 18 of 20.
        ClickAnswer(RightIndex());
    }
    ASSERT_EQ(road_->testWindow(), nullptr);
    EXPECT_EQ(Saved().problem.kind, velumar::SavedTestProblem::Kind::Missing)
        << "removed at the finish";
    QStringDecoder decode("windows-1251");
    ASSERT_TRUE(WaitFor([this] { return !LogBytes().isEmpty(); }));
    EXPECT_EQ(QString(decode(LogBytes())),
              QStringLiteral("Петров Оценка 5 Время 1 минут 21 секунд\r\n"))
        << "the spelling the test was begun with";
}

TEST_F(ContinueTest, SavesAtTheStartAfterEachAnswerAndEveryFiveSecondsNotOnEveryTick)
{
    WriteTest(kTest, Numbered(10));
    StartTest(kTest);
    ASSERT_TRUE(Saved().ok()) << "saved before the first answer: a kill gives no new order";
    EXPECT_EQ(Saved().value.position, 1);

    TickFor(3);
    ClickAnswer(0);
    EXPECT_EQ(Saved().value.position, 2);
    EXPECT_EQ(Saved().value.usedSeconds(), 3);
    const QString file = Path(velumar::kUnfinishedFolderName + u'/' +
                              velumar::SavedTestFileName(QStringLiteral("Петров"), kTest));
    // The time of writing also betrays a save that would put the same contents back.
    const QDateTime written = QFileInfo(file).lastModified();
    TickFor(4.75);  // 19 ticks since the answer: none saves
    EXPECT_EQ(Saved().value.usedSeconds(), 3);
    EXPECT_EQ(QFileInfo(file).lastModified(), written);
    TickFor(0.25);  // the 5th second since the last save
    EXPECT_EQ(Saved().value.usedSeconds(), 8);
    TickFor(5);
    EXPECT_EQ(Saved().value.usedSeconds(), 13);
}

TEST_F(ContinueTest, ADamagedOrOutdatedStateIsRefusedAndTheTestStartsAfresh)
{
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"torn by a power cut",
         [this] {
             const QString file = Path(velumar::kUnfinishedFolderName + u'/' +
                                       velumar::SavedTestFileName(QStringLiteral("Петров"), kTest));
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // Keeps the first half of the bytes, so the file exists and opens but ends too early.
             ASSERT_TRUE(f.resize(f.size() / 2));
         },
         "файл сохранённого теста повреждён (файл обрезан)"},
        {"the teacher changed the test since",
         [this] {
             std::vector<Block> changed = Numbered(10);
             // One field of the fourth question differs while the number of questions stays 10, so
             // a count alone would not notice the change.
             changed[3].right = QStringLiteral("1");
             WriteTest(kTest, changed);
         },
         "тест «Природа» изменён после того, как ответы были сохранены"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, because a case may have changed the test itself.
        WriteTest(kTest, Numbered(10));
        Restart(100);
        StartTest(kTest);
        ClickAnswer(0);
        ClickAnswer(1);
        // The state on disk must be past the first question, or position 1 after the restart would
        // prove nothing.
        ASSERT_EQ(Saved().value.position, 3);
        c.spoil();

        Restart(500);
        StartTest(kTest);
        ASSERT_EQ(dialogs_.messages.size(), 1u);
        EXPECT_EQ(dialogs_.messages[0].text.toStdString(),
                  QStringLiteral("Найден незаконченный тест «Природа», но продолжить его нельзя: "
                                 "%1. Тест начнётся заново.")
                      .arg(QString::fromUtf8(c.reason))
                      .toStdString());
        EXPECT_EQ(Position(), 1);
        ASSERT_TRUE(Saved().ok()) << "replaced by the new start";
        EXPECT_EQ(Saved().value.position, 1);
        road_->CloseAll();
    }
}

TEST_F(ContinueTest, AStateThatCannotBeSavedIsToldOnceAndTheTestGoesOn)
{
    WriteTest(kTest, Numbered(5));
    // A plain file already holds the folder's name, so the folder cannot be made and saving has
    // nowhere to go.
    WriteFile(velumar::kUnfinishedFolderName, "a file where the folder should be");
    StartTest(kTest);
    ClickAnswer(0);
    // Passes the five-second mark, so with the start and the two answers there are four occasions
    // to save, yet one message is expected.
    TickFor(6);
    ClickAnswer(0);
    ASSERT_TRUE(WaitFor([this] { return !dialogs_.messages.empty(); }));
    // The condition never holds, so the wait runs its full length and gives a second message time
    // to turn up.
    WaitFor([] { return false; }, 100);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_TRUE(dialogs_.messages[0].text.startsWith(QStringLiteral("Ход теста не сохранён: ")))
        << dialogs_.messages[0].text.toStdString();
    EXPECT_TRUE(dialogs_.messages[0].text.endsWith(QStringLiteral(
        "Тест идёт дальше, но если программа закроется, его придётся начать заново.")));
    EXPECT_EQ(Position(), 3);
    AnswerToTheEnd(10);
    // The result still reaches the log although the progress could not be kept.
    EXPECT_TRUE(WaitFor([this] { return !LogBytes().isEmpty(); }));
}

}  // namespace
