// The helper's side of the conversation: which request is allowed when, the
// test named only from the listing, the log written once the test has ended.
// What a test run does is behind the interfaces below, so the same rules hold
// for the real session and for the fakes of the tests.
#pragma once

#include "protocol.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velumar::guard {

// One running test, as the helper keeps it.
class Run {
public:
    virtual ~Run() = default;
    virtual OpenedReply Opened() const = 0;
    // Why a surname is refused; nothing when it is accepted.
    virtual std::optional<std::string> SurnameRefusal(const std::string& surname) const = 0;
    // Takes the surname, puts the first question on screen (or, when the
    // pupil left this test unfinished, the saved one), starts the clock.
    virtual QuestionReply Begin(const std::string& surname) = 0;
    virtual AnsweredReply Answer(int index) = 0;
    virtual StatusReply Tick() = 0;
    // One hint, while the allowance lasts and the test runs.
    virtual std::optional<HintReply> Hint() = 0;
    virtual Ending ending() const = 0;
    // The figures of an ended test, without the log outcome.
    virtual ResultReply Result() const = 0;
    // Appends the result line of the ended test to the log.
    virtual LogFields AppendToLog() = 0;
    // Nothing has come from the pupil's program for a while: the test's
    // clock and what is kept of it are brought up to now, so that a stopped
    // program and a killed helper gain no time.
    virtual void Idle() {}
    // The pupil's program has left a running test: as Idle, at once.
    virtual void Leave() {}
};

// The class folder as the helper sees it.
class ClassTests {
public:
    virtual ~ClassTests() = default;
    virtual std::vector<std::string> List() = 0;
    // Loads a test the listing holds.
    virtual std::variant<std::unique_ptr<Run>, ErrorReply> Open(const std::string& name) = 0;
};

// Most requests one helper answers: a test at one tick per 250 ms for its
// 30 minutes is some 7 200; the rest is slack for slow windows.
inline constexpr int kMaxRequests = 50'000;

class Server {
public:
    explicit Server(ClassTests& tests) : tests_(tests) {}

    // The reply to one line (without its '\n').
    Reply Handle(std::string_view line);
    // After the reply to the line just handled has gone out: the log is
    // written here, so the pupil sees the test's end without waiting for it.
    void AfterReply();
    // True once the helper must stop: quit, a broken line, the limit.
    bool done() const { return done_; }
    // Nothing came for kIdleMs; the pupil's program closed its side. A test
    // that ran out of time meanwhile is logged.
    void Idle();
    void InputClosed();

private:
    enum class Stage { Greeting, Choosing, Opened, Running, Ended };

    Reply Dispatch(const Request& request);
    Reply Refuse(ErrorCode code, std::string message);
    void NoteEnding();

    ClassTests& tests_;
    Stage stage_ = Stage::Greeting;
    std::unique_ptr<Run> run_;
    bool logDue_ = false;
    std::optional<LogFields> log_;
    int handled_ = 0;
    bool done_ = false;
};

// How long the helper waits for a request before it keeps the test up to
// date by itself: the longest a crash may cost of the clock.
inline constexpr int kIdleMs = 5000;

// Serves requests from `in` and writes replies to `out` until the caller
// closes `in`, quits, or breaks the protocol. Returns the exit status.
int Serve(Server& server, int in, int out, int idleMs = kIdleMs);

}  // namespace velumar::guard
