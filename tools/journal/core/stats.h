// Statistics of one test version: grades, reliability, item analysis.
#pragma once

#include "classroom.h"

#include <array>
#include <optional>
#include <vector>

namespace velumar::journal {

// A test version: its name and the fingerprint of its file's bytes.
struct TestKey {
    QString testName;
    QString fingerprint;

    friend bool operator==(const TestKey&, const TestKey&) = default;
};

// The short form a teacher sees, e.g. "3fa9c0d1".
QString VersionLabel(const QString& fingerprint);

struct Options {
    int minRecords = 10;  // below this the figures are noise, and we say so
};

enum Flag : unsigned {
    TooEasy = 1,                   // over 90 % right
    TooHard = 2,                   // under 20 % right
    PoorlyDiscriminating = 4,      // 0 <= discrimination < 0.2
    NegativelyDiscriminating = 8,  // below 0: the key may be wrong
    TooFewAnswers = 16,            // asked fewer times than Options::minRecords
};

struct ItemStats {
    int position = 0;  // 1-based place in the test file
    int asked = 0;     // answered by this many pupils
    int right = 0;
    double facility = 0;                   // right / asked, 0..1
    std::optional<double> discrimination;  // point-biserial with the rest score
    std::array<int, 4> chosen{};
    unsigned flags = 0;
};

struct TestStats {
    TestKey key;
    int records = 0;
    int questions = 0;
    std::array<int, 4> grades{};  // counts of grades 2, 3, 4, 5
    double meanPercent = 0;
    std::optional<double> sdPercent;  // sample standard deviation
    std::optional<double> kr20;       // over the pupils who answered every question
    int completeRecords = 0;
    bool tooFew = false;           // records < minRecords
    std::vector<ItemStats> items;  // one per question, by position
    QDateTime first, last;
};

// The test versions in `results` (journal records only), by name, then by
// their first record's date.
std::vector<TestKey> TestsIn(const std::vector<Result>& results);

TestStats ComputeStats(const TestKey& key, const std::vector<const Record*>& records,
                       const Options& options = {});

// The records of one version out of all results.
std::vector<const Record*> RecordsOf(const std::vector<Result>& results, const TestKey& key);

// Plain-Russian notes for the flags, joined by "; ".
QString FlagText(unsigned flags);

}  // namespace velumar::journal
