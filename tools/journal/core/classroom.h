// Reading class folders: the journal and the legacy log of each.
#pragma once

#include "journalrecord.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velumar::journal {

inline const QString kLegacyLogName = QStringLiteral("Itog.mp3");

enum class Source { Journal, Legacy };

// A test version: its name and the fingerprint of its file's bytes.
struct TestKey {
    QString testName;
    QString fingerprint;

    friend bool operator==(const TestKey&, const TestKey&) = default;
};

// One row of the teacher's table. A legacy line carries only the surname,
// the grade and the time: its record has nothing else filled in.
struct Result {
    Source source = Source::Journal;
    int folder = 0;  // index into Classroom::folders
    Record record;
};

struct FolderReport {
    QString path;
    QString className;  // the folder's own name
    bool hasJournal = false;
    bool hasLegacy = false;
    int damaged = 0;           // journal lines that could not be read
    int newer = 0;             // journal lines of a later format version
    int legacyUnreadable = 0;  // legacy lines not of the usual shape
    int legacyMatched = 0;     // legacy lines left out: their journal record is shown
    QString error;             // Russian, empty when the folder was read
    // Not reached at all (a lab out of reach): nothing was read, what was
    // read before still stands.
    bool unreached = false;
};

struct Classroom {
    std::vector<FolderReport> folders;
    std::vector<Result> results;  // newest first, legacy lines last
};

// "Петров Оценка 4 Время 12 минут 5 секунд"; the surname may hold blanks.
std::optional<Record> ParseLegacyLine(const QString& line);

// A folder with neither log stands for the school share above the classes:
// it is replaced by its subfolders that have one, in name order. A folder
// named twice (by a link, with a trailing slash) is kept once, as first named.
QStringList ClassFolders(const QStringList& folders);

// Reads every folder as one class (see ClassFolders for a share's folder),
// all of it at once: the order of RecordSource::Read.
Classroom LoadClassrooms(const QStringList& folders);

// Question texts by position (index 0 is question 1) of the test file named
// `testName` in one of `folders` whose bytes have `fingerprint`; empty when
// no such file is there any more (the test was edited since).
QStringList QuestionTexts(const QStringList& folders, const QString& testName,
                          const QString& fingerprint);

}  // namespace velumar::journal
