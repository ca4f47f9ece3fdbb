// Which files are tests, and the Russian word forms of the messages.
#include "fakes.h"
#include "russian.h"
#include "testnames.h"

#include <gtest/gtest.h>

using namespace velumar;

namespace {

TEST(TestNames, OnlyNamesWithoutADot)
{
    const std::pair<const char*, bool> cases[] = {
        {"Химия", true},      {"10 класс", true}, {"algebra", true}, {"Itog.mp3", false},
        {"Химия.txt", false}, {".hidden", false}, {"", false},       {"конец.", false},
    };
    for (auto [name, isTest] : cases)
        EXPECT_EQ(IsTestFileName(QString::fromUtf8(name)), isTest) << name;

    fakes::WorkingFolder folder;
    for (const char* name : {"Химия", "Химия.txt", "Itog.mp3", "algebra", "Биология"})
        folder.Write(QString::fromUtf8(name), "x");
    QDir(folder.path()).mkdir(QStringLiteral("Папка"));
    EXPECT_EQ(TestNamesIn(folder.path()),
              QStringList({QStringLiteral("algebra"), QStringLiteral("Биология"),
                           QStringLiteral("Химия")}));
}

TEST(Russian, WordFormsFollowTheCount)
{
    const std::pair<int, const char*> cases[] = {
        {0, "0 строк"},    {1, "1 строка"},   {2, "2 строки"},    {4, "4 строки"},
        {5, "5 строк"},    {11, "11 строк"},  {12, "12 строк"},   {14, "14 строк"},
        {21, "21 строка"}, {22, "22 строки"}, {111, "111 строк"}, {101, "101 строка"},
    };
    for (auto [n, text] : cases) {
        EXPECT_EQ(
            Counted(n, QStringLiteral("строка"), QStringLiteral("строки"), QStringLiteral("строк")),
            QString::fromUtf8(text));
    }
    EXPECT_EQ(Quoted(QStringLiteral("Тест")), QStringLiteral("«Тест»"));
}

}  // namespace
