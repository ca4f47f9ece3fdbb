#include "resultlog.h"
#include "fakes.h"

#include <gtest/gtest.h>

using namespace velumar;
using fakes::Cp1251;

namespace {

TEST(ResultLog, LineLayout)
{
    EXPECT_EQ(ResultLine(QStringLiteral("Петров"), QStringLiteral("4"), 12, 5),
              QStringLiteral("Петров Оценка 4 Время 12 минут 5 секунд"));
    EXPECT_EQ(ResultLine(QStringLiteral("  Анна Мария "), QStringLiteral("4"), 0, 0),
              QStringLiteral("  Анна Мария  Оценка 4 Время 0 минут 0 секунд"));
}

TEST(ResultLog, AppendsInOrderCreatingTheFile)
{
    fakes::WorkingFolder folder;
    EXPECT_TRUE(AppendResult(QStringLiteral("Петров Оценка 4 Время 12 минут 5 секунд")).ok());
    EXPECT_TRUE(AppendResult(QStringLiteral("Ёлкина Оценка 5 Время 30 минут 0 секунд")).ok());
    EXPECT_EQ(folder.Read(kLogFileName),
              Cp1251(QStringLiteral("Петров Оценка 4 Время 12 минут 5 секунд\r\n"
                                    "Ёлкина Оценка 5 Время 30 минут 0 секунд\r\n")));
}

TEST(ResultLog, EarlierLinesKeptAndAnUnendedLastLineClosed)
{
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"ended by CR LF", "A\r\n", "A\r\nX\r\n"},
        {"ended by LF", "A\n", "A\nX\r\n"},
        {"teacher's note without line end", "A\r\nnote", "A\r\nnote\r\nX\r\n"},
        {"ends in a lone CR", "A\r", "A\r\r\nX\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::WorkingFolder folder;
        folder.Write(kLogFileName, c.before);
        EXPECT_TRUE(AppendResult(QStringLiteral("X")).ok());
        EXPECT_EQ(folder.Read(kLogFileName), c.after);
    }
}

TEST(ResultLog, ExplicitFolderAndRefusedText)
{
    fakes::WorkingFolder here;
    fakes::WorkingFolder there;  // now current
    EXPECT_TRUE(AppendResult(QStringLiteral("Б"), here.path()).ok());
    EXPECT_EQ(here.Read(kLogFileName), QByteArray("\xC1\r\n"));
    for (const QString& bad : {QStringLiteral("Line\nbreak"), QStringLiteral("Emoji 😀")}) {
        const AppendOutcome o = AppendResult(bad);
        EXPECT_EQ(o.kind, AppendOutcome::Kind::BadText);
        EXPECT_FALSE(o.message.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(there.path() + u'/' + kLogFileName));
}

TEST(ResultLog, NameTakenByAFolder)
{
    fakes::WorkingFolder folder;
    QDir(folder.path()).mkdir(kLogFileName);
    const AppendOutcome o = AppendResult(QStringLiteral("X"));
    EXPECT_EQ(o.kind, AppendOutcome::Kind::NotAFile);
    EXPECT_TRUE(o.message.contains(QStringLiteral("папкой"))) << o.message.toStdString();
}

}  // namespace
