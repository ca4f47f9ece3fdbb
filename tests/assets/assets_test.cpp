/*
 * Loads the cursor, the SVG pictures and the window icon and checks them by size or by pixel, then
 * reads the sample tests in VELUMAR_SAMPLES_DIR through velumar::ReadTest. QCursor and QPixmap
 * need a running QGuiApplication, so main creates one before it starts the tests. The tests share
 * nothing else and can run in any order.
 */
#include "assets.h"
#include "loader.h"
#include "testnames.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

TEST(Assets, HandCursorPointsWithItsFingertip)
{
    const QCursor hand = velumar::assets::HandCursor();
    EXPECT_EQ(hand.hotSpot(), QPoint(12, 1));
    const QPixmap pixmap = hand.pixmap();
    EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(32, 32));
    const QImage image = pixmap.toImage();
    EXPECT_GT(qAlpha(image.pixel(12, 1)), 0) << "the hot spot must lie on the drawn finger";
    EXPECT_EQ(qAlpha(image.pixel(31, 0)), 0);
}

TEST(Assets, PicturesLoadAndTheHelpPictureMoves)
{
    for (const char* path :
         {velumar::assets::kEmblem, velumar::assets::kHelpAnimation, velumar::assets::kFarewell}) {
        SCOPED_TRACE(path);
        QSvgRenderer svg{QString::fromLatin1(path)};
        EXPECT_TRUE(svg.isValid());
    }
    QSvgRenderer help{QString::fromLatin1(velumar::assets::kHelpAnimation)};
    EXPECT_TRUE(help.animated());
    EXPECT_FALSE(velumar::assets::TestWindowIcon().isNull());
    // An icon that lists no fixed sizes can still draw 32 x 32 on request, so either answer
    // counts.
    EXPECT_TRUE(velumar::assets::TestWindowIcon().availableSizes().contains(QSize(32, 32)) ||
                !velumar::assets::TestWindowIcon().pixmap(32, 32).isNull());
}

TEST(Assets, FarewellFaceLiesUnderTheExitSpot)
{
    // The exit spot is 25 x 29 px at (208, 144) of the 470 x 414 picture, on black.
    QSvgRenderer svg{QString::fromLatin1(velumar::assets::kFarewell)};
    QImage image(470, 414, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    svg.render(&p);
    p.end();
    int lit = 0;
    // Covers x 208 to 232 and y 144 to 172, 725 pixels in all; 725 / 3 is 241, so at least 242
    // must be brighter than grey 60.
    for (int y = 144; y < 173; ++y)
        for (int x = 208; x < 233; ++x)
            lit += qGray(image.pixel(x, y)) > 60;
    EXPECT_GT(lit, 25 * 29 / 3) << "the spot must show the face, not the black ground";
    EXPECT_EQ(image.pixel(2, 410), qRgb(0, 0, 0)) << "the ground is black";
}

TEST(Samples, EveryShippedTestLoadsWithThirtyQuestionsOrMore)
{
    const QDir samples(QStringLiteral(VELUMAR_SAMPLES_DIR));
    const QStringList names = samples.entryList(QDir::Files);
    int tests = 0;
    for (const QString& name : names) {
        if (!velumar::IsTestFileName(name))
            continue;
        SCOPED_TRACE(name.toStdString());
        ++tests;
        velumar::Test test;
        velumar::TextEncoding used{};
        QFile f(samples.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(velumar::ReadTest(f, name, &test, &used));
        EXPECT_EQ(used, velumar::TextEncoding::Windows1251);
        EXPECT_GE(test.questions.size(), 30u);
        for (const velumar::Question& q : test.questions)
            EXPECT_TRUE(q.rightAnswer >= 1 && q.rightAnswer <= 4) << q.text.toStdString();
    }
    // entryList() gives an empty list for a missing folder, and the loop would then check nothing
    // and pass; this count prevents that.
    EXPECT_GE(tests, 2);
}

}  // namespace

int main(int argc, char** argv)
{
    // QGuiApplication picks its platform plugin while it is constructed, so this must come first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
