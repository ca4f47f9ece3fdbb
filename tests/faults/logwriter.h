// Helpers for the results-log fault tests: a log folder, the bytes a line
// must have on disk, and appends run in a child process under a handicap.
#pragma once

#include "resultlog.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace faults {

// Windows-1251 bytes of a text of ASCII and Russian letters, worked out
// here rather than by the program's own encoder.
QByteArray Cp1251(const QString& text);

QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);

// What came back from a child; `ran` is false when the child could not
// even set up its handicap (then `setupError` says why).
struct ChildOutcome {
    bool ran = false;
    QString setupError;
    velumar::AppendOutcome outcome;
};

// Runs `body` in a forked child and returns what it reported, or nothing
// when the child failed, crashed or outlived `timeoutMs` (it is then killed).
std::optional<QByteArray> RunInChild(const std::function<QByteArray()>& body, int timeoutMs,
                                     QString* why);

// Forks; the child runs `handicap` (returns an empty text on success, or
// why it failed), then AppendResult(line, folder, lockWaitMs), and reports.
ChildOutcome AppendInChild(const QString& line, const QString& folder, int lockWaitMs,
                           const std::function<QString()>& handicap);

// The handicap that makes mode bits bite: as root, become the nobody user.
QString DropRootIfAny();

// Throwaway accounts for the tests run as root: two pupils who share a
// class group.
struct Account {
    uid_t uid;
    gid_t gid;
};
inline constexpr gid_t kClassGroup = 48150;
inline constexpr Account kPupilA{48151, 48151};
inline constexpr Account kPupilB{48152, 48152};

// In a child: become `who` (with the class group as the one extra group)
// under `umask`. Empty on success, else why not.
QString Become(Account who, mode_t umask);

// A child that takes a whole-file write lock on `path` and holds it until
// Release() or destruction.
class LockHolder {
public:
    explicit LockHolder(const QString& path);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool holding() const { return holding_; }
    int pid() const { return pid_; }
    void Release();

private:
    int pid_ = -1;
    int releaseFd_ = -1;
    bool holding_ = false;
};

}  // namespace faults
