// Where the teacher's rows come from: class folders on disk, or a database
// that the PCs of a lab write to. The figures, the exports and the window
// read rows through this alone, one row at a time, so that no source has to
// hold a school's years in memory.
#pragma once

#include "classroom.h"
#include "running.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace velumar::journal {

// What a source gives its rows to.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Once, before the first row: the classes the rows' `folder` indexes, with
    // their names and paths (what was skipped in them is known only at the end).
    virtual void Classes(const std::vector<FolderReport>& classes) = 0;
    // A row, its record included, lives only for the call.
    virtual void Row(const Result& row) = 0;
};

class RecordSource {
public:
    virtual ~RecordSource() = default;

    // Gives every row once, in the order the journal shows them first: the
    // dated records newest first (at one instant: class by class in the order
    // of the classes, the later written first), then the log lines no record
    // stands for, class by class, the latest first. Returns the classes read,
    // with what went wrong in each.
    virtual std::vector<FolderReport> Read(RowSink& sink) = 0;

    // Read for a window: a source that waits on a network fills `sink` away
    // from the caller's thread and calls `done` from the caller's event loop
    // (never, when the source is gone first). The default reads at once.
    virtual void ReadThen(std::shared_ptr<RowSink> sink,
                          std::function<void(std::vector<FolderReport>)> done)
    {
        done(Read(*sink));
    }

    // The question texts of a test version by position (index 0 is question
    // 1); empty when the source no longer has that version of the test.
    virtual QStringList QuestionTexts(const TestKey& key) const = 0;

    // `changed` is called, from the event loop of the thread that set it,
    // whenever rows may have come or gone since the last Read.
    virtual void OnChange(std::function<void()> changed) = 0;

    // `lost` is called, from the same event loop, when a source that is live
    // (a lab) finds itself cut off before any read says so: what was read is
    // no longer kept up to date. The reason, in Russian. Folders never are.
    virtual void OnLost(std::function<void(QString why)> lost) { (void)lost; }

    // The tests running now, when the source is a lab; null for folders.
    virtual RunningTests* Running() { return nullptr; }
};

// Every row of a source at once, in its order: what the window shows.
Classroom ReadAll(RecordSource& source);

}  // namespace velumar::journal
