// A disk of the test's own that fails the way a full or broken one does
// under the page cache: a write is taken, and only its sync finds that the
// blocks have nowhere to go. It is an ext2 file system on a loop device
// over a sparse image in a 4 MiB tmpfs; filling the tmpfs leaves every
// block not written before without room. A child holds it mounted in a
// mount namespace of its own, so nothing of it shows outside; this process
// reaches it through /proc/CHILD/root. Needs root.
#pragma once

#include <sys/types.h>

#include <string>

namespace guardtest {

class FailingDisk {
public:
    FailingDisk();
    // The child ends, and with its namespace the mounts and the loop device go.
    ~FailingDisk();
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    // Empty once it is mounted; else why it could not be.
    const std::string& problem() const { return problem_; }
    // The file system's root as this process reaches it.
    std::string path() const;
    // From now on no block written anew reaches the disk: what is written
    // now stays in the cache and its sync fails. False when it could not.
    bool Fail();
    // And from now on they do again.
    void Mend();

private:
    std::string Inside(const std::string& where) const;

    std::string scratch_;  // the mount points, empty outside the child's namespace
    pid_t child_ = -1;
    int hold_ = -1;  // its end closed: the child ends
    std::string problem_;
};

}  // namespace guardtest
