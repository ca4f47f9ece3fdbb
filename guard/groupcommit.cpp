#include "groupcommit.h"

#include <QFile>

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
    std::vector<int> failed(files.size(), 0);  // the errno of each file's sync
    std::atomic<std::size_t> next{0};
    const auto syncSome = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++)
            failed[i] = Synced(files[i]->file) ? 0 : errno;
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
    std::vector<UnkeptChange> unkept;
    const auto tell = [&](UnkeptChange::Kind kind, const Change& c, int error) {
        unkept.push_back({kind, QFile::decodeName(c.name), error});
    };
    bool ok = true;
    std::vector<const Change*> renamed;
    for (std::size_t i = 0; i < files.size(); ++i) {
        Change& c = *files[i];
        if (::close(c.file) != 0 && errno != EINTR && failed[i] == 0)
            failed[i] = errno;
        c.file = -1;
        if (failed[i] == 0 &&
            ::renameat(c.folder, c.temp.constData(), c.folder, c.name.constData()) == 0) {
            renamed.push_back(&c);
            continue;
        }
        if (failed[i] == 0)
            failed[i] = errno;
        ::unlinkat(c.folder, c.temp.constData(), 0);
        tell(UnkeptChange::Kind::NotReplaced, c, failed[i]);
        ok = false;
    }
    // The renames on disk before anything is removed: a finished test's
    // record is kept before the state it replaces goes.
    std::vector<int> folders;
    const auto same = [](int a, int b) {
        struct stat x {};
        struct stat y {};
        return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev &&
               x.st_ino == y.st_ino;
    };
    // Each folder's sync; what it held is not surely on disk when it fails.
    const auto syncFolders = [&](const std::vector<const Change*>& held, UnkeptChange::Kind kind) {
        for (int folder : folders) {
            if (Synced(folder))
                continue;
            const int error = errno;
            ok = false;
            for (const Change* c : held) {
                if (same(c->folder, folder))
                    tell(kind, *c, error);
            }
        }
        folders.clear();
    };
    const auto touched = [&](int folder) {
        for (int seen : folders) {
            if (same(folder, seen))
                return;
        }
        folders.push_back(folder);
    };
    for (const Change& c : changes_) {
        if (!c.temp.isEmpty())
            touched(c.folder);
    }
    syncFolders(renamed, UnkeptChange::Kind::NotSynced);
    // A failed sync may have left a record unkept: nothing is removed then,
    // and whoever asked is told, to remove it once it is safe.
    std::vector<const Change*> removed;
    for (const Change& c : changes_) {
        if (!c.temp.isEmpty())
            continue;
        if (!ok) {
            tell(UnkeptChange::Kind::NotRemoved, c, 0);
        } else if (::unlinkat(c.folder, c.name.constData(), 0) == 0) {
            touched(c.folder);
            removed.push_back(&c);
        } else if (errno != ENOENT) {
            tell(UnkeptChange::Kind::NotRemoved, c, errno);
        }
    }
    syncFolders(removed, UnkeptChange::Kind::NotRemoved);
    for (Change& c : changes_)
        ::close(c.folder);
    changes_.clear();
    // Told once the round is over: what the listener does cannot disturb it.
    if (listener_) {
        for (const UnkeptChange& u : unkept)
            listener_(u);
    }
    return ok;
}

}  // namespace velumar::guard
