// The service's saved states made durable a round at a time: every file a
// round of requests replaced or removed is synced together, in a few disk
// syncs whatever their number, before any reply of the round goes out.
#pragma once

#include "savedtest.h"

#include <QByteArray>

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
    // depended on it is left as it was.
    bool Commit();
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
    long long rounds_ = 0;
    long long filesSynced_ = 0;
};

}  // namespace velumar::guard
