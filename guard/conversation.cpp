/*
 * Drives one connection through a fixed course: greet, choose a test, open it, run it, then read
 * its result and record. Handle() counts and parses a line and passes it to Dispatch(), which
 * checks the verb against stage_ and turns the outcome into a Reply. The attempt is shared with
 * the registry, whose Committed() and Gone() can send the conversation back to choosing. For each
 * request the caller goes through Handle(), MovedMeanwhile() and AfterReply() in that order, since
 * the last acts on the recordDue_ flag the earlier ones set or clear.
 */
#include "conversation.h"

#include "labseat.h"
#include "savedtest.h"
#include "sessionwire.h"

#include <cstdio>
#include <utility>

namespace velumar::guard {

// The registry and the folder are held by reference, so both must outlive the conversation; the
// taker is kept as its own value.
Conversation::Conversation(Registry& registry, ClassFolder& folder, Taker taker)
    : registry_(registry), folder_(folder), taker_(std::move(taker))
{
}

// Only builds the reply: stage_ and done_ stay as they are, so a caller that wants the connection
// closed sets done_ itself.
Reply Conversation::Refuse(ErrorCode code, std::string message)
{
    return ErrorReply{code, std::move(message)};
}

Reply Conversation::Handle(std::string_view line)
{
    if (done_)
        return Refuse(ErrorCode::Order, "the connection is closing");
    // Counted before parsing, so greetings and broken lines use up the allowance too: request 50
    // 000 is still handled, 50 001 is refused and closes the connection.
    if (++handled_ > kMaxRequests) {
        done_ = true;
        return Refuse(ErrorCode::Limit, "too many requests on one connection");
    }
    Parsed<Request> parsed = ReadRequest(line);
    if (const Refusal* r = std::get_if<Refusal>(&parsed)) {
        done_ = true;  // a broken line: nothing after it can be trusted to be framed right
        return Refuse(ErrorCode::Protocol, r->why);
    }
    return Dispatch(std::get<Request>(parsed));
}

Reply Conversation::Dispatch(const Request& request)
{
    if (stage_ == Stage::Greeting) {
        // Set ahead of both checks, so a wrong first verb and a wrong version each close the
        // connection; only a good greeting takes it back.
        done_ = true;
        if (request.verb != Verb::Hello)
            return Refuse(ErrorCode::Order, "the first request must be 'hello " +
                                                std::to_string(kProtocolVersion) + "'");
        if (request.number != kProtocolVersion) {
            return Refuse(ErrorCode::Version,
                          "this service speaks version " + std::to_string(kProtocolVersion));
        }
        done_ = false;
        stage_ = Stage::Choosing;
        return HelloReply{};
    }
    // A test the service's own clock ended since the last request.
    NoteEnding();

    switch (request.verb) {
        case Verb::Hello:
            return Refuse(ErrorCode::Order, "already greeted");
        case Verb::Quit:
            done_ = true;
            return ByeReply{};
        case Verb::List: {
            TestsReply r;
            for (const QString& name : folder_.ListTests())
                r.names.push_back(Utf8(name));
            return r;
        }
        case Verb::Open: {
            if (stage_ != Stage::Choosing)
                return Refuse(ErrorCode::Order, "one connection runs one test");
            // Only a name the listing holds: never a path, never a hidden file.
            const QString name = FromUtf8(request.text);
            // The folder is listed afresh, so a name sent earlier may be refused by now. Neither
            // this refusal nor a failed load leaves Choosing, and the pupil can pick another test.
            if (!folder_.ListTests().contains(name))
                return Refuse(ErrorCode::Name, "Теста «" + request.text + "» нет в папке класса.");
            OpenedReply r;
            opened_.reset();
            // A test already running for this account is not loaded again: the counts come from
            // the attempt, and opened_ stays empty.
            if (const std::shared_ptr<Attempt> running = registry_.Live(taker_.account, name)) {
                r.total = running->result().total;
                r.hints = running->hintsLeft();
            } else {
                // Loaded once: the test begun is the one whose count was sent.
                Test test;
                if (const LoadError error = folder_.OpenTest(name, &test))
                    return Refuse(ErrorCode::Load, Utf8(error.message));
                r.total = static_cast<int>(test.questions.size());
                r.hints = InitialHints(r.total);
                opened_ = std::move(test);
            }
            name_ = name;
            stage_ = Stage::Opened;
            return r;
        }
        case Verb::Begin: {
            if (stage_ != Stage::Opened)
                return Refuse(ErrorCode::Order, "no test opened, or it has begun");
            // The pointer is null when Open found a live attempt. Otherwise it points into
            // opened_, which must therefore stay filled until this call has returned.
            auto begun = registry_.Begin(taker_, name_, opened_ ? &*opened_ : nullptr,
                                         FromUtf8(request.text));
            if (const auto* refused = std::get_if<Registry::Refused>(&begun)) {
                // A refused surname or bound leaves the test to be begun again.
                return Refuse(refused->bound ? ErrorCode::Limit : ErrorCode::Surname,
                              Utf8(refused->message));
            }
            const auto& ok = std::get<Registry::Begun>(begun);
            attempt_ = ok.attempt;
            opened_.reset();
            stage_ = Stage::Running;
            // Moved() drops attempt_ and sets the stage back to Choosing, so both are set before
            // it is asked; the other way round, a refused begin would end up in Running.
            if (std::optional<Reply> moved = Moved(registry_.Committed(attempt_)))
                return *moved;
            // Whoever connects again is told where the test goes on.
            const QString notice = ok.continued
                                       ? ContinuedNotice(name_, attempt_->question().position)
                                       : attempt_->notice();
            const QuestionReply r = ToWire(BeginView{
                attempt_->question(), notice, attempt_->result().right, attempt_->hintsLeft()});
            NoteEnding();
            return r;
        }
        case Verb::Answer: {
            // NoteEnding() has run above, so an answer that comes after the clock ended the test
            // finds Ended here and does not reach the attempt.
            if (stage_ != Stage::Running)
                return Refuse(ErrorCode::Order, "no test is running");
            if (std::optional<Reply> moved = Moved())
                return *moved;
            const AnswerOutcome out = attempt_->Answer(request.number);
            // Not told whether it was right before the lab has it, or refused.
            if (std::optional<Reply> moved = Moved(registry_.Committed(attempt_)))
                return *moved;
            const AnsweredReply r = ToWire(out);
            // If this answer ended the test, the stage turns to Ended now: the next request may be
            // Result, and AfterReply() has a record to try.
            NoteEnding();
            return r;
        }
        case Verb::Tick: {
            // Ended is let through as well, so a window that goes on ticking learns of the end
            // from the status instead of getting a refusal.
            if (stage_ != Stage::Running && stage_ != Stage::Ended)
                return Refuse(ErrorCode::Order, "no test is running");
            if (std::optional<Reply> moved = Moved())
                return *moved;
            // The service's timer moves the clock; the window only reads it.
            StatusReply r = ToWire(attempt_->ending(), attempt_->status());
            // A save that failed after its reply had gone is told here.
            if (attempt_->ending() == velumar::Ending::Running)
                r.warning = Utf8(attempt_->TakeSaveWarning());
            if (!r.warning.empty()) {
                // Only the first line of the warning is logged: "a\nb" gives "a". Without a line
                // break find() returns npos and substr() keeps the whole text.
                std::fprintf(stderr,
                             "velumar-guard: the pupil of \"%s\" by %s (account %s) is told: %s\n",
                             qUtf8Printable(name_), qUtf8Printable(taker_.login),
                             qUtf8Printable(taker_.account),
                             r.warning.substr(0, r.warning.find('\n')).c_str());
            }
            return r;
        }
        case Verb::Hint: {
            if (stage_ != Stage::Running)
                return Refuse(ErrorCode::Order, "no test is running");
            if (std::optional<Reply> moved = Moved())
                return *moved;
            const std::optional<QString> hint = attempt_->TakeHint();
            if (!hint)
                return Refuse(ErrorCode::Order, "no hint left, or the test has ended");
            // The hint is already taken from the attempt, but its text is held back until the
            // commit brings no refusal.
            if (std::optional<Reply> moved = Moved(registry_.Committed(attempt_)))
                return *moved;
            return HintReply{attempt_->hintsLeft(), Utf8(*hint)};
        }
        case Verb::Result: {
            if (stage_ != Stage::Ended)
                return Refuse(ErrorCode::Order, "the test has not ended");
            return ToWire(attempt_->result(), attempt_->recordState());
        }
        case Verb::Record: {
            if (stage_ != Stage::Ended)
                return Refuse(ErrorCode::Order, "the test has not ended");
            // One more try now, never a wait; the timer goes on trying anyway.
            registry_.TryRecord(attempt_);
            return RecordReply{ToWire(attempt_->recordState())};
        }
    }
    // Each case above returns, so this is reached only by a verb outside the listed ones.
    return Refuse(ErrorCode::Internal, "unknown request");
}

std::optional<Reply> Conversation::Moved(const QString& refusal)
{
    // A refusal passed in settles it without asking Gone(), and its own text is sent; with an
    // empty one the general notice about the move is used.
    if (refusal.isEmpty() && !registry_.Gone(attempt_))
        return std::nullopt;
    // The test goes on on another PC; this connection may only choose again.
    attempt_.reset();
    stage_ = Stage::Choosing;
    return Refuse(ErrorCode::Limit, Utf8(refusal.isEmpty() ? LabMovedRefusal() : refusal));
}

void Conversation::NoteEnding()
{
    // Running implies that attempt_ is set, which makes the call below valid. Leaving Running here
    // also means one ending raises recordDue_ once, however often this is called.
    if (stage_ == Stage::Running && attempt_->ending() != velumar::Ending::Running) {
        stage_ = Stage::Ended;
        recordDue_ = true;
    }
}

std::optional<Reply> Conversation::MovedMeanwhile()
{
    // Not told whether the answer was right: the lab never had it.
    std::optional<Reply> moved = Moved();
    // Moved() has just dropped the attempt, so the pending try goes with it; otherwise
    // AfterReply() would hand TryRecord() an empty pointer.
    if (moved)
        recordDue_ = false;
    return moved;
}

void Conversation::AfterReply()
{
    if (recordDue_) {
        // Lowered before the try, so an ending gets one try from here; later requests do not
        // repeat it.
        recordDue_ = false;
        registry_.TryRecord(attempt_);
    }
}

}  // namespace velumar::guard
