/*
 * Tests the two steps a typed surname goes through. NormalizeSurname brings look-alike spellings
 * to one form and leaves case and ordinary blanks alone. SurnameRefusal then gives the reason a
 * surname cannot be accepted, or an empty string if it can. Both are driven by tables whose rows
 * do not depend on each other.
 */
#include "surname.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace velumar;

namespace {

TEST(SurnamePolicy, NormalisedSoLookAlikesMeetAndTheRestStaysAsTyped)
{
    const struct {
        const char* name;
        QString typed;
        QString expected;
    } cases[] = {
        {"plain", u"Петров"_qs, u"Петров"_qs},
        {"case and blanks kept", u"  петров  Иван "_qs, u"  петров  Иван "_qs},
        {"soft hyphen", u"Пет\u00ADров"_qs, u"Петров"_qs},
        {"no-break space", u"Петров\u00A0Иван"_qs, u"Петров Иван"_qs},
        {"thin and ideographic spaces", u"А\u2009Б\u3000В"_qs, u"А Б В"_qs},
        {"zero-width space, joiners, word joiner, BOM", u"\uFEFFИ\u200Bва\u200Dно\u200Cв\u2060"_qs,
         u"Иванов"_qs},
        {"format character outside the BMP", QStringLiteral("Ли") + QChar(0xDB40) + QChar(0xDC41),
         u"Ли"_qs},
        {"decomposed й and ё composed", u"Кои\u0306кин Фе\u0308доров"_qs, u"Койкин Фёдоров"_qs},
        {"a combining mark with no composed form stays", u"Дюма\u0301"_qs, u"Дюма\u0301"_qs},
        {"tab is not a space separator: left for the check", u"Пет\tров"_qs, u"Пет\tров"_qs},
        {"only invisible characters", u"\u00AD\u200B"_qs, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString once = NormalizeSurname(c.typed);
        EXPECT_EQ(once, c.expected) << once.toStdString();
        // Normalising twice must change nothing, or a surname that has already been normalised
        // would stop matching itself.
        EXPECT_EQ(NormalizeSurname(once), once) << "not stable";
    }
    EXPECT_EQ(NormalizeSurname(u"Пет\u00ADров"_qs), NormalizeSurname(u"Петров"_qs));
}

TEST(SurnamePolicy, RefusalSaysWhy)
{
    // Exactly the longest length accepted; one more letter makes the refusal name both 61 and 60.
    const QString sixty(kMaxSurnameLength, u'я');
    const struct {
        const char* name;
        QString surname;
        QStringList words;
    } cases[] = {
        {"ordinary", u"Петров-Водкин"_qs, {}},
        {"Latin, apostrophe and №", u"O'Нил № 2"_qs, {}},
        {"exactly the cap", sixty, {}},
        {"one past the cap", sixty + u'я', {u"длинная"_qs, u"61"_qs, u"60"_qs}},
        {"cap counted in characters, not UTF-16 units",
         QString(kMaxSurnameLength / 2 + 1, u'я') + QStringLiteral("😀"),
         {u"«😀»"_qs, u"Windows-1251"_qs}},
        {"Polish letter", u"Łukasz"_qs, {u"«Ł»"_qs, u"Windows-1251"_qs}},
        {"invisible character named by its number",
         u"А\u2028Б"_qs,
         {u"U+2028"_qs, u"Windows-1251"_qs}},
        {"tab", u"Пет\tров"_qs, {u"служебный"_qs}},
        {"line break", u"Петров\r\n"_qs, {u"служебный"_qs}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString why = SurnameRefusal(c.surname);
        // A row without words expects the surname to be accepted, so the reason must be empty.
        // Otherwise the reason must contain each listed word; the rest of its wording is free to
        // change.
        EXPECT_EQ(why.isEmpty(), c.words.isEmpty()) << why.toStdString();
        for (const QString& w : c.words)
            EXPECT_TRUE(why.contains(w)) << why.toStdString() << " lacks " << w.toStdString();
    }
}

}  // namespace
