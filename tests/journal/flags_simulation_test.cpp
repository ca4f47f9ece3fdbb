// How often the item notes cry wolf on tests whose keys are all right, and
// whether they still catch a key that is wrong, on classes made up with a
// common model of answering: a pupil of ability t knows a question of
// difficulty b and discrimination a with probability 1 / (1 + e^(-1.7 a (t - b)));
// one who does not know guesses, some wrong answers more tempting than others.
#include "records.h"
#include "stats.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>

using namespace velumar::journal;

namespace {

constexpr int kQuestions = 40;

struct Question {
    double a = 1, b = 0;
    int key = 1;                   // the answer that is right
    int fileKey = 1;               // the one the test file names
    std::array<double, 4> pull{};  // how a guess is drawn to each answer
};

class MadeUpClass {
public:
    explicit MadeUpClass(unsigned seed) : rng_(seed) {}

    std::vector<Question> MakeTest()
    {
        std::vector<Question> test(kQuestions);
        for (Question& q : test) {
            q.a = Uniform(0.3, 2.0);
            q.b = std::clamp(std::normal_distribution<>(0, 1)(rng_), -2.5, 2.5);
            q.key = q.fileKey = 1 + static_cast<int>(rng_() % 4);
            for (double& p : q.pull)
                p = Uniform(0.3, 1.0);
        }
        return test;
    }

    // Question `k` of `test` gets a wrong key in its file: an ordinary question
    // of middling difficulty, as most of a test is.
    void SpoilKey(std::vector<Question>& test, int k)
    {
        Question& q = test[k];
        q.a = Uniform(0.8, 2.0);
        q.b = Uniform(-1.0, 1.0);
        q.fileKey = q.key % 4 + 1 + static_cast<int>(rng_() % 3);
        q.fileKey = (q.fileKey - 1) % 4 + 1;
    }

    std::vector<Record> Sit(const std::vector<Question>& test, int pupils)
    {
        std::vector<Record> out;
        for (int p = 0; p < pupils; ++p) {
            const double ability = std::normal_distribution<>(0, 1)(rng_);
            Record r = fixtures::MakeRecord(QStringLiteral("Ученик"), {}, kQuestions);
            r.right = 0;
            for (int k = 0; k < kQuestions; ++k) {
                const Question& q = test[k];
                const double know = 1 / (1 + std::exp(-1.7 * q.a * (ability - q.b)));
                int chosen = q.key;
                if (Uniform(0, 1) >= know)
                    chosen = 1 + static_cast<int>(std::discrete_distribution<>(q.pull.begin(),
                                                                               q.pull.end())(rng_));
                const bool right = chosen == q.fileKey;
                r.answers.push_back({k + 1, chosen, right});
                r.right += right;
            }
            r.asked = kQuestions;
            r.percent = r.right * 100 / kQuestions;
            out.push_back(std::move(r));
        }
        return out;
    }

private:
    double Uniform(double from, double to)
    {
        return std::uniform_real_distribution<>(from, to)(rng_);
    }
    std::mt19937_64 rng_;
};

TestStats StatsOf(const std::vector<Record>& records)
{
    std::vector<const Record*> pointers;
    for (const Record& r : records)
        pointers.push_back(&r);
    return ComputeStats({QStringLiteral("Дроби"), fixtures::kPrintA}, pointers);
}

}  // namespace

TEST(FlagSimulation, RightKeysAreRarelyDoubtedAndAWrongKeyIsCaught)
{
    constexpr int kRuns = 200;
    MadeUpClass room(20261224);
    std::printf("pupils  key-in-doubt  poorly-discriminating  (share of questions, right keys)\n");
    for (const int pupils : {10, 15, 25, 40}) {
        int doubted = 0, poor = 0;
        for (int run = 0; run < kRuns; ++run) {
            const TestStats st = StatsOf(room.Sit(room.MakeTest(), pupils));
            for (const ItemStats& it : st.items) {
                doubted += (it.flags & KeyInDoubt) ? 1 : 0;
                poor += (it.flags & PoorlyDiscriminating) ? 1 : 0;
            }
        }
        const double questions = double(kRuns) * kQuestions;
        std::printf("%6d  %12.4f  %21.4f\n", pupils, doubted / questions, poor / questions);
        EXPECT_LE(doubted / questions, 0.05) << pupils << " pupils";
    }

    std::printf("pupils  wrong key caught  right keys doubted beside it  (share of runs)\n");
    for (const int pupils : {10, 15, 25, 40}) {
        int caught = 0, named = 0, others = 0;
        for (int run = 0; run < kRuns; ++run) {
            std::vector<Question> test = room.MakeTest();
            const int spoiled = run % kQuestions;
            room.SpoilKey(test, spoiled);
            const TestStats st = StatsOf(room.Sit(test, pupils));
            const ItemStats& it = st.items[spoiled];
            caught += (it.flags & KeyInDoubt) ? 1 : 0;
            named += (it.flags & KeyInDoubt) && it.strongAnswer == test[spoiled].key ? 1 : 0;
            for (const ItemStats& other : st.items)
                others += other.position != spoiled + 1 && (other.flags & KeyInDoubt) ? 1 : 0;
        }
        std::printf("%6d  %16.3f  %27.4f  (the right answer named: %.3f)\n", pupils,
                    double(caught) / kRuns, others / (double(kRuns) * (kQuestions - 1)),
                    double(named) / kRuns);
        if (pupils == 25) {
            EXPECT_GE(caught, kRuns * 9 / 10) << "a wrong key at 25 pupils";
        }
    }
}
