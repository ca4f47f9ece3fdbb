// Windows on small and high-DPI screens: a window that would not fit shrinks
// as a whole, keeping its proportions, and its pictures stay sharp.
#include "support.h"

#include "aboutwindow.h"
#include "helpwindow.h"
#include "hintdialog.h"
#include "resultswindow.h"
#include "teachermemo.h"
#include "testwindow.h"

#include "assets.h"
#include "toolkit/label.h"
#include "toolkit/screenfit.h"
#include "toolkit/twips.h"
#include "toolkit/window.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScreen>
#include <QSvgWidget>
#include <QTest>

#include <cmath>

namespace {

using velumar::toolkit::FitScale;
using velumar::toolkit::kTitledFrame;
using velumar::toolkit::Scaled;

bool FitsIn(QSize size, QMargins frame, QSize available)
{
    const QSize outer = size.grownBy(frame);
    return outer.width() <= available.width() && outer.height() <= available.height();
}

}  // namespace

TEST(ScreenFit, WindowsShrinkJustEnoughToFitEveryScreenAndScale)
{
    // The test window with its menu bar, the results window, the small ones.
    const QSize windows[] = {{848, 689}, {689, 454}, {413, 291}, {259, 126}};
    const QSize screens[] = {{1024, 768}, {1280, 1024}, {1920, 1080}};
    const double scales[] = {1.0, 1.25, 1.5, 2.0};
    const int panel = 32;  // a desktop's task bar
    for (QSize screen : screens) {
        for (double scale : scales) {
            const QSize available(int(screen.width() / scale),
                                  int(screen.height() / scale) - panel);
            for (QSize window : windows) {
                SCOPED_TRACE(testing::Message()
                             << screen.width() << "x" << screen.height() << " at " << scale * 100
                             << "%, window " << window.width() << "x" << window.height());
                const double s = FitScale(window, kTitledFrame, available);
                const QSize shrunk = Scaled(QRect(QPoint(), window), s).size();
                EXPECT_LE(s, 1.0);
                EXPECT_TRUE(FitsIn(shrunk, kTitledFrame, available));
                if (FitsIn(window, kTitledFrame, available)) {
                    EXPECT_EQ(s, 1.0);
                } else {
                    // Tight in one direction: no smaller than it must be.
                    const QSize outer = shrunk.grownBy(kTitledFrame);
                    EXPECT_TRUE(outer.width() >= available.width() - 1 ||
                                outer.height() >= available.height() - 1);
                }
                // Proportions kept to a pixel.
                EXPECT_NEAR(double(shrunk.width()) / shrunk.height(),
                            double(window.width()) / window.height(), 2.0 / shrunk.height());
            }
        }
    }
    // The screens of the classroom: the test window fits at 100 % even on
    // 1024 x 768, and shrinks at 150 % on 1280 x 1024.
    EXPECT_EQ(FitScale({848, 689}, kTitledFrame, {1024, 768 - panel}), 1.0);
    EXPECT_LT(FitScale({848, 689}, kTitledFrame, {853, 682 - panel}), 1.0);
    // Neighbouring controls stay neighbours: edges are scaled, not sizes.
    EXPECT_EQ(Scaled(QRect(0, 0, 3, 3), 0.5).right() + 1, Scaled(QRect(3, 0, 3, 3), 0.5).left());
}

// Run on each screen and scale by its own entry in the test list (see the
// CMake file); VELUMAR_SCREEN names the screen it was meant for.
TEST_F(WindowsTest, EveryWindowFitsTheScreenAtItsScale)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpr = screen->devicePixelRatio();
    const QRect available = screen->availableGeometry();
    const QString meant = qEnvironmentVariable("VELUMAR_SCREEN");
    if (!meant.isEmpty()) {
        // "WIDTHxHEIGHT@SCALE"; logical pixels round, so a device pixel may differ.
        const QStringList parts = meant.split(QRegularExpression(QStringLiteral("[x@]")));
        ASSERT_EQ(parts.size(), 3);
        EXPECT_DOUBLE_EQ(dpr, parts[2].toDouble());
        EXPECT_NEAR(screen->geometry().width() * dpr, parts[0].toDouble(), 1.0);
        EXPECT_NEAR(screen->geometry().height() * dpr, parts[1].toDouble(), 1.0);
    }
    std::cout << "screen " << available.width() << "x" << available.height() << " at " << dpr
              << "\n";

    WriteTest(QStringLiteral("Экран"), Numbered(30));
    StartTest(QStringLiteral("Экран"));
    velumar::TestWindow* test = road_->testWindow();
    for (const char* item : {"aboutItem", "helpItem", "hintItem", "memoItem"})
        Find<QAction>(test, QString::fromLatin1(item))->trigger();

    using velumar::toolkit::Label;
    using velumar::toolkit::Window;
    const auto check = [&](Window* window, std::vector<std::pair<const char*, QRect>> controls,
                           std::vector<std::pair<const char*, double>> points) {
        ASSERT_NE(window, nullptr);
        SCOPED_TRACE(window->objectName().toStdString());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QMargins frame =
            window->windowFlags() & Qt::FramelessWindowHint ? QMargins() : kTitledFrame;
        const double s = window->Scale();
        EXPECT_TRUE(FitsIn(window->size(), frame, available.size())) << s;
        EXPECT_TRUE(available.contains(window->geometry())) << s;
        const QSize natural = velumar::toolkit::TwipsSize(window->Frame().clientTwips.width(),
                                                          window->Frame().clientTwips.height());
        if (FitsIn(natural, frame, available.size()) && window != test) {
            EXPECT_EQ(s, 1.0);
        }
        for (const auto& [name, twips] : controls) {
            SCOPED_TRACE(name);
            const QWidget* control = Find(window, QString::fromLatin1(name));
            ASSERT_NE(control, nullptr);
            const QRectF meantAt(twips.x() * s / 15, twips.y() * s / 15, twips.width() * s / 15,
                                 twips.height() * s / 15);
            const QRect at = control->geometry();
            EXPECT_LE(std::abs(at.x() - meantAt.x()), 1.0);
            EXPECT_LE(std::abs(at.y() - meantAt.y()), 1.0);
            EXPECT_LE(std::abs(at.width() - meantAt.width()), 1.5);
            EXPECT_LE(std::abs(at.height() - meantAt.height()), 1.5);
        }
        for (const auto& [name, pt] : points) {
            const auto* label = Find<Label>(window, QString::fromLatin1(name));
            ASSERT_NE(label, nullptr) << name;
            EXPECT_NEAR(label->BaseFont().pointSizeF(), pt * s, 0.01) << name;
            EXPECT_LE(label->font().pointSizeF(), label->BaseFont().pointSizeF()) << name;
        }
    };
    check(test,
          {{"question", {120, 120, 12375, 2655}},
           {"answerFrame", {480, 3000, 11895, 6375}},
           {"answerBar3", {240, 3480, 11415, 615}},
           {"answer3", {360, 3600, 11055, 375}},
           {"clock", {9180, 0, 795, 360}},
           {"rightBar", {480, 5760, 11055, 255}}},
          {{"question", 18}, {"answer0", 13.5}, {"position", 12}, {"clock", 9.75}});
    // The whole test window is on the screen, its menu bar included.
    const auto* client = Find(test, QStringLiteral("client"));
    EXPECT_EQ(client->geometry().bottom(), test->height() - 1);
    EXPECT_NEAR(client->width(), 848 * test->Scale(), 1.0);
    // The menu keeps the desktop's size, as a title bar does: its one entry
    // shows, not folded away behind the overflow arrow.
    auto* menuBar = Find<QMenuBar>(test, QStringLiteral("menuBar"));
    ASSERT_NE(menuBar, nullptr);
    EXPECT_EQ(client->y(), menuBar->height());
    EXPECT_GE(menuBar->height(), menuBar->sizeHint().height());
    QAction* help = Find<QMenu>(test, QStringLiteral("helpMenu"))->menuAction();
    EXPECT_TRUE(menuBar->rect().contains(menuBar->actionGeometry(help)));
    for (const QWidget* extension : menuBar->findChildren<QWidget*>()) {
        EXPECT_FALSE(extension->isVisible()) << extension->objectName().toStdString();
    }
    check(road_->aboutWindow(), {{"emblem", {0, 0, 1845, 1770}}}, {{"purpose", 9.75}});
    check(road_->helpWindow(), {{"closeButton", {3600, 3240, 1695, 615}}}, {{"howTo", 12}});
    check(road_->hintDialog(), {{"noButton", {2520, 1080, 975, 495}}}, {{"message", 12}});
    check(road_->teacherMemo(), {{"memo", {120, 120, 3495, 1575}}}, {});

    AnswerToTheEnd(30);
    velumar::ResultsWindow* results = road_->resultsWindow();
    check(results,
          {{"farewell", {120, 240, 7050, 6210}},
           {"exitSpot", {3240, 2400, 375, 435}},
           {"recount", {4080, 6480, 6255, 375}}},
          {{"surname", 18}, {"grade", 18}, {"recount", 9.75}});

    // Pictures are drawn for the screen's pixels, not blown up from smaller ones.
    auto* farewell = Find<QSvgWidget>(results, QStringLiteral("farewell"));
    const QPixmap drawn = farewell->grab();
    EXPECT_EQ(drawn.devicePixelRatio(), dpr);
    EXPECT_NEAR(drawn.width(), farewell->width() * dpr, 1.0);
    const QPixmap cursor = velumar::assets::HandCursor().pixmap();
    EXPECT_EQ(cursor.devicePixelRatio(), dpr);
    EXPECT_EQ(cursor.width(), int(std::ceil(32 * dpr)));
}
