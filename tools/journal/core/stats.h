// Statistics of one test version: grades, reliability, item analysis.
#pragma once

#include "classroom.h"

#include <QHash>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace velumar::journal {

// The short form a teacher sees, e.g. "3fa9c0d1".
QString VersionLabel(const QString& fingerprint);

struct Options {
    int minRecords = 10;  // below this the figures are noise, and we say so
};

enum Flag : unsigned {
    TooEasy = 1,               // over 90 % right, as shown
    TooHard = 2,               // under 20 % right, as shown
    PoorlyDiscriminating = 4,  // below 0.2 by more than chance explains
    KeyInDoubt = 8,            // below 0, and the key, not chance, is the likely reason
    TooFewAnswers = 16,        // asked fewer times than Options::minRecords
};

struct ItemStats {
    int position = 0;  // 1-based place in the test file
    int asked = 0;     // answered by this many pupils
    int right = 0;
    double facility = 0;  // right / asked, 0..1
    // Point-biserial with the share right of the other questions, over the
    // records that answered at least half the test (discriminationRecords).
    std::optional<double> discrimination;
    int discriminationRecords = 0;
    std::array<int, 4> chosen{};
    int strongAnswer = 0;  // with KeyInDoubt: the answer the stronger pupils pick, 1..4
    unsigned flags = 0;
};

struct TestStats {
    TestKey key;
    // The figures are of first attempts at tests that ended: a pupil who
    // takes a test again has seen its questions, and a test abandoned when
    // its file changed has no grade.
    int records = 0;
    int repeated = 0;   // records of a second or later attempt, left out
    int abandoned = 0;  // records of abandoned tests, left out
    int questions = 0;
    std::array<int, 4> grades{};      // counts of grades 2, 3, 4, 5
    double meanPercent = 0;           // of right answers over the test's questions, unrounded
    std::optional<double> sdPercent;  // sample standard deviation of the same
    std::optional<double> kr20;       // over the pupils who answered every question
    int completeRecords = 0;
    bool tooFew = false;           // records < minRecords
    std::vector<ItemStats> items;  // one per question, by position
    QDateTime first, last;
};

// The test versions in `results` (journal records only), by name, then by
// their first record's date.
std::vector<TestKey> TestsIn(const std::vector<Result>& results);
std::vector<TestKey> TestsIn(const std::vector<const Result*>& results);

TestStats ComputeStats(const TestKey& key, const std::vector<const Record*>& records,
                       const Options& options = {});

// The figures of one test version gathered a record at a time; the same as
// ComputeStats over the records in the order they were added.
class StatsBuilder {
public:
    explicit StatsBuilder(TestKey key);
    StatsBuilder(StatsBuilder&&) noexcept;
    StatsBuilder& operator=(StatsBuilder&&) noexcept;
    ~StatsBuilder();

    void Add(const Record& r);  // any record of the version; Finish leaves some out
    TestStats Finish(const Options& options = {}) const;
    const TestKey& Key() const;

private:
    struct State;
    std::unique_ptr<State> d_;
};

// The figures of every test version among rows as they go by: what
// StatsOfEachTest gives for the same rows in the same order.
class EachTestStats {
public:
    void Add(const Result& r);
    std::vector<TestStats> Finish(const Options& options = {}) const;

private:
    struct Version {
        StatsBuilder builder;
        QDateTime first;  // its first record, of every kind
    };
    std::vector<Version> versions_;
    QHash<QString, int> index_;  // name + fingerprint -> versions_
    int last_ = -1;              // rows of one test often come together
};

// Whether a record enters a test's figures (see TestStats).
bool CountsInFigures(const Record& r);

// The statistics of every test version among `rows`, in the order of TestsIn.
std::vector<TestStats> StatsOfEachTest(const std::vector<const Result*>& rows,
                                       const Options& options = {});

// The records of one version out of all results.
std::vector<const Record*> RecordsOf(const std::vector<Result>& results, const TestKey& key);

// A figure as the teacher reads it: rounded to `decimals`, never "-0".
double AsShown(double value, int decimals);

// Whether a record answered enough of the test to say how strong its pupil is.
bool JudgesDiscrimination(const Record& r);

// How far the discrimination of `records` pupils wanders by chance alone
// (about two standard errors), for telling the teacher what "not yet" means.
double ChanceSpread(int records);

// Plain-Russian notes for the item's flags, what to do first, joined by "; ".
QString FlagText(const ItemStats& item);

}  // namespace velumar::journal
