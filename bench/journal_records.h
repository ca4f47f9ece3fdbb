// Journals of a made-up school for the benchmarks: eight tests of 30 questions.
#pragma once

#include "journalrecord.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <random>

namespace velumar::journal::bench {

inline constexpr int kQuestions = 30;

// The i-th finished test: a pupil of some ability, the questions shuffled.
inline Record Pupil(std::mt19937& rng, int i)
{
    Record r;
    // Sixty records a day, five minutes apart from 8:00: i = 125 gives day 2 and slot 5, so 3
    // September 2020, 8:25. The fixed offset keeps the times the same in any time zone.
    r.when = QDateTime(QDate(2020, 9, 1).addDays(i / 60), QTime(8, 0).addSecs(i % 60 * 300),
                       Qt::OffsetFromUTC, 3 * 3600);
    r.testName = QStringLiteral("Тест по теме %1").arg(i % 8);
    // Taken from the name alone, so all records of one test share a fingerprint and 1000 records
    // fall into eight tests of 125.
    r.fingerprint = Fingerprint(r.testName.toUtf8());
    r.computer = QStringLiteral("kab12-pc%1").arg(i % 15);
    r.login = QStringLiteral("uchenik%1").arg(i % 15);
    r.surname = QStringLiteral("Фамилия%1").arg(i % 900);
    r.questions = kQuestions;
    std::vector<int> order(kQuestions);
    for (int k = 0; k < kQuestions; ++k)
        order[k] = k + 1;
    std::shuffle(order.begin(), order.end(), rng);
    // Drawn once per pupil, so that results differ between pupils and not just between questions.
    const double ability = std::uniform_real_distribution<>(0.2, 0.95)(rng);
    for (int k : order) {
        const bool right = std::bernoulli_distribution(ability)(rng);
        // The wrong choice is the right one's successor, wrapping from 4 to 1, so they never
        // coincide: k = 3 gives 4 or 1.
        r.answers.push_back({k, right ? k % 4 + 1 : (k + 1) % 4 + 1, right});
        r.right += right;
    }
    r.asked = kQuestions;
    // Whole division rounds down: 22 right of 30 is 73 percent, grade 3; 23 is 76, grade 4.
    r.percent = r.right * 100 / kQuestions;
    r.grade = r.percent < 50 ? 2 : r.percent < 75 ? 3 : r.percent < 90 ? 4 : 5;
    r.durationSeconds = 900;
    return r;
}

inline QByteArray JournalOf(int records)
{
    // A fixed seed makes every run measure the same bytes.
    std::mt19937 rng(7);
    QByteArray bytes = JournalHeader();
    for (int i = 0; i < records; ++i)
        bytes += RecordLine(Pupil(rng, i));
    return bytes;
}

// A class folder whose journal holds `records` records.
inline bool WriteJournal(const QString& folder, int records)
{
    const QByteArray bytes = JournalOf(records);
    QFile f(QDir(folder).filePath(kJournalFileName));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace velumar::journal::bench
