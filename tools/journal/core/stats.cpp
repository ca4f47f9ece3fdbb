#include "stats.h"

#include <QCollator>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace velumar::journal {

QString VersionLabel(const QString& fingerprint)
{
    return fingerprint.left(8);
}

std::vector<TestKey> TestsIn(const std::vector<const Result*>& results)
{
    struct Seen {
        TestKey key;
        QDateTime first;
    };
    std::vector<Seen> seen;
    QHash<QString, int> index;  // name + fingerprint -> seen
    for (const Result* r : results) {
        if (r->source != Source::Journal)
            continue;
        const QString id = r->record.testName + QChar(0) + r->record.fingerprint;
        const auto it = index.constFind(id);
        if (it == index.constEnd()) {
            index.insert(id, static_cast<int>(seen.size()));
            seen.push_back({{r->record.testName, r->record.fingerprint}, r->record.when});
        } else if (r->record.when < seen[*it].first) {
            seen[*it].first = r->record.when;
        }
    }
    // An own collator: the one behind localeAwareCompare is never freed.
    const QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    std::sort(seen.begin(), seen.end(), [&collator](const Seen& a, const Seen& b) {
        if (a.key.testName != b.key.testName)
            return collator.compare(a.key.testName, b.key.testName) < 0;
        return a.first < b.first;
    });
    std::vector<TestKey> keys;
    for (const Seen& s : seen)
        keys.push_back(s.key);
    return keys;
}

std::vector<TestKey> TestsIn(const std::vector<Result>& results)
{
    std::vector<const Result*> all;
    all.reserve(results.size());
    for (const Result& r : results)
        all.push_back(&r);
    return TestsIn(all);
}

std::vector<TestStats> StatsOfEachTest(const std::vector<const Result*>& rows,
                                       const Options& options)
{
    EachTestStats each;
    for (const Result* r : rows)
        each.Add(*r);
    return each.Finish(options);
}

std::vector<const Record*> RecordsOf(const std::vector<Result>& results, const TestKey& key)
{
    std::vector<const Record*> out;
    for (const Result& r : results)
        if (r.source == Source::Journal && r.record.fingerprint == key.fingerprint &&
            r.record.testName == key.testName)
            out.push_back(&r.record);
    return out;
}

namespace {

constexpr double kTiny = 1e-12;

// Bounds the flags are judged by, in the Fisher z scale, where a correlation
// over n pupils has the standard error 1/sqrt(n - 3). Set so that on made-up
// classes with right keys about 3 % of questions are doubted at 10 pupils and
// a wrong key is caught more than 9 times in 10 at 25 (flags_simulation_test).
constexpr double kKeyBound = 0.3;  // a key that discriminates well is never doubted
constexpr double kApartZ = 3.0;    // another answer draws the strong as far as the key repels them
constexpr double kPreferredZ = 0.5;   // or it is chosen more than the key, by the stronger pupils
constexpr double kKeyAloneZ = 2.326;  // or the key alone repels the strong (one-sided 1 %)
constexpr double kPoorZ = 1.282;      // below 0.2 beyond chance (one-sided 10 %)

// Per question: the rest score y of every judged record, and of the record
// that chose each answer, for correlating the key and every other answer with y.
struct Sums {
    double n = 0, x = 0, y = 0, xy = 0, yy = 0;
    std::array<double, 4> chose{}, choseY{};
    int key = 0;  // the answer counted right, 0 while nobody chose it
};

std::optional<double> Correlation(double n, double c, double cy, double y, double yy)
{
    if (n < 2)
        return std::nullopt;
    const double mc = c / n, my = y / n;
    const double vc = mc - mc * mc;  // c*c == c
    const double vy = yy / n - my * my;
    if (vc <= kTiny || vy <= kTiny)
        return std::nullopt;
    const double r = (cy / n - mc * my) / std::sqrt(vc * vy);
    // Rounding leaves a true zero as +-1e-16; it must not read as "negative".
    return std::abs(r) < 1e-9 ? 0.0 : std::clamp(r, -1.0, 1.0);
}

// The correlation in the Fisher z scale, in standard errors from zero.
double Standardised(double r, int n)
{
    return std::atanh(std::clamp(r, -0.999, 0.999)) * std::sqrt(double(n - 3));
}

void Judge(ItemStats& it, const Sums& s, const Options& options)
{
    if (it.asked < options.minRecords)
        it.flags |= TooFewAnswers;
    const double shownFacility = AsShown(100 * it.facility, 1);
    if (it.asked > 0 && shownFacility > 90)
        it.flags |= TooEasy;
    if (it.asked > 0 && shownFacility < 20)
        it.flags |= TooHard;
    const int n = it.discriminationRecords;
    if (n < std::max(options.minRecords, 4))
        return;
    const bool measured = it.discrimination.has_value();
    const double r = measured ? AsShown(*it.discrimination, 2) : 0;
    // A wrong key shows twice: the key draws the weaker pupils, and the answer
    // that is really right draws the stronger ones, often most of the class.
    int strongest = 0;
    double best = -1;
    for (int j = 0; j < 4; ++j) {
        if (j + 1 == s.key)
            continue;
        const auto rj = Correlation(s.n, s.chose[j], s.choseY[j], s.y, s.yy);
        if (rj && *rj > best) {
            best = *rj;
            strongest = j + 1;
        }
    }
    if (strongest && (!measured || r < kKeyBound)) {
        const double zBest = Standardised(best, n);
        const double zKey = measured ? Standardised(r, n) : 0;
        const int keyChosen = s.key ? int(s.chose[s.key - 1]) : 0;
        const bool apart = zBest - zKey >= kApartZ;
        const bool preferred =
            s.chose[strongest - 1] > keyChosen && best > r && zBest >= kPreferredZ;
        if (apart || preferred) {
            it.flags |= KeyInDoubt;
            it.strongAnswer = strongest;
            return;
        }
    }
    if (!measured)
        return;
    if (r < 0 && Standardised(r, n) <= -kKeyAloneZ) {
        it.flags |= KeyInDoubt;
        return;
    }
    if (r < 0.2) {
        const double upper =
            std::tanh(std::atanh(std::clamp(r, -0.999, 0.999)) + kPoorZ / std::sqrt(double(n - 3)));
        if (upper < 0.2)
            it.flags |= PoorlyDiscriminating;
    }
}

}  // namespace

double AsShown(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale + 0.0;  // + 0.0 turns -0 into 0
}

bool JudgesDiscrimination(const Record& r)
{
    const int answered = static_cast<int>(r.answers.size());
    return answered >= 2 && answered * 2 >= r.questions;
}

double ChanceSpread(int records)
{
    return records > 3 ? 2 / std::sqrt(double(records - 1)) : 1;
}

bool CountsInFigures(const Record& r)
{
    return r.ending != Ending::Abandoned && r.attempt <= 1;
}

namespace {

// What the pupils who answered this many questions add up to; the figures
// over complete runs take the one of the test's length, known at the end.
struct RunTotals {
    int records = 0;
    double sumTotal = 0, sumTotal2 = 0;
    std::vector<int> right;  // by position
};

}  // namespace

struct StatsBuilder::State {
    TestStats st;
    double sumPercent = 0, sumPercent2 = 0;
    int percents = 0;
    bool any = false;
    std::vector<Sums> sums;             // by position
    std::vector<RunTotals> byAnswered;  // by the count of answers
};

StatsBuilder::StatsBuilder(TestKey key) : d_(std::make_unique<State>())
{
    d_->st.key = std::move(key);
}

StatsBuilder::StatsBuilder(StatsBuilder&&) noexcept = default;
StatsBuilder& StatsBuilder::operator=(StatsBuilder&&) noexcept = default;
StatsBuilder::~StatsBuilder() = default;

const TestKey& StatsBuilder::Key() const
{
    return d_->st.key;
}

void StatsBuilder::Add(const Record& r)
{
    State& d = *d_;
    TestStats& st = d.st;
    if (!CountsInFigures(r)) {
        ++(r.ending == Ending::Abandoned ? st.abandoned : st.repeated);
        return;
    }
    ++st.records;
    st.questions = std::max(st.questions, r.questions);
    if (r.grade >= 2 && r.grade <= 5)
        ++st.grades[r.grade - 2];
    // Percents from right answers and questions: the journal's own are floored.
    if (r.questions > 0) {
        const double percent = 100.0 * r.right / r.questions;
        d.sumPercent += percent;
        d.sumPercent2 += percent * percent;
        ++d.percents;
    }
    if (!d.any) {
        st.first = st.last = r.when;
        d.any = true;
    }
    st.first = std::min(st.first, r.when);
    st.last = std::max(st.last, r.when);

    const int answered = static_cast<int>(r.answers.size());
    int rightHere = 0, farthest = 0;
    for (const ItemAnswer& a : r.answers) {
        rightHere += a.right;
        farthest = std::max(farthest, a.position);
    }
    if (farthest >= int(st.items.size())) {
        const int from = int(st.items.size());
        st.items.resize(size_t(farthest));
        for (int k = from; k < farthest; ++k)
            st.items[k].position = k + 1;
        d.sums.resize(size_t(farthest) + 1);
    }
    if (answered >= int(d.byAnswered.size()))
        d.byAnswered.resize(size_t(answered) + 1);
    RunTotals& run = d.byAnswered[answered];
    ++run.records;
    run.sumTotal += rightHere;
    run.sumTotal2 += double(rightHere) * rightHere;
    if (int(run.right.size()) <= farthest)
        run.right.resize(size_t(farthest) + 1, 0);
    const bool judged = JudgesDiscrimination(r);
    for (const ItemAnswer& a : r.answers) {
        if (a.position < 1)
            continue;
        ItemStats& it = st.items[a.position - 1];
        ++it.asked;
        it.right += a.right;
        ++it.chosen[a.chosen - 1];
        run.right[a.position] += a.right;
        if (!judged)
            continue;
        const double x = a.right ? 1 : 0;
        const double y = (rightHere - x) / (answered - 1);
        Sums& s = d.sums[a.position];
        s.n += 1;
        s.x += x;
        s.y += y;
        s.xy += x * y;
        s.yy += y * y;
        s.chose[a.chosen - 1] += 1;
        s.choseY[a.chosen - 1] += y;
        if (a.right)
            s.key = a.chosen;
    }
}

TestStats StatsBuilder::Finish(const Options& options) const
{
    const State& d = *d_;
    TestStats st = d.st;
    st.tooFew = st.records < options.minRecords;
    if (st.records == 0) {
        st.questions = 0;
        st.items.clear();
        st.first = st.last = {};
        return st;
    }
    // Answers beyond the test's length are no question of it.
    st.items.resize(size_t(st.questions));
    for (int k = 0; k < st.questions; ++k)
        st.items[k].position = k + 1;

    if (d.percents > 0) {
        const double n = d.percents;
        st.meanPercent = d.sumPercent / n;
        if (d.percents >= 2) {
            const double var = (d.sumPercent2 - d.sumPercent * d.sumPercent / n) / (n - 1);
            st.sdPercent = std::sqrt(std::max(0.0, var));
        }
    }

    for (ItemStats& it : st.items) {
        if (it.asked > 0)
            it.facility = double(it.right) / it.asked;
        const Sums s = size_t(it.position) < d.sums.size() ? d.sums[it.position] : Sums{};
        it.discriminationRecords = static_cast<int>(s.n);
        it.discrimination = Correlation(s.n, s.x, s.xy, s.y, s.yy);
        Judge(it, s, options);
    }

    // KR-20 = k/(k-1) * (1 - sum p q / variance of totals), population variances,
    // over the pupils who answered every question.
    const int k = st.questions;
    const RunTotals complete = size_t(k) < d.byAnswered.size() ? d.byAnswered[k] : RunTotals{};
    st.completeRecords = complete.records;
    const double c = st.completeRecords;
    if (k >= 2 && st.completeRecords >= 2) {
        const double varTotal =
            complete.sumTotal2 / c - (complete.sumTotal / c) * (complete.sumTotal / c);
        if (varTotal > kTiny) {
            double pq = 0;
            for (int q = 1; q <= k; ++q) {
                const double p = (size_t(q) < complete.right.size() ? complete.right[q] : 0) / c;
                pq += p * (1 - p);
            }
            st.kr20 = double(k) / (k - 1) * (1 - pq / varTotal);
        }
    }
    return st;
}

TestStats ComputeStats(const TestKey& key, const std::vector<const Record*>& all,
                       const Options& options)
{
    StatsBuilder builder(key);
    for (const Record* r : all)
        builder.Add(*r);
    return builder.Finish(options);
}

void EachTestStats::Add(const Result& r)
{
    if (r.source != Source::Journal)
        return;
    Version* v = nullptr;
    for (int i = last_; i >= 0 && i < int(versions_.size()); i = -1)
        if (versions_[size_t(i)].builder.Key().fingerprint == r.record.fingerprint &&
            versions_[size_t(i)].builder.Key().testName == r.record.testName)
            v = &versions_[size_t(i)];
    if (!v) {
        const QString id = r.record.testName + QChar(0) + r.record.fingerprint;
        const auto it = index_.constFind(id);
        if (it == index_.constEnd()) {
            index_.insert(id, int(versions_.size()));
            versions_.push_back(
                {StatsBuilder({r.record.testName, r.record.fingerprint}), r.record.when});
            last_ = int(versions_.size()) - 1;
        } else {
            last_ = *it;
        }
        v = &versions_[size_t(last_)];
    }
    if (r.record.when < v->first)
        v->first = r.record.when;
    v->builder.Add(r.record);
}

std::vector<TestStats> EachTestStats::Finish(const Options& options) const
{
    // An own collator: the one behind localeAwareCompare is never freed.
    const QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    std::vector<const Version*> order;
    for (const Version& v : versions_)
        order.push_back(&v);
    std::sort(order.begin(), order.end(), [&collator](const Version* a, const Version* b) {
        const TestKey &ka = a->builder.Key(), &kb = b->builder.Key();
        if (ka.testName != kb.testName)
            return collator.compare(ka.testName, kb.testName) < 0;
        return a->first < b->first;
    });
    std::vector<TestStats> out;
    for (const Version* v : order)
        out.push_back(v->builder.Finish(options));
    return out;
}

QString FlagText(const ItemStats& item)
{
    const unsigned flags = item.flags;
    QStringList notes;
    if (flags & KeyInDoubt)
        notes << (item.strongAnswer
                      ? QStringLiteral("проверьте номер верного ответа: сильные ученики "
                                       "выбирают ответ %1")
                            .arg(item.strongAnswer)
                      : QStringLiteral("проверьте номер верного ответа: сильные ошибаются "
                                       "чаще слабых"));
    if (flags & PoorlyDiscriminating)
        notes << QStringLiteral("пересмотрите вопрос: плохо отличает знающих от незнающих");
    // A wrong key makes the question look too hard or too easy: one note is enough.
    if ((flags & TooEasy) && !(flags & KeyInDoubt))
        notes << QStringLiteral("слишком лёгкий: верно больше 90 %");
    if ((flags & TooHard) && !(flags & KeyInDoubt))
        notes << QStringLiteral("слишком трудный: верно меньше 20 %");
    if (flags & TooFewAnswers)
        notes << QStringLiteral("мало ответов, выводы рано делать");
    return notes.join(QStringLiteral("; "));
}

}  // namespace velumar::journal
