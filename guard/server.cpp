/*
 * Drives one test as a state machine over text lines. Serve cuts the input into lines, Handle
 * counts and parses each, Dispatch checks it against stage_ and calls the run, and the reply goes
 * out before AfterReply writes a log line that has fallen due. stage_ only moves forward, from
 * Greeting to Ended, and a request out of its stage is refused without changing it. NoteEnding
 * ties the run to the stage: it has to follow the calls that may end the test, or the log never
 * falls due.
 */
#include "server.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace velumar::guard {

Reply Server::Refuse(ErrorCode code, std::string message)
{
    return ErrorReply{code, std::move(message)};
}

Reply Server::Handle(std::string_view line)
{
    if (done_)
        return Refuse(ErrorCode::Order, "the helper has stopped");
    // Counted before parsing, so a broken line uses up the allowance too. Request 50,000 is still
    // answered; the next one is refused and stops the helper.
    if (++handled_ > kMaxRequests) {
        done_ = true;
        return Refuse(ErrorCode::Limit, "too many requests for one test");
    }
    Parsed<Request> parsed = ReadRequest(line);
    if (const Refusal* r = std::get_if<Refusal>(&parsed)) {
        done_ = true;  // a broken line: nothing after it can be trusted to be framed right
        return Refuse(ErrorCode::Protocol, r->why);
    }
    return Dispatch(std::get<Request>(parsed));
}

Reply Server::Dispatch(const Request& request)
{
    if (stage_ == Stage::Greeting) {
        // Set ahead of the checks so that both refusals end the conversation; only a hello with
        // the right version takes it back.
        done_ = true;
        if (request.verb != Verb::Hello)
            return Refuse(ErrorCode::Order, "the first request must be 'hello 1'");
        if (request.number != kProtocolVersion) {
            return Refuse(ErrorCode::Version,
                          "this helper speaks version " + std::to_string(kProtocolVersion));
        }
        done_ = false;
        stage_ = Stage::Choosing;
        return HelloReply{};
    }

    switch (request.verb) {
        case Verb::Hello:
            return Refuse(ErrorCode::Order, "already greeted");
        case Verb::Quit:
            done_ = true;
            // Leave brings the clock and the saved state up to now. Before Begin and after the end
            // there is nothing running to keep.
            if (stage_ == Stage::Running)
                run_->Leave();
            return ByeReply{};
        case Verb::List:
            return TestsReply{tests_.List()};
        case Verb::Open: {
            if (stage_ != Stage::Choosing)
                return Refuse(ErrorCode::Order, "one helper runs one test");
            // Only a name the listing holds: never a path, never a hidden file.
            const std::vector<std::string> names = tests_.List();
            if (std::find(names.begin(), names.end(), request.text) == names.end())
                return Refuse(ErrorCode::Name, "Теста «" + request.text + "» нет в папке класса.");
            auto opened = tests_.Open(request.text);
            // A failed load returns before run_ and stage_ are touched, so the pupil can still
            // choose another test.
            if (ErrorReply* e = std::get_if<ErrorReply>(&opened))
                return *e;
            // The one place run_ is set. Opened, Running and Ended all come after it, which is why
            // the cases below use run_ without a null check.
            run_ = std::move(std::get<std::unique_ptr<Run>>(opened));
            stage_ = Stage::Opened;
            return run_->Opened();
        }
        case Verb::Begin: {
            if (stage_ != Stage::Opened)
                return Refuse(ErrorCode::Order, "no test opened, or it has begun");
            // A refused surname leaves the stage at Opened, so begin can be sent again with
            // another.
            if (std::optional<std::string> why = run_->SurnameRefusal(request.text))
                return Refuse(ErrorCode::Surname, *why);
            stage_ = Stage::Running;
            return run_->Begin(request.text);
        }
        case Verb::Answer: {
            if (stage_ != Stage::Running)
                return Refuse(ErrorCode::Order, "no test is running");
            AnsweredReply r = run_->Answer(request.number);
            NoteEnding();
            return r;
        }
        case Verb::Tick: {
            // Ended is allowed as well: Idle may have ended the test between two requests, and the
            // next tick is then how the pupil's program learns of it.
            if (stage_ != Stage::Running && stage_ != Stage::Ended)
                return Refuse(ErrorCode::Order, "no test is running");
            StatusReply r = run_->Tick();
            NoteEnding();
            return r;
        }
        case Verb::Hint: {
            if (stage_ != Stage::Running)
                return Refuse(ErrorCode::Order, "no test is running");
            std::optional<HintReply> hint = run_->Hint();
            NoteEnding();  // the clock may have run out first
            if (!hint)
                return Refuse(ErrorCode::Order, "no hint left, or the test has ended");
            return *hint;
        }
        case Verb::Result: {
            if (stage_ != Stage::Ended)
                return Refuse(ErrorCode::Order, "the test has not ended");
            ResultReply r = run_->Result();
            // log_ keeps the outcome of the last attempt, even a failed one. Asking for the result
            // again repeats that outcome; only Relog tries the write anew.
            if (!log_)
                log_ = run_->AppendToLog();
            r.log = *log_;
            return r;
        }
        case Verb::Relog: {
            if (stage_ != Stage::Ended)
                return Refuse(ErrorCode::Order, "the test has not ended");
            // A line already written is not written twice.
            if (!log_ || log_->kind != "ok")
                log_ = run_->AppendToLog();
            return LoggedReply{*log_};
        }
    }
    return Refuse(ErrorCode::Internal, "unknown request");
}

void Server::NoteEnding()
{
    // True once per test, on the step from Running to Ended, so later ticks cannot make the log
    // due again.
    if (stage_ == Stage::Running && run_->ending() != Ending::Running) {
        stage_ = Stage::Ended;
        logDue_ = true;
    }
}

void Server::Idle()
{
    if (stage_ != Stage::Running || done_)
        return;
    run_->Idle();
    NoteEnding();
    // No reply is going out here, so a log line that has just fallen due is written straight away.
    AfterReply();
}

void Server::InputClosed()
{
    // After a quit the stage is still Running, but done_ is set and Leave has been called already;
    // the second test keeps it from being called twice.
    if (stage_ == Stage::Running && !done_) {
        run_->Leave();
        NoteEnding();
        AfterReply();
    }
    done_ = true;
}

void Server::AfterReply()
{
    if (logDue_) {
        logDue_ = false;
        // A Result or Relog handled before this call has made the attempt already; its outcome
        // stands and no second one is made.
        if (!log_)
            log_ = run_->AppendToLog();
    }
}

namespace {

// Goes on after a short write: if 60 of 100 bytes are taken, the next call starts at offset 60
// with 40 left. Only EINTR is retried.
bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int Serve(Server& server, int in, int out, int idleMs)
{
    std::string buffer;
    char chunk[4096];
    for (;;) {
        // Lines already in the buffer are answered before the next poll, so several requests from
        // one read do not wait for more input.
        const std::size_t end = buffer.find('\n');
        if (end == std::string::npos) {
            if (buffer.size() > kMaxRequestLine) {
                const Reply refusal =
                    ErrorReply{ErrorCode::Protocol,
                               "a line longer than " + std::to_string(kMaxRequestLine) + " bytes"};
                WriteAll(out, WriteReply(refusal) + '\n');
                return 2;
            }
            pollfd waiting{in, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, idleMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                server.Idle();
                continue;
            }
            const ssize_t n = ::read(in, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            // End of input and a read error are treated alike. An unfinished line left in the
            // buffer is dropped.
            if (n <= 0) {
                server.InputClosed();  // the pupil's program has gone
                return 0;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        // The view points into buffer, so the line may be erased only once Handle has returned.
        const Reply reply = server.Handle(std::string_view(buffer).substr(0, end));
        buffer.erase(0, end + 1);
        const bool sent = WriteAll(out, WriteReply(reply) + '\n');
        server.AfterReply();  // a finished test is logged even if the pupil's program has gone
        if (!sent)
            return 0;
        if (server.done()) {
            // Stopping on any reply but Bye means a refusal ended the conversation, and the exit
            // status says so with 2.
            const bool clean = std::holds_alternative<ByeReply>(reply);
            return clean ? 0 : 2;
        }
    }
}

}  // namespace velumar::guard
