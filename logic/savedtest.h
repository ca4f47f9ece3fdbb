// A running test written to the class folder after every answer, so that a
// crash, a power cut or a killed program does not lose it: the same pupil
// continues the same, unchanged test on any PC of the class.
//
// QtCore and POSIX only, so that a separate process holding the session can
// keep the states as well as the pupil's program.
#pragma once

#include "rules.h"
#include "testclock.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace velumar {

// 3: the exam service's clock; 2: the account and attempt. Older ones are read.
inline constexpr int kSavedTestVersion = 3;
// Larger than any real state (100 questions, a long surname) by far.
inline constexpr int kMaxSavedTestBytes = 16 * 1024;
inline constexpr int kMaxSavedSurnameBytes = 512;
inline constexpr int kMaxSavedTestNameBytes = 255;
inline const QString kUnfinishedFolderName = QStringLiteral(".velumar-unfinished");
// A class folder holds a few unfinished tests at a time. The bound keeps
// someone who starts test after test under new surnames from filling the
// disk with their states; a state already saved is still replaced.
inline constexpr int kMaxUnfinishedTests = 1000;
// A running test is saved after every answer and at least this often: what
// a crash may cost of the clock.
inline constexpr double kSaveEverySeconds = 5.0;

struct SavedTest {
    QString testName;          // the file name, as the list shows it
    QByteArray fingerprint;    // lowercase hex SHA-256 of the test file's bytes
    QString surname;           // as typed when the test was begun
    QString account;           // the exam service's account number; empty in the open mode
    int attempt = 1;           // the taker's n-th test of this name
    std::vector<int> order;    // asking order: 0-based places in the test file
    int position = 1;          // 1-based place in `order` of the question on screen
    int right = 0;             // right answers among those given
    std::vector<int> answers;  // the answer chosen (1..4) at positions 1..position-1
    std::vector<int> hinted;   // 1-based positions where a hint was taken, ascending
    int hintsLeft = 0;
    int minutes = 0;  // the clock as the test window shows it
    int seconds = 0;
    QDateTime savedAt;  // UTC, whole seconds; for the teacher's list
    // The exam service's clock (its tests only); the open mode goes on from
    // `minutes`.`seconds`.
    std::optional<ExamClockMark> exam;
    int version = kSavedTestVersion;

    int usedSeconds() const { return minutes * 60 + seconds; }
    friend bool operator==(const SavedTest&, const SavedTest&) = default;
};

// Why a saved state cannot be used, or a store operation failed.
struct SavedTestProblem {
    enum class Kind {
        None,
        Missing,   // no saved state for this pupil and test
        NoFolder,  // the class folder or its hidden folder cannot be opened or made
        NotAFile,  // a link, a folder, a FIFO or a device in its place
        TooBig,
        Unreadable,   // an I/O or permission failure; `error` has the errno
        Damaged,      // the checksum does not match: torn or edited
        Version,      // written by another version of the program
        Malformed,    // not in the form this program writes
        Impossible,   // well-formed, but no real test can be in this state
        OtherPupil,   // it belongs to another surname or test than asked for
        TestChanged,  // the test file differs from the one the state was saved from
        WriteFailed,
        Full,  // the folder holds kMaxUnfinishedTests states already
    };
    Kind kind = Kind::None;
    int error = 0;
    QString message;  // Russian, a reason that fits after "не продолжен: "

    explicit operator bool() const { return kind != Kind::None; }
};

struct SavedTestOrProblem {
    SavedTest value;
    SavedTestProblem problem;

    bool ok() const { return !problem; }
};

// What the saved test is checked against before it is continued.
struct TestFacts {
    QString name;
    QByteArray fingerprint;
    std::vector<int> rightAnswers;  // per question in file order; 0 when none is usable
    int hintsGranted = 0;
    int timeLimitMinutes = kTimeLimitMinutes;
};

// The text form: "key=value" lines in a fixed order, text values
// percent-escaped, ended by the SHA-256 of everything before the last line.
QByteArray SerializeSavedTest(const SavedTest& saved);

// Accepts exactly what SerializeSavedTest writes for a state some real test
// can be in, whatever the bytes; anything else comes back as a problem.
SavedTestOrProblem ParseSavedTest(QByteArrayView bytes);

// Whether `saved` can be continued on `test`: same test, unchanged, and a
// right count that its answers really give.
SavedTestProblem CheckSavedTest(const SavedTest& saved, const TestFacts& test);

// The surname as a key: NFC, blanks trimmed and collapsed, case and Ё folded,
// so "Ёжиков " and "ежиков" find the same test.
QString SurnameKey(const QString& surname);

// The file name of a saved test: hex SHA-256 of its owner's key (see
// StateOwner) and the test name, so no surname ever reaches a path.
QString SavedTestFileName(const QString& owner, const QString& testName);

// What the pupil is told when a saved test is found: it goes on from
// question `position`, or it cannot go on for `reason` (a problem's message).
QString ContinuedNotice(const QString& testName, int position);
QString NotContinuedNotice(const QString& testName, const QString& reason);

// Whose state a saved test is: the account's in the exam service, where one
// account has one test of a name at a time, whatever surname it types; the
// surname's in the open mode, where pupils share an account.
QString StateOwner(const QString& account, const QString& surname);

// An ended test whose record is not in the log and journal yet: kept beside
// the running tests until both are written, so that neither a crash nor a
// locked file loses it.
struct FinishedTest {
    QString fileName;  // where it is kept; chosen when it is first saved
    QString testName;
    QString owner;           // StateOwner() of the test
    int attempt = 1;         // as in its SavedTest
    QString logLine;         // empty once written
    QByteArray journalLine;  // RecordLine(); empty once written
    friend bool operator==(const FinishedTest&, const FinishedTest&) = default;
};

// The text form of a finished test; nothing for bytes it would not write.
QByteArray SerializeFinishedTest(const FinishedTest& finished);
std::optional<FinishedTest> ParseFinishedTest(QByteArrayView bytes);

struct UnfinishedEntry {
    QString fileName;
    SavedTestOrProblem state;  // a damaged file is listed with its problem
    bool misnamed = false;     // it holds another pupil's or test's state
};

// A replacement or removal that a StoreCommits could not make durable,
// told after the call that asked for it has returned.
struct UnkeptChange {
    enum class Kind {
        NotReplaced,  // the name holds what it held before (or nothing)
        NotSynced,    // in place, but the folder's sync failed: a crash may undo it
        NotRemoved,   // still there: a round that failed removes nothing
    };
    Kind kind = Kind::NotReplaced;
    QString fileName;
    int error = 0;  // errno of the failing call; 0 for a removal held back
};

// Why a running test's state did not reach the disk (`error` an errno), as
// a failed Save() would say it.
SavedTestProblem NotSavedProblem(int error);

// Where the store's replacements and removals are made durable. Without
// one, each is synced before its call returns; the exam service gathers a
// round's and syncs them together before any reply of the round goes out.
class StoreCommits {
public:
    virtual ~StoreCommits() = default;
    // `file` (handed over) holds the new bytes of `name`, written as `temp`
    // in `folder` (borrowed) and not synced yet: to be synced, renamed over
    // `name` and the folder synced, in the order the calls came.
    virtual void Replace(int folder, int file, const QByteArray& temp, const QByteArray& name) = 0;
    // `name` in `folder` to go, after every replacement asked before it.
    virtual void Remove(int folder, const QByteArray& name) = 0;
    // The store is about to read `name` (empty: to list the folder): what is
    // pending of it must be on disk first.
    virtual void Settle(const QByteArray& name) = 0;
};

// The class folder's attempts as its disk keeps them: the running tests'
// saved states and the ended tests' records not yet written, in a hidden
// subfolder the test list never shows. Files are replaced atomically
// (written beside, synced, renamed, the folder synced), never reached through
// links, and read only when they are regular files of a bounded size.
class AttemptStore {
public:
    // The class folder by path (the working folder when empty)...
    explicit AttemptStore(const QString& classFolder);
    // ...or by an open directory descriptor, which is duplicated.
    static AttemptStore FromDirectoryFd(int classFolderFd);
    AttemptStore(AttemptStore&& other) noexcept;
    AttemptStore& operator=(AttemptStore&& other) noexcept;
    AttemptStore(const AttemptStore&) = delete;
    AttemptStore& operator=(const AttemptStore&) = delete;
    ~AttemptStore();

    // Why the class folder could not be opened; empty problem when it was.
    const SavedTestProblem& openProblem() const { return openProblem_; }
    // Hands every replacement and removal to `commits` (borrowed; nullptr:
    // each synced at once again).
    void SetCommits(StoreCommits* commits) { commits_ = commits; }

    SavedTestProblem Save(const SavedTest& saved);
    // Missing when there is none; the state is parsed, not checked against a
    // test. `owner` is StateOwner(); a plain surname is the open mode's.
    SavedTestOrProblem Load(const QString& owner, const QString& testName) const;
    // Missing when there was nothing to remove.
    SavedTestProblem Remove(const QString& owner, const QString& testName);

    // The number of the owner's next test of this name (1 for the first),
    // counted on at every call.
    int NextAttemptNumber(const QString& owner, const QString& testName);
    // Counts the owner's tests of this name as `done` at least, never less
    // than they are: the next number is then done + 1 or more.
    void CountAttemptsUpTo(const QString& owner, const QString& testName, int done);

    // Ended tests with records still to write.
    // A name for a new finished test's file, unlike any other.
    static QString NewFinishedFileName();
    SavedTestProblem SaveFinished(const FinishedTest& finished);
    SavedTestProblem RemoveFinished(const FinishedTest& finished);
    QList<FinishedTest> ListFinished(int limit = 10000) const;
    // Missing once it has been written and removed.
    std::optional<FinishedTest> LoadFinished(const QString& fileName) const;
    // The bytes of a kept record's file as they stand; nullopt once it is
    // gone. Compared, never parsed: the exam service's own check.
    std::optional<QByteArray> FinishedBytes(const QString& fileName) const;
    // Makes what was asked of `fileName` durable now, where changes are
    // gathered: before a lock goes, so that another program sees it.
    void Settle(const QString& fileName);
    // Held while one program writes a finished test's record, so that two
    // programs on one class folder never write it twice; false when another
    // holds it now.
    class WriteLock {
    public:
        explicit WriteLock(const AttemptStore& store);
        ~WriteLock();
        WriteLock(const WriteLock&) = delete;
        WriteLock& operator=(const WriteLock&) = delete;
        explicit operator bool() const { return fd_ >= 0; }

    private:
        int fd_ = -1;
    };
    // Every saved test of the folder, sorted by surname and test; at most
    // `limit` files are read.
    QList<UnfinishedEntry> List(int limit = 10000) const;
    // What Load() of the owner and test its file is named for would give of
    // an entry List() showed, without reading it again.
    static SavedTestOrProblem Found(const UnfinishedEntry& entry);
    // Removes a file List() showed, by its name (damaged ones included).
    SavedTestProblem RemoveFile(const QString& fileName);

private:
    AttemptStore() = default;
    int OpenSubfolder(bool create, SavedTestProblem* problem) const;
    SavedTestOrProblem ReadFile(int subfolder, const QString& fileName) const;
    SavedTestProblem ReadBytes(int subfolder, const QString& fileName, QByteArray* out) const;
    // The count of an owner's tests in its file of `subfolder`; 0 when none.
    int CountIn(int subfolder, const QString& countFile) const;
    // Writes `bytes` beside `finalName`, syncs and renames over it.
    SavedTestProblem Replace(int subfolder, const QByteArray& finalName, const QByteArray& bytes,
                             const QString& doing) const;

    int classFd_ = -1;
    SavedTestProblem openProblem_;
    StoreCommits* commits_ = nullptr;
};

}  // namespace velumar
