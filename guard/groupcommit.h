// The service's saved states made durable a round at a time: every file a
// round of requests replaced or removed is synced together, in a few disk
// syncs whatever their number, before any reply of the round goes out.
#pragma once

#include "savedtest.h"

#include <QByteArray>

#include <functional>
#include <vector>

namespace velumar::guard {

class GroupCommit final : public StoreCommits {
public:
    GroupCommit() = default;
    ~GroupCommit() override;
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    void Replace(int folder, int file, const QByteArray& temp, const QByteArray& name) override;
    void Remove(int folder, const QByteArray& name) override;
    void Settle(const QByteArray& name) override;

    // Makes every change gathered since the last call durable: the new
    // files' bytes synced (side by side), renamed in place, the folder
    // synced, and only then the removals. False when a sync failed; what
    // depended on it is left as it was, and each change that did not get
    // to the disk is told to the listener.
    bool Commit();
    // Told of every change a commit could not make durable, a read's
    // commit included, before the call that made the commit goes on. It
    // must not ask the store for changes.
    void OnUnkept(std::function<void(const UnkeptChange&)> listener)
    {
        listener_ = std::move(listener);
    }
    bool empty() const { return changes_.empty(); }
    // Rounds that had anything to commit, and the files they synced.
    long long rounds() const { return rounds_; }
    long long filesSynced() const { return filesSynced_; }

private:
    struct Change {
        int folder = -1;  // our own duplicate
        int file = -1;    // -1 for a removal
        QByteArray temp;
        QByteArray name;
    };
    // The last change asked of `name`, or nullptr.
    Change* LastOf(const QByteArray& name);
    static void Discard(Change& change);

    std::vector<Change> changes_;
    std::function<void(const UnkeptChange&)> listener_;
    long long rounds_ = 0;
    long long filesSynced_ = 0;
};

}  // namespace velumar::guard
