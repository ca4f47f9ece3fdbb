// The class folder, held open as a directory: every file the helper touches
// is named relative to it, by a bare name, without following links.
#pragma once

#include "privileges.h"

#include <string>
#include <variant>
#include <vector>

namespace velumar::guard {

class ClassFolder {
public:
    // Opens `path` with the group raised. Refused, with the reason, when it
    // is not a directory or when anybody may write to it (then it is not a
    // guarded folder and the helper has no business there).
    static std::variant<ClassFolder, std::string> Open(const char* path, const GroupAccess& group);

    ClassFolder(ClassFolder&& other) noexcept;
    ClassFolder& operator=(ClassFolder&&) = delete;
    ClassFolder(const ClassFolder&) = delete;
    ~ClassFolder();

    int fd() const { return fd_; }
    // The folder as a path that leads to the open directory, whatever is
    // renamed meanwhile: for code that takes a folder name.
    std::string PathOfDescriptor() const;

    // Regular files whose UTF-8 names have no dot, in byte order. Links,
    // folders, pipes and hidden files are not tests.
    std::vector<std::string> ListTests() const;

    // Opens a regular file of the folder for reading: a bare name only, no
    // link followed, no wait on a pipe. Returns the descriptor, or -1 with
    // errno set (ELOOP for a link; EINVAL for a name that is not bare or for
    // anything but a regular file).
    int OpenForReading(const std::string& name) const;

    const GroupAccess& group() const { return group_; }

private:
    ClassFolder(int fd, const GroupAccess& group) : fd_(fd), group_(group) {}

    int fd_;
    const GroupAccess& group_;
};

// A name that can only mean a file directly inside the folder.
bool IsBareName(const std::string& name);

}  // namespace velumar::guard
