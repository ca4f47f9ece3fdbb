// One connection's side of the service: which request is allowed when, the
// test named only from the listing, the pupil's test found in the registry
// by the account the kernel names, never by anything the request says.
#pragma once

#include "attempt.h"
#include "protocol.h"
#include "registry.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velumar::guard {

// Most requests one connection may send: a test at one tick per 250 ms for
// its 30 minutes is some 7 200; the rest is slack for slow windows.
inline constexpr int kMaxRequests = 50'000;

class Conversation {
public:
    Conversation(Registry& registry, ClassFolder& folder, Taker taker);

    // The reply to one line (without its '\n').
    Reply Handle(std::string_view line);
    // After the reply to the line just handled has gone out: a test that
    // request ended gets its first try at the record here, so the pupil sees
    // the end without waiting for the log.
    void AfterReply();
    // After the round's states went to the lab, before the reply goes out:
    // the reply that takes its place when the test went on elsewhere.
    std::optional<Reply> MovedMeanwhile();
    // True once the connection must close: quit, a broken line, the limit.
    bool done() const { return done_; }
    const Taker& taker() const { return taker_; }

private:
    enum class Stage { Greeting, Choosing, Opened, Running, Ended };

    Reply Dispatch(const Request& request);
    Reply Refuse(ErrorCode code, std::string message);
    void NoteEnding();
    // The refusal for a test another PC holds now (a refusal Committed()
    // gave, or the attempt already dropped); nothing while it is this PC's.
    std::optional<Reply> Moved(const QString& refusal = QString());

    Registry& registry_;
    ClassFolder& folder_;
    Taker taker_;
    Stage stage_ = Stage::Greeting;
    QString name_;                // the test opened
    std::optional<Test> opened_;  // as loaded then, unless it was running
    std::shared_ptr<Attempt> attempt_;
    bool recordDue_ = false;
    int handled_ = 0;
    bool done_ = false;
};

}  // namespace velumar::guard
