#include "groupcommit.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumar::guard {

namespace {

// Syncs side by side: the file system joins syncs that wait together into
// one journal commit, so a round of forty states costs about one.
constexpr std::size_t kSyncThreads = 8;

// A file system without sync (some network folders) is no failure.
bool Synced(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

}  // namespace

GroupCommit::~GroupCommit()
{
    Commit();
}

GroupCommit::Change* GroupCommit::LastOf(const QByteArray& name)
{
    for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
        if (it->name == name)
            return &*it;
    }
    return nullptr;
}

void GroupCommit::Discard(Change& change)
{
    if (change.file >= 0) {
        ::close(change.file);
        ::unlinkat(change.folder, change.temp.constData(), 0);
    }
    change.file = -1;
}

void GroupCommit::Replace(int folder, int file, const QByteArray& temp, const QByteArray& name)
{
    Change* last = LastOf(name);
    // Removed, then made anew: the removal must reach the disk first.
    if (last && last->file < 0) {
        Commit();
        last = nullptr;
    }
    const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (last) {
        // Replaced twice in a round: only the newer bytes need syncing.
        Discard(*last);
        ::close(last->folder);
        last->folder = own;
        last->file = file;
        last->temp = temp;
        return;
    }
    changes_.push_back({own, file, temp, name});
}

void GroupCommit::Remove(int folder, const QByteArray& name)
{
    if (Change* last = LastOf(name); last && last->file >= 0) {
        // Its new bytes are not wanted any more; the old file still goes.
        Discard(*last);
        last->temp.clear();
        return;
    }
    changes_.push_back({::fcntl(folder, F_DUPFD_CLOEXEC, 0), -1, QByteArray(), name});
}

void GroupCommit::Settle(const QByteArray& name)
{
    if (name.isEmpty() ? !changes_.empty() : LastOf(name) != nullptr)
        Commit();
}

bool GroupCommit::Commit()
{
    if (changes_.empty())
        return true;
    ++rounds_;
    std::vector<Change*> files;
    for (Change& c : changes_) {
        if (c.file >= 0)
            files.push_back(&c);
    }
    std::vector<char> synced(files.size(), 0);
    std::atomic<std::size_t> next{0};
    const auto syncSome = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++)
            synced[i] = Synced(files[i]->file) ? 1 : 0;
    };
    {
        std::vector<std::thread> helpers;
        for (std::size_t i = 1; i < std::min(files.size(), kSyncThreads); ++i)
            helpers.emplace_back(syncSome);
        syncSome();
        for (std::thread& t : helpers)
            t.join();
    }
    filesSynced_ += static_cast<long long>(files.size());
    bool ok = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        Change& c = *files[i];
        if (::close(c.file) != 0 && errno != EINTR)
            synced[i] = 0;
        c.file = -1;
        if (synced[i] &&
            ::renameat(c.folder, c.temp.constData(), c.folder, c.name.constData()) == 0)
            continue;
        ::unlinkat(c.folder, c.temp.constData(), 0);
        ok = false;
    }
    // The renames on disk before anything is removed: a finished test's
    // record is kept before the state it replaces goes.
    std::vector<int> folders;
    const auto syncFolders = [&] {
        for (int folder : folders) {
            if (!Synced(folder))
                ok = false;
        }
        folders.clear();
    };
    const auto touched = [&](int folder) {
        struct stat a {};
        if (::fstat(folder, &a) != 0)
            return;
        for (int seen : folders) {
            struct stat b {};
            if (::fstat(seen, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
                return;
        }
        folders.push_back(folder);
    };
    bool removals = false;
    for (const Change& c : changes_) {
        if (!c.temp.isEmpty())
            touched(c.folder);
        removals = removals || c.temp.isEmpty();
    }
    syncFolders();
    // A failed sync may have left a record unkept: nothing is removed then,
    // and the next start sorts it out from what is on disk.
    if (removals && ok) {
        for (const Change& c : changes_) {
            if (c.temp.isEmpty() && ::unlinkat(c.folder, c.name.constData(), 0) == 0)
                touched(c.folder);
        }
        syncFolders();
    }
    for (Change& c : changes_)
        ::close(c.folder);
    changes_.clear();
    return ok;
}

}  // namespace velumar::guard
