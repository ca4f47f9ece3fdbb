// Which files are tests, and the Russian word forms of the messages.
#include "fakes.h"
#include "russian.h"
#include "testnames.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velumar;

namespace {

// A dot anywhere rules a name out, at the start and at the end too, and so does an empty name.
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
    // The folder's name has no dot and would pass the name check, so its absence from the list
    // shows that entries must also be files.
    QDir(folder.path()).mkdir(QStringLiteral("Папка"));
    EXPECT_EQ(TestNamesIn(folder.path()),
              QStringList({QStringLiteral("Биология"), QStringLiteral("Химия"),
                           QStringLiteral("algebra")}));
}

// Digits compare as whole numbers, so 9 precedes 10 although the character 1 sorts before 9.
// Letter case does not separate names.
TEST(TestNames, RussianOrderWithNumbersByValue)
{
    // Each list is written in a scrambled order and must come back as given.
    const std::vector<std::vector<const char*>> cases = {
        {"Ёжик", "Яблоко"},
        {"Ёж", "Ёлка", "Ель", "Жук"},  // Ё goes with Е
        {"9 класс", "10 класс", "11 класс"},
        {"Химия 2", "Химия 10", "химия 11"},
        {"Алгебра", "биология", "algebra", "Zoology"},  // Russian letters first
        {"Тест", "тест 1", "Тест 2"},
    };
    for (const auto& expected : cases) {
        // A new folder for each list, so the names of an earlier one cannot mix in.
        fakes::WorkingFolder folder;
        QStringList want;
        for (const char* name : expected)
            want << QString::fromUtf8(name);
        // Written last to first, so listing files in order of creation would fail. The signed
        // index lets the loop end below zero.
        for (qsizetype i = want.size() - 1; i >= 0; --i)
            folder.Write(want[i], "x");
        EXPECT_EQ(TestNamesIn(folder.path()), want) << want.join(u',').toStdString();
    }
}

// The last digit picks the form, except that 11 to 14 take the third: 21 gives "строка", but 11
// and 111 give "строк".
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
