// The pupil's program's half of the protocol: reading the service's replies.
#include "protocol.h"

#include <utility>

namespace velumar::guard {

namespace {

Refusal Refuse(std::string why)
{
    return Refusal{std::move(why)};
}

// Reads a message's arguments in order, each checked for its kind.
class Args {
public:
    explicit Args(const Line& line) : line_(line) {}

    // Writes v only when every check has passed; on failure the caller's value stays as it was.
    // The kMaxNumber bound holds whatever range the caller passes, so a wider lo or hi cannot
    // loosen it.
    bool Int(int& v, long long lo, long long hi)
    {
        if (!Next())
            return false;
        const std::optional<long long> value = ReadNumber(line_.args[at_ - 1]);
        if (!value)
            return Fail("a number written otherwise than plain decimal");
        if (*value < lo || *value > hi || *value > kMaxNumber || *value < -kMaxNumber)
            return Fail("a number out of its range");
        v = static_cast<int>(*value);
        return true;
    }
    bool Count(int& v) { return Int(v, 0, kMaxNumber); }
    bool Flag(bool& v)
    {
        int n = 0;
        if (!Int(n, 0, 1))
            return false;
        v = n == 1;
        return true;
    }
    // An empty argument is accepted here; a caller for whom empty is wrong has to check for it, as
    // the notice and the warning do.
    bool Text(std::string& v)
    {
        if (!Next())
            return false;
        v = line_.args[at_ - 1];
        return true;
    }
    // v already holds the refused word when the keyword check fails, so it may be used only after
    // a true return.
    bool Word(std::string& v)
    {
        if (!Text(v))
            return false;
        return IsKeyword(v) || Fail("a keyword argument that is not lower-case ASCII");
    }
    bool EndingOf(Ending& v)
    {
        std::string w;
        if (!Word(w))
            return false;
        // Compared through EndingKeyword, so the spelling is kept in one place. An ending missing
        // from this list is refused even if it has a keyword.
        for (Ending e : {Ending::Running, Ending::AllAnswered, Ending::TimeOut}) {
            if (EndingKeyword(e) == w) {
                v = e;
                return true;
            }
        }
        return Fail("an unknown ending");
    }
    bool Question(QuestionFields& q)
    {
        // The chain's order is the order on the wire: seven arguments, position and total first,
        // then the text and its four answers.
        return Count(q.position) && Count(q.total) && Text(q.text) && Text(q.answers[0]) &&
               Text(q.answers[1]) && Text(q.answers[2]) && Text(q.answers[3]);
    }
    bool StageOf(RecordStage& v)
    {
        std::string w;
        if (!Word(w))
            return false;
        for (RecordStage s : {RecordStage::Running, RecordStage::Pending, RecordStage::Written,
                              RecordStage::Failed}) {
            if (StageKeyword(s) == w) {
                v = s;
                return true;
            }
        }
        return Fail("an unknown record stage");
    }
    bool Log(LogFields& log)
    {
        return StageOf(log.stage) && Word(log.kind) && Count(log.error) && Text(log.message);
    }

    // All arguments read, none left over.
    bool Done() { return ok_ && (at_ == line_.args.size() || Fail("too many arguments")); }
    // Returns false so that it can end a condition. Only the first reason is kept, since later
    // failures merely follow from it.
    bool Fail(std::string why)
    {
        if (ok_)
            why_ = std::move(why);
        ok_ = false;
        return false;
    }
    const std::string& why() const { return why_; }
    // Cannot wrap below zero: Next() moves at_ only while it is less than the size.
    std::size_t left() const { return line_.args.size() - at_; }

private:
    bool Next()
    {
        // A failure sticks: later reads consume nothing and return false. Callers may therefore
        // ignore single results and leave the verdict to Done().
        if (!ok_)
            return false;
        if (at_ >= line_.args.size())
            return Fail("too few arguments");
        // Moved before the value is read, hence args[at_ - 1] in the readers: the first read takes
        // at_ from 0 to 1 and uses args[0].
        ++at_;
        return true;
    }

    const Line& line_;
    std::size_t at_ = 0;
    bool ok_ = true;
    std::string why_;
};

// The one place where a reader's failure becomes a Refusal. A half-filled reply is dropped here,
// so each branch that reads through Args must return through it.
template <class T>
Parsed<Reply> Finish(Args& a, T reply)
{
    if (!a.Done())
        return Refuse(a.why());
    return Reply{std::move(reply)};
}

}  // namespace

Parsed<Reply> ReadReply(std::string_view bytes)
{
    Parsed<Line> parsed = ReadLine(bytes, kMaxReplyLine);
    if (const Refusal* r = std::get_if<Refusal>(&parsed))
        return *r;
    const Line& line = std::get<Line>(parsed);
    const std::string& k = line.keyword;
    // Args keeps a reference to the line, which lives in parsed until this function returns.
    Args a(line);
    if (k == "hello") {
        HelloReply r;
        a.Count(r.version);
        return Finish(a, r);
    }
    if (k == "tests") {
        TestsReply r;
        // Any number of names is valid, none included, so there is nothing for Args to check.
        r.names = line.args;
        return Reply{std::move(r)};
    }
    if (k == "opened") {
        OpenedReply r;
        a.Count(r.total) && a.Count(r.hints);
        return Finish(a, r);
    }
    if (k == "question") {
        QuestionReply r;
        // Seven arguments are a question alone, ten a question with a notice. With eight, right is
        // read, hintsLeft finds nothing and the whole reply is refused, not taken as one without a
        // notice.
        if (a.Question(r.question) && a.left() > 0) {
            BeginNotice n;
            // An empty message would be a second spelling of no notice.
            if (a.Count(n.right) && a.Count(n.hintsLeft) && a.Text(n.message) &&
                (!n.message.empty() || a.Fail("an empty notice")))
                r.notice = std::move(n);
        }
        return Finish(a, std::move(r));
    }
    if (k == "answered") {
        AnsweredReply r;
        // The next question is read only while the test runs: ten arguments then, three once it
        // has ended. A question sent after an ending is left over, and Done() refuses it.
        if (a.Flag(r.right) && a.Count(r.rightCount) && a.EndingOf(r.ending) &&
            r.ending == Ending::Running)
            a.Question(r.next);
        return Finish(a, std::move(r));
    }
    if (k == "status") {
        StatusReply r;
        // An empty warning would be a second spelling of none.
        if (a.EndingOf(r.ending) && a.Count(r.minutes) && a.Count(r.seconds) &&
            a.Count(r.position) && a.Count(r.right) && a.left() > 0)
            a.Text(r.warning) && (!r.warning.empty() || a.Fail("an empty warning"));
        return Finish(a, std::move(r));
    }
    if (k == "hint") {
        HintReply r;
        a.Count(r.left) && a.Text(r.line);
        return Finish(a, std::move(r));
    }
    if (k == "result") {
        ResultReply r;
        // Twelve arguments, then the four of the log, in wire order. Minutes and seconds alone may
        // be negative.
        a.EndingOf(r.ending) && a.Count(r.total) && a.Count(r.asked) && a.Count(r.right) &&
            a.Count(r.grade) && a.Text(r.gradeText) && a.Int(r.minutes, -kMaxNumber, kMaxNumber) &&
            a.Int(r.seconds, -kMaxNumber, kMaxNumber) && a.Count(r.hintsLeft) &&
            a.Count(r.hintsUsed) && a.Text(r.testName) && a.Text(r.surname) && a.Log(r.log);
        return Finish(a, std::move(r));
    }
    if (k == "record") {
        RecordReply r;
        a.Log(r.log);
        return Finish(a, std::move(r));
    }
    if (k == "bye")
        return Finish(a, ByeReply{});
    if (k == "error") {
        ErrorReply r;
        std::string word;
        if (a.Word(word)) {
            bool known = false;
            for (const auto& [c, w] : kErrorKeywords) {
                if (w == word) {
                    r.code = c;
                    known = true;
                }
            }
            // Without this an unlisted word would pass with the code ErrorReply starts with.
            if (!known)
                a.Fail("an unknown error code");
        }
        // After a failed word this reads nothing, and the first reason stands.
        a.Text(r.message);
        return Finish(a, std::move(r));
    }
    return Refuse("an unknown reply '" + k + "'");
}

}  // namespace velumar::guard
