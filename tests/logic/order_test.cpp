// The asking order, the generator behind it, the hint allowance and the
// surname check.
#include "fakes.h"
#include "random.h"
#include "surname.h"
#include "testsession.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

using namespace velumar;
using fakes::ScriptedRandom;

namespace {

// A draw times the count, rounded down, is the candidate, and one already taken is thrown away. In
// the first row 0.2 * 3 = 0.6 gives 0 again, so five draws yield three questions. The number of
// draws is checked too, since an extra one would shift what later users of the generator get.
TEST(Order, RejectionDrawIsExact)
{
    // The first value is the edge under test; the seeded draws after it let the other 99 questions
    // be found.
    std::vector<float> hundred = {0.99999994f};
    StdRandom seeded;
    seeded.Seed(1.0);
    for (int i = 0; i < 5000; ++i)
        hundred.push_back(seeded.Next());
    const struct {
        const char* name;
        int count;
        std::vector<float> draws;
        std::vector<int> order;
        size_t used;
    } cases[] = {
        // Candidates 0, 0 (rejected), 2, 2 (rejected), 1.
        {"rejections", 3, {0.0f, 0.2f, 0.9f, 0.7f, 0.5f}, {0, 2, 1}, 5},
        {"one question, one draw", 1, {0.73f}, {0}, 1},
        // The largest float below 1 names the last question, never one past it.
        {"just below one", 3, {0.99999994f, 0.0f, 0.5f}, {2, 0, 1}, 3},
        {"just below one of 100", 100, hundred, {99}, 0},
        // A stuck generator ends in file order instead of drawing for ever.
        {"stuck", 4, {0.5f}, {2, 0, 1, 3}, 400'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRandom r;
        r.values = c.draws;
        const std::vector<int> order = DrawOrder(c.count, r);
        ASSERT_EQ(order.size(), static_cast<size_t>(c.count));
        // `order` may be only a prefix: for 100 questions just the first place is foreseeable.
        for (size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(order[i], c.order[i]) << i;
        // Zero means the number of draws is not checked, as it depends on the seeded values.
        if (c.used > 0) {
            EXPECT_EQ(r.next, c.used);
        }
    }
}

// Equal seeds must repeat an order exactly. n distinct values with smallest 0 and largest n - 1
// can only be the numbers 0 to n - 1, each once.
TEST(Order, SameSeedSameOrderAndAlwaysAPermutation)
{
    for (int n : {2, 7, 30, 100}) {
        SCOPED_TRACE(n);
        StdRandom ra, rb, rc;
        ra.Seed(43210.125);
        rb.Seed(43210.125);
        rc.Seed(43210.375);
        const std::vector<int> a = DrawOrder(n, ra), b = DrawOrder(n, rb), c = DrawOrder(n, rc);
        EXPECT_EQ(a, b);
        const std::set<int> seen(a.begin(), a.end());
        EXPECT_EQ(seen.size(), size_t(n));
        EXPECT_EQ(*seen.begin(), 0);
        EXPECT_EQ(*seen.rbegin(), n - 1);
        // Short tests have few orders, two of them for n = 2, so different seeds may well agree
        // there.
        if (n >= 30) {
            EXPECT_NE(a, c);
        }
    }
}

// The top 24 bits count steps of 1 / 16777216, and the low eight are dropped. Converting all 32
// bits to float would round 0xFFFFFFFF up to exactly 1.
TEST(Random, BitsScaleToEveryFloatStepBelowOne)
{
    const std::pair<uint32_t, float> cases[] = {
        {0u, 0.0f},
        {0xFFu, 0.0f},                 // below the first step
        {0x100u, 1.0f / 16777216.0f},  // the first step
        {0x80000000u, 0.5f},
        {0xFFFFFF00u, 1.0f - 1.0f / 16777216.0f},
        {0xFFFFFFFFu, 1.0f - 1.0f / 16777216.0f},  // the largest: just below 1
    };
    for (auto [bits, unit] : cases)
        EXPECT_EQ(UnitFromBits(bits), unit) << std::hex << bits;
}

TEST(Random, NeverReachesOne)
{
    StdRandom r;
    r.Seed(0.0);
    float highest = 0;
    for (int i = 0; i < 2'000'000; ++i)
        highest = std::max(highest, r.Next());
    EXPECT_LT(highest, 1.0f);
    // Guards the check above: a generator stuck at low values would stay below one as well.
    EXPECT_GT(highest, 0.999f);
}

// Six questions give 0.9 and so no hint, seven give 1.05 and so one; 40 and 100 land on whole
// numbers and must not lose one.
TEST(Hints, FifteenPercentRoundedDown)
{
    const std::pair<int, int> cases[] = {{1, 0},  {6, 0},   {7, 1},   {30, 4},
                                         {40, 6}, {99, 14}, {100, 15}};
    for (auto [questions, hints] : cases)
        EXPECT_EQ(InitialHints(questions), hints) << questions;
}

// Plays the entry dialog: each typed text is tried until one is accepted. An empty string from
// SurnameRefusal means acceptance, otherwise it is the message to show. Blanks alone pass, but a
// tab, a line break or a character outside Windows-1251 does not, as the surname becomes part of
// one log line.
TEST(Surname, RefusedUntilSomethingLoggableIsTyped)
{
    const struct {
        const char* name;
        std::deque<QString> typed;
        QString accepted;
        int refusals;
    } cases[] = {
        {"typed at once", {QStringLiteral("Петров")}, QStringLiteral("Петров"), 0},
        {"blanks only are a surname", {QStringLiteral("   ")}, QStringLiteral("   "), 0},
        {"empty and cancel come back",
         {QString(), QStringLiteral(""), QStringLiteral("Ли")},
         QStringLiteral("Ли"),
         2},
        {"not in the log's code page",
         {QStringLiteral("Wang 王"), QStringLiteral("Ван")},
         QStringLiteral("Ван"),
         1},
        {"line break would split the line",
         {QStringLiteral("Иванов\r\nX"), QStringLiteral("Иванов")},
         QStringLiteral("Иванов"),
         1},
        {"tab", {QStringLiteral("А\tБ"), QStringLiteral("А Б")}, QStringLiteral("А Б"), 1},
        {"Latin and Ё", {QStringLiteral("Smith-Ёлкин")}, QStringLiteral("Smith-Ёлкин"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int refusals = 0;
        QString accepted;
        for (const QString& typed : c.typed) {
            if (SurnameRefusal(typed).isEmpty()) {
                accepted = typed;
                break;
            }
            ++refusals;
        }
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(refusals, c.refusals);
    }
    EXPECT_EQ(SurnameRefusal(QString()), QStringLiteral("Текстовое поле не должно быть пустым"));
}

}  // namespace
