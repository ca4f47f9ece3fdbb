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

std::vector<TestKey> TestsIn(const std::vector<Result>& results)
{
    struct Seen {
        TestKey key;
        QDateTime first;
    };
    std::vector<Seen> seen;
    QHash<QString, int> index;  // name + fingerprint -> seen
    for (const Result& r : results) {
        if (r.source != Source::Journal)
            continue;
        const QString id = r.record.testName + QChar(0) + r.record.fingerprint;
        const auto it = index.constFind(id);
        if (it == index.constEnd()) {
            index.insert(id, static_cast<int>(seen.size()));
            seen.push_back({{r.record.testName, r.record.fingerprint}, r.record.when});
        } else if (r.record.when < seen[*it].first) {
            seen[*it].first = r.record.when;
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

std::vector<const Record*> RecordsOf(const std::vector<Result>& results, const TestKey& key)
{
    std::vector<const Record*> out;
    for (const Result& r : results)
        if (r.source == Source::Journal && r.record.fingerprint == key.fingerprint &&
            r.record.testName == key.testName)
            out.push_back(&r.record);
    return out;
}

TestStats ComputeStats(const TestKey& key, const std::vector<const Record*>& records,
                       const Options& options)
{
    TestStats st;
    st.key = key;
    st.records = static_cast<int>(records.size());
    st.tooFew = st.records < options.minRecords;
    for (const Record* r : records)
        st.questions = std::max(st.questions, r->questions);
    if (records.empty())
        return st;

    // Sums per question for the point-biserial correlation of the item (x, 0 or 1)
    // with the share right of the pupil's other answered questions (y).
    struct Sums {
        double n = 0, x = 0, y = 0, xy = 0, yy = 0;
    };
    std::vector<Sums> sums(static_cast<size_t>(st.questions) + 1);
    std::vector<int> completeRight(static_cast<size_t>(st.questions) + 1, 0);
    st.items.resize(static_cast<size_t>(st.questions));
    for (int k = 0; k < st.questions; ++k)
        st.items[k].position = k + 1;

    double sumPercent = 0, sumPercent2 = 0;
    double sumTotal = 0, sumTotal2 = 0;
    st.first = st.last = records.front()->when;
    for (const Record* r : records) {
        if (r->grade >= 2 && r->grade <= 5)
            ++st.grades[r->grade - 2];
        sumPercent += r->percent;
        sumPercent2 += double(r->percent) * r->percent;
        st.first = std::min(st.first, r->when);
        st.last = std::max(st.last, r->when);

        const int answered = static_cast<int>(r->answers.size());
        int rightHere = 0;
        for (const ItemAnswer& a : r->answers)
            rightHere += a.right;
        const bool complete = answered == st.questions;
        if (complete) {
            ++st.completeRecords;
            sumTotal += rightHere;
            sumTotal2 += double(rightHere) * rightHere;
        }
        for (const ItemAnswer& a : r->answers) {
            if (a.position < 1 || a.position > st.questions)
                continue;
            ItemStats& it = st.items[a.position - 1];
            ++it.asked;
            it.right += a.right;
            ++it.chosen[a.chosen - 1];
            if (complete)
                completeRight[a.position] += a.right;
            if (answered < 2)
                continue;
            const double x = a.right ? 1 : 0;
            const double y = (rightHere - x) / (answered - 1);
            Sums& s = sums[a.position];
            s.n += 1;
            s.x += x;
            s.y += y;
            s.xy += x * y;
            s.yy += y * y;
        }
    }

    const double n = st.records;
    st.meanPercent = sumPercent / n;
    if (st.records >= 2) {
        const double var = (sumPercent2 - sumPercent * sumPercent / n) / (n - 1);
        st.sdPercent = std::sqrt(std::max(0.0, var));
    }

    constexpr double kTiny = 1e-12;
    for (ItemStats& it : st.items) {
        if (it.asked > 0)
            it.facility = double(it.right) / it.asked;
        const Sums& s = sums[it.position];
        if (s.n >= 2) {
            const double mx = s.x / s.n, my = s.y / s.n;
            const double vx = s.x / s.n - mx * mx;  // x*x == x
            const double vy = s.yy / s.n - my * my;
            if (vx > kTiny && vy > kTiny) {
                const double r = (s.xy / s.n - mx * my) / std::sqrt(vx * vy);
                // Rounding leaves a true zero as +-1e-16; it must not read as "negative".
                it.discrimination = std::abs(r) < 1e-9 ? 0.0 : std::clamp(r, -1.0, 1.0);
            }
        }
        if (it.asked < options.minRecords)
            it.flags |= TooFewAnswers;
        if (it.asked > 0 && it.facility > 0.9)
            it.flags |= TooEasy;
        if (it.asked > 0 && it.facility < 0.2)
            it.flags |= TooHard;
        if (it.discrimination && *it.discrimination < 0)
            it.flags |= NegativelyDiscriminating;
        else if (it.discrimination && *it.discrimination < 0.2)
            it.flags |= PoorlyDiscriminating;
    }

    // KR-20 = k/(k-1) * (1 - sum p q / variance of totals), population variances,
    // over the pupils who answered every question.
    const int k = st.questions;
    const double c = st.completeRecords;
    if (k >= 2 && st.completeRecords >= 2) {
        const double varTotal = sumTotal2 / c - (sumTotal / c) * (sumTotal / c);
        if (varTotal > kTiny) {
            double pq = 0;
            for (int q = 1; q <= k; ++q) {
                const double p = completeRight[q] / c;
                pq += p * (1 - p);
            }
            st.kr20 = double(k) / (k - 1) * (1 - pq / varTotal);
        }
    }
    return st;
}

QString FlagText(unsigned flags)
{
    QStringList notes;
    if (flags & TooFewAnswers)
        notes << QStringLiteral("мало ответов, выводы рано делать");
    if (flags & TooEasy)
        notes << QStringLiteral("слишком лёгкий: верно больше 90 %");
    if (flags & TooHard)
        notes << QStringLiteral("слишком трудный: верно меньше 20 %");
    if (flags & NegativelyDiscriminating)
        notes << QStringLiteral("сильные ошибаются чаще слабых — проверьте номер верного ответа");
    if (flags & PoorlyDiscriminating)
        notes << QStringLiteral("плохо отличает знающих от незнающих");
    return notes.join(QStringLiteral("; "));
}

}  // namespace velumar::journal
