// The same road in the guarded mode: the list, the questions, the figures
// and the log come from the exam service (started here in the foreground on
// the test's folder), and the windows show what they show in the open mode.
#include "support.h"

#include "guardmode.h"
#include "localsession.h"
#include "serviceprocess.h"

#include "resultswindow.h"
#include "testchooser.h"
#include "testwindow.h"

#include "toolkit/filelist.h"
#include "toolkit/progressbar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringDecoder>
#include <QTest>

#include <cstdlib>
#include <optional>

#include <unistd.h>

namespace {

// The service serving the working folder: as a throwaway account of its own
// when the tests run as root, which then gets the folder.
class ServedHere {
public:
    // Chooses the account first: the service account when run as root, otherwise the caller's own
    // ids. As root the working folder and the scratch folder are handed to that account before the
    // process starts, since it could not count on using them otherwise.
    ServedHere()
        : service_(::geteuid() == 0 ? guardtest::ServiceSite::kServiceAccount
                                    : guardtest::Ids{::getuid(), ::getgid()}),
          socket_(scratch_.path() + "/socket")
    {
        const std::string folder = QDir::currentPath().toStdString();
        if (::geteuid() == 0) {
            const std::string owner =
                std::to_string(service_.uid) + ":" + std::to_string(service_.gid);
            const std::string give =
                "chown -R " + owner + " '" + folder + "' '" + scratch_.path() + "'";
            // A constructor cannot use gtest's fatal assertions, and without the folder the
            // service tests mean nothing, so a failed chown stops the whole run.
            if (std::system(give.c_str()) != 0)
                std::abort();
        }
        process_ = std::make_unique<guardtest::ServiceProcess>(
            VELUMAR_GUARD_PROGRAM, socket_, folder,
            ::geteuid() == 0 ? std::optional<guardtest::Ids>(service_) : std::nullopt);
    }
    // Can be called again for a new set of windows while the same service keeps running, which the
    // test of the continued test relies on. The uid passed is the one the service was started
    // under.
    velumar::GuardLaunch Connect() const
    {
        return velumar::ConnectGuard(QString::fromStdString(socket_), service_.uid);
    }

private:
    // The order of the members matters: socket_ is built from the path of scratch_, so that comes
    // first. Destruction runs backwards, so process_ goes before the folder that holds its socket.
    guardtest::ScratchFolder scratch_;
    guardtest::Ids service_;
    std::string socket_;
    std::unique_ptr<guardtest::ServiceProcess> process_;
};

// The answer index that is right for the question on the test window,
// found from the question text: the guarded session knows no file indexes.
int RightIndexOnScreen(const velumar::TestWindow* window)
{
    const QString text = TextOf(window, QStringLiteral("question"));
    // Takes the second word as the number. Right answers go round the four places in turn:
    // question 1 gives index 0, question 4 gives 3, question 5 gives 0 again and question 7 gives
    // 2.
    const int k = text.section(u' ', 1, 1).toInt();  // "Вопрос k"
    return (k - 1) % 4;
}

TEST_F(WindowsTest, GuardedRoadShowsTheHelpersTestAndLogsThroughIt)
{
    WriteTest(QStringLiteral("Алгебра"), Numbered(30));
    WriteTest(QStringLiteral("Геометрия"), Numbered(2));
    const ServedHere service;
    road_->UseSession(velumar::GuardedSession(service.Connect()));
    road_->ShowChooser();
    auto* list = Find<velumar::toolkit::FileList>(road_->chooser(), QStringLiteral("testList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Алгебра"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Геометрия"));

    StartTest(QStringLiteral("Алгебра"), QStringLiteral("Сидорова"));
    ASSERT_TRUE(dialogs_.messages.empty());
    for (int i = 0; i < 30 && road_->testWindow(); ++i) {
        velumar::TestWindow* window = road_->testWindow();
        EXPECT_EQ(TextOf(window, QStringLiteral("answer0")).left(6), QStringLiteral("Ответ "));
        ClickAnswer(i < 27 ? RightIndexOnScreen(window) : (RightIndexOnScreen(window) + 1) % 4);
    }
    ASSERT_EQ(road_->testWindow(), nullptr);
    velumar::ResultsWindow* results = road_->resultsWindow();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(TextOf(results, QStringLiteral("surname")), QStringLiteral("Сидорова"));
    EXPECT_EQ(TextOf(results, QStringLiteral("grade")), QStringLiteral("5"));
    EXPECT_EQ(TextOf(results, QStringLiteral("total")), QStringLiteral("30"));
    EXPECT_EQ(TextOf(results, QStringLiteral("asked")), QStringLiteral("30"));
    EXPECT_EQ(TextOf(results, QStringLiteral("right")), QStringLiteral("27"));
    EXPECT_EQ(TextOf(results, QStringLiteral("hintsLeft")), QStringLiteral("4"));
    const velumar::Result& r = road_->session()->result();
    QStringDecoder decode("windows-1251");
    EXPECT_EQ(QString(decode(LogBytes())),
              QStringLiteral("Сидорова Оценка 5 Время %1 минут %2 секунд\r\n")
                  .arg(r.minutes)
                  .arg(r.seconds));
    EXPECT_TRUE(dialogs_.messages.empty());
}

// The program goes mid-test and starts again, in either mode: the test goes
// on at the question after the last answer, with its figures, and is
// finished once.
class EitherMode : public WindowsTest, public ::testing::WithParamInterface<bool> {
protected:
    bool guarded() const { return GetParam(); }
    // A fresh road of the mode; in the guarded mode, a new connection.
    void Road(const ServedHere* service)
    {
        road_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        road_ = std::make_unique<velumar::PupilWindows>(std::make_unique<fakes::FakeClock>());
        road_->SetDialogs(&dialogs_);
        road_->SetExit([this] { ++exits_; });
        if (service) {
            road_->UseSession(velumar::GuardedSession(service->Connect()));
        } else {
            road_->SetSessionMaker([](const velumar::Clock& c, velumar::Random& r) {
                return velumar::LocalSession::InFolder(QDir::currentPath(), c, r);
            });
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, EitherMode, ::testing::Values(false, true),
                         [](const auto& mode) { return mode.param ? "Guarded" : "Open"; });

TEST_P(EitherMode, ARestartedProgramContinuesTheTest)
{
    WriteTest(QStringLiteral("Алгебра"), Numbered(30));
    std::optional<ServedHere> service;
    if (guarded())
        service.emplace();
    Road(service ? &*service : nullptr);
    StartTest(QStringLiteral("Алгебра"), QStringLiteral("Сидорова"));
    for (int i = 0; i < 3; ++i) {
        velumar::TestWindow* window = road_->testWindow();
        ASSERT_NE(window, nullptr);
        ClickAnswer(i != 1 ? RightIndexOnScreen(window) : (RightIndexOnScreen(window) + 1) % 4);
    }
    ASSERT_TRUE(dialogs_.messages.empty());

    Road(service ? &*service : nullptr);
    StartTest(QStringLiteral("Алгебра"), QStringLiteral("Сидорова"));
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text.toStdString(),
              "Найден незаконченный тест «Алгебра»; продолжаем с вопроса № 4.");
    EXPECT_EQ(dialogs_.messages[0].title, QStringLiteral("Велумар"));
    velumar::TestWindow* window = road_->testWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Find<velumar::toolkit::ProgressBar>(window, QStringLiteral("positionBar"))->Value(),
              4.0f);
    EXPECT_EQ(Find<velumar::toolkit::ProgressBar>(window, QStringLiteral("rightBar"))->Value(),
              2.0f);
    EXPECT_EQ(road_->session()->HintsLeft(), 4);
    for (int i = 0; i < 30 && road_->testWindow(); ++i)
        ClickAnswer(RightIndexOnScreen(road_->testWindow()));
    ASSERT_NE(road_->resultsWindow(), nullptr);
    EXPECT_EQ(TextOf(road_->resultsWindow(), QStringLiteral("right")), QStringLiteral("29"));
    EXPECT_EQ(dialogs_.messages.size(), 1u);
    ASSERT_TRUE(WaitFor([this] { return !LogBytes().isEmpty(); }));
    EXPECT_EQ(LogBytes().count('\n'), 1) << "one line for the one test";
}

// A class folder that will not keep the test: the pupil is told once, in
// either mode, and answers on.
TEST_P(EitherMode, ATestThatIsNotSavedIsSaidOnce)
{
    WriteTest(QStringLiteral("Алгебра"), Numbered(30));
    // Where the saved tests go, a file: no state can be written there.
    QFile blocker(QDir::current().filePath(QStringLiteral(".velumar-unfinished")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    std::optional<ServedHere> service;
    if (guarded())
        service.emplace();
    Road(service ? &*service : nullptr);
    StartTest(QStringLiteral("Алгебра"), QStringLiteral("Сидорова"));
    ASSERT_TRUE(WaitFor([this] { return !dialogs_.messages.empty(); }));
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_TRUE(dialogs_.messages[0].text.startsWith(QStringLiteral("Ход теста не сохранён: ")))
        << dialogs_.messages[0].text.toStdString();
    EXPECT_TRUE(dialogs_.messages[0].text.endsWith(
        QStringLiteral("Тест идёт дальше, но если программа закроется, его придётся начать "
                       "заново.")));
    EXPECT_EQ(dialogs_.messages[0].title, QStringLiteral("Велумар"));
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(road_->testWindow(), nullptr);
        ClickAnswer(RightIndexOnScreen(road_->testWindow()));
    }
    // A second of the window's ticks: nothing more is said.
    WaitFor([] { return false; }, 1000);
    EXPECT_EQ(dialogs_.messages.size(), 1u);
    ASSERT_NE(road_->testWindow(), nullptr);
    EXPECT_EQ(Find<velumar::toolkit::ProgressBar>(road_->testWindow(), QStringLiteral("rightBar"))
                  ->Value(),
              3.0f);
}

TEST_F(WindowsTest, GuardedRoadWithoutItsHelperSaysSoAndEnds)
{
    road_->UseSession(velumar::GuardedSession(
        velumar::ConnectGuard(QStringLiteral("/nonexistent/velumar-guard.socket"), 0)));
    road_->ShowChooser();
    EXPECT_EQ(road_->chooser(), nullptr);
    ASSERT_TRUE(WaitFor([this] { return exits_ == 1; }));
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_TRUE(
        dialogs_.messages[0].text.startsWith(QStringLiteral("Служба, которая проводит тест,")));
}

}  // namespace
