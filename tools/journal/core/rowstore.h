// The rows a window shows, kept small: a record's figures and answers in a
// few bytes, every text once. Filters, sorts and the figures of a chosen
// test work on row numbers; no row is copied to be shown.
#pragma once

#include "filter.h"
#include "recordsource.h"
#include "stats.h"

#include <QHash>

#include <vector>

namespace velumar::journal {

class RowStore : public RowSink {
public:
    void Classes(const std::vector<FolderReport>& classes) override;
    void Row(const Result& r) override;

    size_t Size() const { return rows_.size(); }
    Source SourceOf(size_t row) const { return Source(rows_[row].source); }
    const QString& ClassOf(size_t row) const { return classes_[rows_[row].folder]; }
    const std::vector<QString>& ClassNames() const { return classes_; }
    size_t JournalRows() const { return journalRows_; }

    // The row as read, its answers with it when asked for.
    Result At(size_t row, bool answers = false) const;

    // The rows, in the order read, that `filter` lets through.
    std::vector<quint32> Select(const Filter& filter) const;

    // The test versions, by name, then by their first record's date, and that date.
    std::vector<TestKey> Tests() const;
    QDateTime FirstOf(const TestKey& key) const;

    // The figures of one version over `rows`, taken in the order read.
    TestStats StatsOf(const TestKey& key, const std::vector<quint32>& rows,
                      const Options& options = {}) const;
    // Every version's among `rows`, in the order of TestsIn.
    std::vector<TestStats> StatsOfEach(const std::vector<quint32>& rows,
                                       const Options& options = {}) const;

    // Sorts `rows` by a column of the results table as its cells compare:
    // numbers and dates by value, texts as the locale orders them with
    // numbers inside by value, empty cells last either way; equal cells keep
    // their order.
    void Sort(std::vector<quint32>& rows, int column, Qt::SortOrder order) const;

private:
    struct Stored {
        qint64 when;  // ms since the epoch
        qint32 offset;
        quint32 surname, test, fingerprint, computer, login;
        quint32 answersAt;  // into answers_
        qint32 questions, asked, right, hints, duration, attempt;
        quint16 grade;  // a log line may say anything up to 999
        quint8 percent, recount;
        quint8 source : 1, ending : 2;
        quint16 folder;
    };
    quint32 Text(const QString& text);
    quint32 AnswersEnd(size_t row) const;

    std::vector<QString> classes_;
    std::vector<Stored> rows_;
    std::vector<quint32> answers_;  // position << 4 | chosen << 1 | right
    std::vector<QString> texts_;
    QHash<QString, quint32> textIds_;
    struct Version {
        TestKey key;
        QDateTime first;
    };
    std::vector<Version> versions_;
    QHash<quint64, size_t> versionIds_;  // test << 32 | fingerprint
    size_t journalRows_ = 0;
};

}  // namespace velumar::journal
