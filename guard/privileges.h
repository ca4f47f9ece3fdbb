// What the helper does to itself before it trusts anything: a clean process
// image, and the class group held only around the file operations.
#pragma once

#include <sys/types.h>

namespace velumar::guard {

// Descriptors 0..2 open (on /dev/null when the caller closed one), all
// others closed; the environment cleared but for a fixed PATH and locale;
// umask 007 so that what the helper creates stays the group's.
void CleanProcess();

// The group the helper was started with (setgid) against the caller's own.
// Lowered, the effective group is the caller's; the class group stays the
// saved one, to be raised again for one file operation at a time.
class GroupAccess {
public:
    GroupAccess();
    // False when the program runs without a group of its own (not setgid).
    bool privileged() const { return privileged_ != real_; }
    gid_t group() const { return privileged_; }
    void Raise() const;
    void Lower() const;

private:
    gid_t real_;
    gid_t privileged_;
};

// The group raised for the lifetime of this object.
class WithGroup {
public:
    explicit WithGroup(const GroupAccess& access) : access_(access) { access_.Raise(); }
    ~WithGroup() { access_.Lower(); }
    WithGroup(const WithGroup&) = delete;
    WithGroup& operator=(const WithGroup&) = delete;

private:
    const GroupAccess& access_;
};

// Whether the caller may name another class folder: only when that gives it
// nothing it does not have already (the program runs without a group of its
// own), or when it is root.
bool MayChooseFolder();

}  // namespace velumar::guard
