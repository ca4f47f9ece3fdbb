// The journal: one CSV record per finished test, beside the legacy log.
//
// "Журнал.csv" in the class folder. The name has a dot, so it is never listed
// as a test, and ends in .csv, so a double-click opens it in LibreOffice Calc
// or Excel. It is Cyrillic like the tests beside it: the teacher looks for it
// by name, and any medium that mangled the name would mangle the tests too.
//
// Layout: UTF-8 with a byte order mark (Excel reads BOM-less CSV in the ANSI
// code page; both Calc and Excel take the BOM as "this is UTF-8"), fields
// separated by ";" (Excel in a Russian locale splits on its list separator,
// which is ";" because "," is the decimal comma; Calc offers ";" in its import
// dialog), CR LF line ends. Line 1 names the format and its version, line 2
// holds the Russian column headers, every later line is one record whose first
// field repeats the version, so that lines a newer program appends to an older
// file are still recognised and skipped.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace velumar::journal {

// Version 2 added the attempt number and the abandoned test; version 1
// records are still read.
inline constexpr int kFormatVersion = 2;
inline const QString kJournalFileName = QStringLiteral("Журнал.csv");

// Abandoned: the test was begun, but its file changed or vanished before
// it could end.
enum class Ending { AllAnswered, TimeOut, Abandoned };

struct ItemAnswer {
    int position = 0;  // 1-based place of the question in the test file
    int chosen = 0;    // 1..4, in the file's order of answers
    bool right = false;

    friend bool operator==(const ItemAnswer&, const ItemAnswer&) = default;
};

struct Record {
    QDateTime when;  // local time with its offset from UTC
    QString testName;
    QString fingerprint;  // lowercase hex SHA-256 of the test file's bytes
    QString computer;
    QString login;
    QString surname;
    int questions = 0;  // in the test
    int asked = 0;      // shown to the pupil, the one on screen at time out included
    int right = 0;
    int percent = 0;
    int grade = 0;         // 2..5
    int recountGrade = 0;  // 0: no recount
    int hintsUsed = 0;
    int durationSeconds = 0;
    int attempt = 0;  // the account's n-th test of this name; 0 when not known
    Ending ending = Ending::AllAnswered;
    std::vector<ItemAnswer> answers;  // in asking order, answered questions only

    friend bool operator==(const Record&, const Record&) = default;
};

// Lowercase hex SHA-256 of a test file's bytes.
QString Fingerprint(QByteArrayView testFileBytes);

// The bytes a new journal starts with: BOM, format line, column headers.
QByteArray JournalHeader();

// One record as one CR LF ended UTF-8 line. Text fields are quoted when they
// hold the separator, a quote or a leading blank; control characters become
// blanks so a record never spans lines; a text starting with = + - @ or ' gets
// a leading ' so that a spreadsheet never takes a typed surname for a formula
// (ParseJournal removes it again).
QByteArray RecordLine(const Record& r);

// One CSV field as RecordLine writes text: quoted when needed, never a formula.
QByteArray CsvField(const QString& text);

struct ParsedJournal {
    std::vector<Record> records;
    int damaged = 0;        // lines that are not a whole, sound record
    int newer = 0;          // records of a later format version, skipped
    int headerVersion = 0;  // 0 when the format line is missing
};

// Calls `f(line)` for every line of `bytes` that is not blank, its CR LF or LF
// taken off; the last line need not be ended.
template <class F>
void ForEachLine(QByteArrayView bytes, F&& f)
{
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = bytes.sliced(pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            f(line);
    }
}

// Reads a whole journal. Never fails: what cannot be read is counted.
// A journal saved again from Excel as "CSV (разделители - запятые)" is read
// too: lines that are not valid UTF-8 as Windows-1251, dates as "21.12.2026 10:00".
ParsedJournal ParseJournal(QByteArrayView bytes);

// Reads a journal one line at a time, as ParseJournal reads it whole, for a
// reader that does not hold every record at once. It is given the lines
// ForEachLine gives, the byte order mark taken off the first.
class JournalLineReader {
public:
    enum class Line { Record, Heading, Newer, Damaged };

    JournalLineReader();
    ~JournalLineReader();
    JournalLineReader(const JournalLineReader&) = delete;
    JournalLineReader& operator=(const JournalLineReader&) = delete;

    // `first`: the journal's first line, the only place of its format line.
    // `record` is filled only for Line::Record; its answers keep their room.
    Line Read(QByteArrayView line, bool first, Record* record);
    int HeaderVersion() const;  // 0 while no format line was read

private:
    struct State;
    std::unique_ptr<State> d_;
};

// The instant a record line was written, in milliseconds since the epoch,
// from its date and zone alone; nullopt when they cannot be read, and the
// line is then no record.
std::optional<qint64> RecordInstant(QByteArrayView line);

// Whose record a RecordLine() is (of this format or the first): the account
// and the test, and nothing else of it read; nullopt for a line no
// RecordLine() writes.
struct RecordTaker {
    QString login;
    QString testName;
};
std::optional<RecordTaker> TakerOfRecord(QByteArrayView line);

}  // namespace velumar::journal
