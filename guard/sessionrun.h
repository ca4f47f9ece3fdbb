// The real test behind the helper: the project's loader and test session,
// the helper's own clock, the results log and journal of the class folder, and the
// running test's saved state in the folder's hidden subfolder.
#pragma once

#include "classfolder.h"
#include "foldertests.h"
#include "server.h"

#include <QString>

#include <functional>
#include <memory>

namespace velumar {
class Clock;
class Random;
struct AppendOutcome;
namespace journal {
struct Record;
}
}  // namespace velumar

namespace velumar::guard {

struct SessionParts {
    // The clock and generator of the session; the system ones when empty.
    std::function<std::unique_ptr<Clock>()> clock;
    std::function<std::unique_ptr<Random>()> random;
    // Appends one result line; by default to the class folder's log, with
    // the group raised.
    std::function<AppendOutcome(const QString& line)> appendLine;
    // Appends the journal record right after the line; by default to the
    // class folder's journal, with the group raised.
    std::function<AppendOutcome(const journal::Record& record)> appendRecord;
};

// Makes runs of the tests of `folder` (which must outlive them).
RunMaker SessionRuns(const ClassFolder& folder, SessionParts parts = {});

}  // namespace velumar::guard
