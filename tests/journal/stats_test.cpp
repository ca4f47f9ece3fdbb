// Item analysis against figures worked out by hand.
#include "stats.h"
#include "figures.h"
#include "records.h"
#include "tables.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velumar::journal;
using velumar::journal::fixtures::MakeRecord;

namespace {

// Six pupils, four questions; keys: 1 -> 2, 2 -> 1, 3 -> 3, 4 -> 4.
// Right (1) or wrong (0):      Q1 Q2 Q3 Q4  total  percent  grade
//   Аксенов                     1  1  1  0    3      75       4
//   Белова                      1  0  1  0    2      50       3
//   Ветров                      0  0  0  1    1      25       2
//   Гусева                      0  1  0  0    1      25       2
//   Дронов                      0  0  0  0    0       0       2
//   Егорова                     0  0  0  0    0       0       2
// Answers are listed in a shuffled asking order, as pupils meet them.
std::vector<Record> SixPupils()
{
    return {
        MakeRecord(QStringLiteral("Аксенов"),
                   {{3, 3, true}, {1, 2, true}, {4, 1, false}, {2, 1, true}}, 4),
        MakeRecord(QStringLiteral("Белова"),
                   {{1, 2, true}, {2, 3, false}, {3, 3, true}, {4, 1, false}}, 4),
        MakeRecord(QStringLiteral("Ветров"),
                   {{4, 4, true}, {3, 4, false}, {2, 2, false}, {1, 1, false}}, 4),
        MakeRecord(QStringLiteral("Гусева"),
                   {{2, 1, true}, {1, 3, false}, {4, 1, false}, {3, 1, false}}, 4),
        MakeRecord(QStringLiteral("Дронов"),
                   {{1, 4, false}, {4, 2, false}, {3, 2, false}, {2, 4, false}}, 4),
        MakeRecord(QStringLiteral("Егорова"),
                   {{2, 2, false}, {3, 1, false}, {1, 1, false}, {4, 3, false}}, 4),
    };
}

std::vector<const Record*> Pointers(const std::vector<Record>& v)
{
    std::vector<const Record*> out;
    for (const Record& r : v)
        out.push_back(&r);
    return out;
}

TestStats Stats(const std::vector<Record>& v, int minRecords = 5)
{
    return ComputeStats({QStringLiteral("Дроби"), fixtures::kPrintA}, Pointers(v), {minRecords});
}

}  // namespace

TEST(Stats, SixPupilsFourQuestionsMatchTheHandWorkedFigures)
{
    const TestStats st = Stats(SixPupils());
    EXPECT_EQ(st.records, 6);
    EXPECT_FALSE(st.tooFew);
    EXPECT_EQ(st.grades, (std::array<int, 4>{4, 1, 1, 0}));
    // Mean percent (75 + 50 + 25 + 25 + 0 + 0) / 6 = 175 / 6.
    EXPECT_NEAR(st.meanPercent, 175.0 / 6, 1e-9);
    // Sum of squares 9375 - 175^2 / 6 = 4270.83; / (6 - 1) = 854.17; sqrt = 29.2261.
    ASSERT_TRUE(st.sdPercent);
    EXPECT_NEAR(*st.sdPercent, std::sqrt((9375 - 175.0 * 175 / 6) / 5), 1e-9);
    EXPECT_NEAR(*st.sdPercent, 29.2261, 1e-4);

    // KR-20: totals 3 2 1 1 0 0, mean 7/6, variance 15/6 - 49/36 = 41/36;
    // p = 2/6, 2/6, 2/6, 1/6, sum p q = 3 * 2/9 + 5/36 = 29/36;
    // 4/3 * (1 - 29/41) = 16/41 = 0.3902.
    ASSERT_TRUE(st.kr20);
    EXPECT_NEAR(*st.kr20, 16.0 / 41, 1e-9);
    EXPECT_EQ(st.completeRecords, 6);

    ASSERT_EQ(st.items.size(), 4u);
    // Point-biserial of the item (x) with the rest score (y = total - x):
    // Q1 x = 1 1 0 0 0 0, y = 2 1 1 1 0 0: cov 2/9, var x 2/9, var y 17/36 -> 4/sqrt(34).
    // Q2 x = 1 0 0 1 0 0, y = 2 2 1 0 0 0: cov 1/18, var x 2/9, var y 29/36 -> 1/sqrt(58).
    // Q3 as Q1.
    // Q4 x = 0 0 1 0 0 0, y = 3 2 0 1 0 0: cov -1/6, var x 5/36, var y 4/3 -> -sqrt(3/20).
    const double expected[] = {4 / std::sqrt(34.0), 1 / std::sqrt(58.0), 4 / std::sqrt(34.0),
                               -std::sqrt(3.0 / 20)};
    const double facility[] = {2.0 / 6, 2.0 / 6, 2.0 / 6, 1.0 / 6};
    // Q2's 0.13 is below 0.2, but six pupils cannot tell that from chance. Q4's
    // key draws the weak, and answer 1 the three strongest: rest scores
    // y = 1, 2/3, 0, 1/3, 0, 0 against "chose 1" = 1 1 0 1 0 0 correlate at
    // (1/6) / sqrt(1/4 * 8/54) = 0.866, far beyond chance at six pupils.
    const unsigned flags[] = {0, 0, 0, TooHard | KeyInDoubt};
    const std::array<int, 4> chosen[] = {{2, 2, 1, 1}, {2, 2, 1, 1}, {2, 1, 2, 1}, {3, 1, 1, 1}};
    for (int q = 0; q < 4; ++q) {
        const ItemStats& it = st.items[q];
        SCOPED_TRACE(q + 1);
        EXPECT_EQ(it.position, q + 1);
        EXPECT_EQ(it.asked, 6);
        EXPECT_NEAR(it.facility, facility[q], 1e-12);
        ASSERT_TRUE(it.discrimination);
        EXPECT_NEAR(*it.discrimination, expected[q], 1e-9);
        EXPECT_EQ(it.flags, flags[q]);
        EXPECT_EQ(it.chosen, chosen[q]);
    }
    EXPECT_EQ(st.items[3].strongAnswer, 1);
    EXPECT_TRUE(FlagText(st.items[3])
                    .startsWith(QStringLiteral(
                        "проверьте номер верного ответа: сильные ученики выбирают ответ 1")));
    EXPECT_NEAR(*st.items[0].discrimination, 0.6860, 1e-4);
    EXPECT_NEAR(*st.items[3].discrimination, -0.3873, 1e-4);
}

TEST(Stats, EdgeCasesGiveNoFiguresWhereThereAreNone)
{
    {  // One pupil: no spread, no correlation, and too few to judge.
        const TestStats st = Stats({SixPupils()[0]});
        EXPECT_TRUE(st.tooFew);
        EXPECT_FALSE(st.sdPercent);
        EXPECT_FALSE(st.kr20);
        EXPECT_EQ(st.meanPercent, 75);
        for (const ItemStats& it : st.items) {
            EXPECT_FALSE(it.discrimination);
            EXPECT_TRUE(it.flags & TooFewAnswers);
        }
    }
    {  // Every pupil right on everything: zero variance everywhere.
        std::vector<Record> all;
        for (int i = 0; i < 6; ++i)
            all.push_back(
                MakeRecord(QString::number(i), {{1, 2, true}, {2, 1, true}, {3, 3, true}}, 3));
        const TestStats st = Stats(all);
        EXPECT_EQ(st.grades, (std::array<int, 4>{0, 0, 0, 6}));
        EXPECT_EQ(*st.sdPercent, 0);
        EXPECT_FALSE(st.kr20);
        for (const ItemStats& it : st.items) {
            EXPECT_EQ(it.facility, 1);
            EXPECT_FALSE(it.discrimination);
            EXPECT_EQ(it.flags, unsigned(TooEasy));
        }
    }
    {  // Question 5 was asked of nobody (every pupil ran out of time first).
        std::vector<Record> v = SixPupils();
        for (Record& r : v) {
            r.questions = 5;
            r.asked = 5;
            r.ending = Ending::TimeOut;
        }
        const TestStats st = Stats(v);
        ASSERT_EQ(st.items.size(), 5u);
        const ItemStats& q5 = st.items[4];
        EXPECT_EQ(q5.asked, 0);
        EXPECT_FALSE(q5.discrimination);
        EXPECT_EQ(q5.flags, unsigned(TooFewAnswers));  // neither "too hard" nor "too easy"
        EXPECT_EQ(st.completeRecords, 0);
        EXPECT_FALSE(st.kr20);  // no pupil answered the whole test
        // The other questions keep their figures.
        EXPECT_NEAR(*st.items[3].discrimination, -std::sqrt(3.0 / 20), 1e-9);
    }
    {  // An empty selection.
        const TestStats st = Stats({});
        EXPECT_EQ(st.records, 0);
        EXPECT_TRUE(st.items.empty());
        EXPECT_TRUE(st.tooFew);
    }
}

TEST(Stats, ItemsOfUnevenLengthRunsUseTheShareRightOfTheOtherQuestions)
{
    // A pupil who answered 2 of 4 and one who answered 4: the rest score is a
    // share, so the short run is not taken for a weak pupil.
    std::vector<Record> v = {
        MakeRecord(QStringLiteral("А"), {{1, 2, true}, {2, 1, true}}, 4),
        MakeRecord(QStringLiteral("Б"), {{1, 1, false}, {2, 1, true}, {3, 3, true}, {4, 4, true}},
                   4),
        MakeRecord(QStringLiteral("В"),
                   {{1, 1, false}, {2, 2, false}, {3, 1, false}, {4, 1, false}}, 4),
    };
    // Q1: x = 1 0 0, y = 1/1, 3/3, 0/3 = 1 1 0 -> cov 1/3 - 1/3 * 2/3 = 1/9,
    // var x 2/9, var y 2/9 -> 0.5.
    const TestStats st = Stats(v, 1);
    EXPECT_NEAR(*st.items[0].discrimination, 0.5, 1e-9);
    EXPECT_EQ(st.completeRecords, 2);
    // The share right is of the pupils who were asked, not of every record.
    const struct {
        int asked;
        double facility;
    } items[] = {{3, 1.0 / 3}, {3, 2.0 / 3}, {2, 0.5}, {2, 0.5}};
    for (size_t i = 0; i < std::size(items); ++i) {
        EXPECT_EQ(st.items[i].asked, items[i].asked) << "question " << i + 1;
        EXPECT_DOUBLE_EQ(st.items[i].facility, items[i].facility) << "question " << i + 1;
    }
}

TEST(Stats, VersionsOfATestAreToldApart)
{
    std::vector<Result> results;
    auto add = [&](const QString& name, const QString& print, int day) {
        Record r = SixPupils()[0];
        r.testName = name;
        r.fingerprint = print;
        r.when = r.when.addDays(day);
        results.push_back({Source::Journal, 0, r});
    };
    add(QStringLiteral("Дроби"), QString(64, u'b'), 5);
    add(QStringLiteral("Дроби"), QString(64, u'a'), 1);
    add(QStringLiteral("Дроби"), QString(64, u'b'), 6);
    add(QStringLiteral("Алгебра"), QString(64, u'a'), 9);
    results.push_back({Source::Legacy, 0, {}});
    const std::vector<TestKey> keys = TestsIn(results);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], (TestKey{QStringLiteral("Алгебра"), QString(64, u'a')}));
    EXPECT_EQ(keys[1], (TestKey{QStringLiteral("Дроби"), QString(64, u'a')}));  // older first
    EXPECT_EQ(keys[2], (TestKey{QStringLiteral("Дроби"), QString(64, u'b')}));
    EXPECT_EQ(RecordsOf(results, keys[2]).size(), 2u);
    EXPECT_EQ(VersionLabel(keys[2].fingerprint), QStringLiteral("bbbbbbbb"));
}

TEST(Stats, TheMeanPercentIsOfRightAnswersNotOfFlooredPercents)
{
    // 1, 2 and 3 of 3 right: the journal keeps 33, 66 and 100 %.
    std::vector<Record> v;
    for (int right = 1; right <= 3; ++right) {
        std::vector<ItemAnswer> answers;
        for (int q = 1; q <= 3; ++q)
            answers.push_back({q, 1, q <= right});
        Record r = MakeRecord(QString::number(right), {}, 3);
        r.answers = answers;
        r.right = right;
        r.percent = right * 100 / 3;
        v.push_back(r);
    }
    const TestStats st = Stats(v, 1);
    EXPECT_NEAR(st.meanPercent, 200.0 / 3, 1e-9);  // not 199 / 3
    ASSERT_TRUE(st.sdPercent);
    EXPECT_NEAR(*st.sdPercent, 100.0 / 3, 1e-9);  // 33.3, 66.7, 100: steps of 100/3
}

TEST(Stats, PupilsWhoAnsweredTooLittleAreLeftOutOfTheDiscrimination)
{
    // Twelve pupils answered all 30 questions; one ran out of time after two.
    std::vector<Record> v;
    for (int p = 0; p < 12; ++p) {
        std::vector<ItemAnswer> answers;
        for (int q = 1; q <= 30; ++q)
            answers.push_back({q, 1, (q * 7 + p * 3) % 12 < p});
        Record r = MakeRecord(QString::number(p), {}, 30);
        r.answers = answers;
        for (const ItemAnswer& a : answers)
            r.right += a.right;
        v.push_back(r);
    }
    const TestStats complete = Stats(v, 10);
    Record late = MakeRecord(QStringLiteral("Опоздавший"), {{1, 1, true}, {2, 2, false}}, 30);
    late.ending = Ending::TimeOut;
    const struct {
        int answered;
        bool counts;
    } cases[] = {{2, false}, {14, false}, {15, true}, {30, true}};
    for (const auto& c : cases) {
        Record r = late;
        r.answers.clear();
        for (int q = 1; q <= c.answered; ++q)
            r.answers.push_back({q, 2, q % 2 == 0});
        std::vector<Record> with = v;
        with.push_back(r);
        const TestStats st = Stats(with, 10);
        SCOPED_TRACE(c.answered);
        EXPECT_EQ(JudgesDiscrimination(r), c.counts);
        EXPECT_EQ(st.items[0].asked, 13);  // the counts have every answer
        EXPECT_EQ(st.items[0].discriminationRecords, c.counts ? 13 : 12);
        if (!c.counts) {
            ASSERT_TRUE(st.items[0].discrimination && complete.items[0].discrimination);
            EXPECT_EQ(*st.items[0].discrimination, *complete.items[0].discrimination);
        }
    }
}

TEST(Stats, FlagsAreDecidedOnTheFiguresAsShown)
{
    // One question asked 2500 times: 2251 right is 90.04 %, shown as 90,0;
    // 2250 and 500 are exactly 90 and 20 %.
    const struct {
        int right;
        const char* shown;
        unsigned flags;
    } cases[] = {{2250, "90,0", 0}, {2251, "90,0", 0}, {2252, "90,1", TooEasy},
                 {500, "20,0", 0},  {499, "20,0", 0},  {498, "19,9", TooHard}};
    for (const auto& c : cases) {
        std::vector<Record> v;
        for (int p = 0; p < 2500; ++p)
            v.push_back(MakeRecord(QString::number(p), {{1, 1, p < c.right}}, 1));
        const TestStats st = Stats(v, 10);
        ASSERT_EQ(st.items.size(), 1u);
        EXPECT_EQ(CellText(ItemCell(st, st.items[0], {}, kItemFacility)),
                  QString::fromUtf8(c.shown));
        EXPECT_EQ(st.items[0].flags & (TooEasy | TooHard), c.flags) << c.shown;
    }
    // A correlation of -0.004 is shown as 0,00, never "-0,00".
    const struct {
        double value;
        const char* shown;
    } numbers[] = {{-0.004, "0,00"}, {-0.005, "-0,01"}, {0.195, "0,20"}, {-1e-17, "0,00"}};
    for (const auto& n : numbers) {
        EXPECT_EQ(CellText(Cell::Number(n.value, 2)), QString::fromUtf8(n.shown)) << n.value;
        EXPECT_EQ(AsShown(n.value, 2),
                  CellText(Cell::Number(n.value, 2)).replace(u',', u'.').toDouble());
    }
}

TEST(Stats, LongTextsAreCutAfterAWholeWordWithAnEllipsis)
{
    const struct {
        const char* text;
        int limit;
        const char* shortened;
    } cases[] = {
        {"Столица Франции?", 20, "Столица Франции?"},
        {"Какая из дробей больше: две третьих или три четвёртых?", 30,
         "Какая из дробей больше: две…"},
        {"Сколько будет 1/2 + 1/2, если сложить?", 26, "Сколько будет 1/2 + 1/2…"},
        {"Антидисэстаблишментарианизм и прочее", 12, "Антидисэста…"},
        {"  лишние   пробелы   внутри  ", 40, "лишние пробелы внутри"},
    };
    for (const auto& c : cases) {
        const QString out = Abridged(QString::fromUtf8(c.text), c.limit);
        EXPECT_EQ(out, QString::fromUtf8(c.shortened)) << c.text;
        EXPECT_LE(out.size(), c.limit);
    }
}

TEST(Stats, RepeatedAttemptsAndAbandonedTestsAreCountedApart)
{
    // Attempt 0 is a record that does not know its number: a first one.
    std::vector<Record> v = SixPupils();
    const int attempts[] = {0, 1, 1, 0, 1, 0};
    for (int i = 0; i < 6; ++i)
        v[i].attempt = attempts[i];
    Record again = v[2];  // Ветров again, now all right
    again.attempt = 2;
    again.answers = {{1, 2, true}, {2, 1, true}, {3, 3, true}, {4, 4, true}};
    again.right = 4;
    again.percent = 100;
    again.grade = 5;
    Record third = again;
    third.attempt = 3;
    Record abandoned = v[0];
    abandoned.ending = Ending::Abandoned;
    abandoned.answers.resize(1);
    std::vector<Record> all = v;
    all.insert(all.end(), {again, third, abandoned});
    const TestStats with = Stats(all);
    const TestStats first = Stats(v);
    EXPECT_EQ(with.records, 6);
    EXPECT_EQ(with.repeated, 2);
    EXPECT_EQ(with.abandoned, 1);
    EXPECT_EQ(with.grades, first.grades);
    EXPECT_EQ(with.meanPercent, first.meanPercent);
    EXPECT_EQ(*with.kr20, *first.kr20);
    EXPECT_EQ(*with.items[3].discrimination, *first.items[3].discrimination);
    EXPECT_TRUE(SummaryLines(with).join(u'\n').contains(
        QStringLiteral("повторных попыток — 2 (ученик уже видел вопросы), брошенных тестов — 1")));
}

namespace {

// Twelve pupils whose rest scores climb by tenths: pupil p is right on the
// first min(p, 10) of questions 2..11, so the rest score of question 1 is
// 0, 0.1, ..., 1, 1. `choices` are their answers to question 1, weakest
// first; its key is answer 1.
ItemStats FirstQuestionOf(const char* choices)
{
    std::vector<Record> v;
    for (int p = 0; p < 12; ++p) {
        const int chosen = choices[p] - '0';
        std::vector<ItemAnswer> answers{{1, chosen, chosen == 1}};
        for (int q = 2; q <= 11; ++q)
            answers.push_back({q, q <= std::min(p, 10) + 1 ? 1 : 2, q <= std::min(p, 10) + 1});
        Record r = MakeRecord(QString::number(p), {}, 11);
        r.answers = answers;
        r.asked = 11;
        for (const ItemAnswer& a : answers)
            r.right += a.right;
        v.push_back(r);
    }
    return ComputeStats({QStringLiteral("Дроби"), fixtures::kPrintA}, Pointers(v)).items[0];
}

}  // namespace

TEST(Stats, TheKeyIsDoubtedOnlyBeyondItsBounds)
{
    // Worked with a calculator: r of the key (shown to two places), the best
    // other answer's correlation, both in Fisher z times sqrt(12 - 3).
    const struct {
        const char* what;
        const char* choices;
        bool doubted;
        int strongAnswer;
    } cases[] = {
        // Answer 2 (4 pupils, the key 5): z 0.8738 - (-2.1268) = 3.0005, just apart.
        {"just far enough apart", "112114213224", true, 2},
        // Answer 2 (5 pupils, as many as the key): z 1.1007 - (-1.8985) = 2.9992.
        {"just short of apart, chosen as often as the key", "121121133222", false, 0},
        // Answer 4 draws the strong (r 0.7613, z 2.9981), but 4 pupils, as the key.
        {"a strong pull, chosen as often as the key", "222131141444", false, 0},
        // Answer 2: 6 pupils to the key's 2, r 0.1753 over the key's 0.01, z 0.5313.
        {"chosen more, and just strongly enough", "213422442212", true, 2},
        // Answer 2: 3 pupils to the key's 2, r 0.1590 over -0.26, but z 0.4811.
        {"chosen more, not quite strongly enough", "143432212344", false, 0},
        // Answer 2: 8 pupils to the key's 1, z 0.5918, but r 0.1948 below the key's 0.23.
        {"chosen more, but weaker than the key", "342222221322", false, 0},
    };
    for (const auto& c : cases) {
        const ItemStats it = FirstQuestionOf(c.choices);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bool(it.flags & KeyInDoubt), c.doubted);
        EXPECT_EQ(it.strongAnswer, c.strongAnswer);
    }
}

TEST(Stats, AKeyInDoubtHoldsBackTheEasyAndHardNotes)
{
    // 19 of 21 pupils choose the key (90,5 %, too easy as counted), the two
    // strongest choose answer 2. The share right is counted against the key
    // in doubt: mended, the question is hard instead. So the note sends the
    // teacher to the key alone; the flag itself is kept.
    std::vector<Record> v;
    for (int p = 0; p < 21; ++p) {
        const int level = std::min(p / 2, 10);  // rest scores 0, 0, 0.1, 0.1, ..., 1
        const int chosen = p >= 19 ? 2 : 1;
        std::vector<ItemAnswer> answers{{1, chosen, chosen == 1}};
        for (int q = 2; q <= 11; ++q)
            answers.push_back({q, q <= level + 1 ? 1 : 2, q <= level + 1});
        Record r = MakeRecord(QString::number(p), {}, 11);
        r.answers = answers;
        r.asked = 11;
        for (const ItemAnswer& a : answers)
            r.right += a.right;
        v.push_back(r);
    }
    const ItemStats it =
        ComputeStats({QStringLiteral("Дроби"), fixtures::kPrintA}, Pointers(v)).items[0];
    EXPECT_EQ(it.flags, unsigned(TooEasy | KeyInDoubt));
    EXPECT_EQ(FlagText(it),
              QStringLiteral("проверьте номер верного ответа: сильные ученики выбирают ответ 2"));
    ItemStats easy = it;
    easy.flags = TooEasy;
    EXPECT_EQ(FlagText(easy), QStringLiteral("слишком лёгкий: верно больше 90 %"));
}
