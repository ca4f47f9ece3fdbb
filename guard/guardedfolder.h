// The guarded class folder, held open as a directory: every file the service
// touches is named relative to it, by a bare name, without following links.
// The running tests reach it through velumar::ClassFolder only.
#pragma once

#include "classfolder.h"  // the interface, in logic/

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace velumar::guard {

class GuardedFolder final : public velumar::ClassFolder {
public:
    // Opens `path`. Refused, with the reason, when it is not a directory or
    // when anybody may write to it (then it is not a guarded folder and the
    // service has no business there).
    static std::variant<std::unique_ptr<GuardedFolder>, std::string> Open(const char* path);
    ~GuardedFolder() override;
    GuardedFolder(const GuardedFolder&) = delete;
    GuardedFolder& operator=(const GuardedFolder&) = delete;

    int fd() const { return fd_; }
    // Regular files whose UTF-8 names have no dot, in byte order. Links,
    // folders, pipes and hidden files are not tests.
    std::vector<std::string> TestFileNames() const;

    // Opens a regular file of the folder for reading: a bare name only, no
    // link followed, no wait on a pipe. Returns the descriptor, or -1 with
    // errno set (ELOOP for a link; EINVAL for a name that is not bare or for
    // anything but a regular file).
    int OpenForReading(const std::string& name) const;

    // In byte order; the pupil's program sorts them for its list.
    QStringList ListTests() override;
    LoadError OpenTest(const QString& name, Test* test) override;
    // One try each: a lock another program holds is reported at once.
    AppendOutcome AppendLog(const QString& line) override;
    AppendOutcome AppendJournal(const QByteArray& recordLine) override;
    AttemptStore& states() override { return states_; }
    // Only the service writes its states here; a teacher's program in the
    // open mode may write records left here, under the same lock.
    bool WritesAlone() const override { return true; }

private:
    explicit GuardedFolder(int fd);

    int fd_;
    AttemptStore states_;
};

}  // namespace velumar::guard
