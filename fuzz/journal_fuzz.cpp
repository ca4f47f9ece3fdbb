// Feeds arbitrary bytes to the journal reader: whatever a teacher's
// spreadsheet or a damaged disk left in the file, reading never fails, every
// line is either a record or counted, and a record read back is written the
// same way again. The same bytes as a class folder's journal and log: the
// folder, read a record at a time, gives the very records of the whole file,
// newest first, and accounts for every line of the log.
#include "foldersource.h"
#include "invariant.h"
#include "journalrecord.h"
#include "scratch.h"

#include <QByteArray>
#include <QDir>

#include <algorithm>

#include <cstddef>
#include <cstdint>

using namespace velumar::journal;

namespace {

int NonBlankLines(QByteArrayView bytes)
{
    int n = 0;
    ForEachLine(bytes, [&n](QByteArrayView) { ++n; });
    return n;
}

struct Rows : RowSink {
    std::vector<Result> rows;
    void Classes(const std::vector<FolderReport>&) override {}
    void Row(const Result& r) override { rows.push_back(r); }
};

void ReadAsAFolder(const QByteArray& bytes, const ParsedJournal& whole)
{
    const QString folder = fuzzing::ScratchFolder();
    fuzzing::WriteScratchFile(QDir(folder).filePath(kJournalFileName), bytes);
    fuzzing::WriteScratchFile(QDir(folder).filePath(kLegacyLogName), bytes);
    Rows got;
    const std::vector<FolderReport> reports = FolderSource({folder}).Read(got);
    EXPECT_THAT(reports.size() == 1 && reports[0].error.isEmpty());
    EXPECT_THAT(reports[0].damaged == whole.damaged && reports[0].newer == whole.newer);
    // The whole file's records, newest first; at one instant the later written first.
    std::vector<Record> expected(whole.records.rbegin(), whole.records.rend());
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Record& a, const Record& b) { return a.when > b.when; });
    size_t journal = 0;
    for (const Result& r : got.rows)
        if (r.source == Source::Journal) {
            EXPECT_THAT(journal < expected.size() && r.record == expected[journal]);
            ++journal;
        }
    EXPECT_THAT(journal == expected.size());
    const int legacy = static_cast<int>(got.rows.size() - journal);
    EXPECT_THAT(legacy + reports[0].legacyMatched + reports[0].legacyUnreadable ==
                NonBlankLines(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ParsedJournal p = ParseJournal(bytes);
    const int lines = NonBlankLines(bytes);
    EXPECT_THAT(p.damaged >= 0 && p.newer >= 0);
    // No line is counted twice; header lines, wherever they stand, are not counted.
    const qsizetype accounted = static_cast<qsizetype>(p.records.size()) + p.damaged + p.newer;
    EXPECT_THAT(accounted <= lines);
    for (const Record& r : p.records) {
        EXPECT_THAT(r.grade >= 2 && r.grade <= 5);
        EXPECT_THAT(r.right >= 0 && r.right <= r.asked && r.asked <= r.questions);
        for (const ItemAnswer& a : r.answers)
            EXPECT_THAT(a.position >= 1 && a.position <= r.questions && a.chosen >= 1 &&
                        a.chosen <= 4);
        // What was read is written again as one line that reads back and is
        // written the same (a control character read from a damaged file has
        // become a blank by then).
        const QByteArray again = RecordLine(r);
        EXPECT_THAT(again.endsWith("\r\n") && again.count('\n') == 1);
        const ParsedJournal back = ParseJournal(JournalHeader() + again);
        EXPECT_THAT(back.records.size() == 1 && back.damaged == 0);
        EXPECT_THAT(RecordLine(back.records[0]) == again);
    }
    ReadAsAFolder(bytes.toByteArray(), p);
    return 0;
}
