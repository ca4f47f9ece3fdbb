/*
 * Turns requests and replies into single text lines and back. A line is a keyword and its
 * arguments, split by single blanks, with the awkward bytes in arguments percent-escaped. Writing
 * goes from a message through Out to WriteLine; reading goes through ReadLine, which splits and
 * decodes, and then Args, which checks number, kind and range in order. Each reader must take its
 * fields in the order the matching writer puts them, so the two change together. Input that
 * doesn't fit comes back as a Refusal with the reason.
 */
#include "protocol.h"

#include "bytes.h"

#include <type_traits>
#include <utility>

namespace velumar::guard {

namespace {

constexpr std::size_t kMaxKeyword = 16;

// Blanks and control bytes, DEL and '%' go as %XX; the rest as itself.
constexpr unsigned char kFirstPlain = 0x21;

// Digits, hyphens and capitals are refused as well as an empty or overlong word, so a keyword
// never needs escaping on the line.
bool IsKeyword(std::string_view word)
{
    if (word.empty() || word.size() > kMaxKeyword)
        return false;
    for (char c : word) {
        if (c < 'a' || c > 'z')
            return false;
    }
    return true;
}

Refusal Refuse(std::string why)
{
    return Refusal{std::move(why)};
}

// Each decoding fault gets its own wording in `why`, which is left untouched when there is none.
// The caller looks at the returned optional to tell success from failure.
std::optional<std::string> DecodeArgument(std::string_view in, std::string* why)
{
    bytes::PercentFault fault = bytes::PercentFault::None;
    std::optional<std::string> out = bytes::PercentDecode(in, kFirstPlain, &fault);
    switch (fault) {
        case bytes::PercentFault::None:
            break;
        case bytes::PercentFault::ShortEscape:
            *why = "'%' without two hex digits";
            break;
        case bytes::PercentFault::BadHex:
            *why = "'%' without two upper-case hex digits";
            break;
        case bytes::PercentFault::NeedlessEscape:
            *why = "a byte escaped that is written as itself";
            break;
        case bytes::PercentFault::RawControl:
            *why = "a control byte not escaped";
            break;
        case bytes::PercentFault::NotUtf8:
            *why = "an argument that is not UTF-8";
            break;
    }
    return out;
}

// Reads a message's arguments in order, each checked for its kind.
class Args {
public:
    explicit Args(const Line& line) : line_(line) {}

    // Accepts one spelling for each number: "-42" gives 42 from its digits and then -42, while
    // "042", "-0", "+5" and an empty argument are refused. `v` is written only after every check,
    // so a failed read leaves it as it was.
    bool Int(int& v, long long lo, long long hi)
    {
        if (!Next())
            return false;
        const std::string& s = line_.args[at_ - 1];
        const bool negative = !s.empty() && s[0] == '-';
        const std::string_view digits = std::string_view(s).substr(negative ? 1 : 0);
        // Ten digits at most keep the sum below from overflowing: even 9999999999 fits a long
        // long, and the range check then refuses what is too large.
        if (digits.empty() || digits.size() > 10 || (digits[0] == '0' && digits.size() > 1) ||
            (negative && digits == "0"))
            return Fail("a number written otherwise than plain decimal");
        long long value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return Fail("a number written otherwise than plain decimal");
            value = value * 10 + (c - '0');
        }
        if (negative)
            value = -value;
        // The protocol's own limit holds even if a caller passes a wider range.
        if (value < lo || value > hi || value > kMaxNumber || value < -kMaxNumber)
            return Fail("a number out of its range");
        v = static_cast<int>(value);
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
    bool Text(std::string& v)
    {
        if (!Next())
            return false;
        v = line_.args[at_ - 1];
        return true;
    }
    // The text is stored before it is checked, so after a failure `v` may hold a word that is no
    // keyword. Callers must go by the returned value.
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
        // Compares with what EndingKeyword writes, so the spellings live in one place. An ending
        // added to the enum must also join this list, or its keyword is refused here.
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
        // Takes seven arguments: position, total, the text and four answers. The chain stops at
        // the first failure, and the order must stay that of Out::Question.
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
    // Keeps the first reason only, since later failures merely follow from it. Returning false
    // lets a check end in `|| Fail(...)`.
    bool Fail(std::string why)
    {
        if (ok_)
            why_ = std::move(why);
        ok_ = false;
        return false;
    }
    const std::string& why() const { return why_; }
    std::size_t left() const { return line_.args.size() - at_; }

private:
    // Steps past the argument about to be read, which is why the readers then use at_ - 1. After a
    // failure it refuses every further read, so a caller may go on reading and ask Done once at
    // the end.
    bool Next()
    {
        if (!ok_)
            return false;
        if (at_ >= line_.args.size())
            return Fail("too few arguments");
        ++at_;
        return true;
    }

    // Held by reference, so the line must outlive this reader.
    const Line& line_;
    std::size_t at_ = 0;
    bool ok_ = true;
    std::string why_;
};

// Builds a message argument by argument.
class Out {
public:
    explicit Out(std::string_view keyword) { line_.keyword = keyword; }
    Out& Num(long long v)
    {
        line_.args.push_back(std::to_string(v));
        return *this;
    }
    Out& Text(std::string_view v)
    {
        line_.args.emplace_back(v);
        return *this;
    }
    Out& Question(const QuestionFields& q)
    {
        Num(q.position).Num(q.total).Text(q.text);
        for (const std::string& a : q.answers)
            Text(a);
        return *this;
    }
    Out& Log(const LogFields& log)
    {
        // Four arguments in the order Args::Log reads them: stage, kind, error, message.
        return Text(StageKeyword(log.stage)).Text(log.kind).Num(log.error).Text(log.message);
    }
    std::string Write() const { return WriteLine(line_); }

private:
    Line line_;
};

struct VerbForm {
    Verb verb;
    std::string_view keyword;
    enum { None, Number, Text } argument;
    int lo, hi;  // range of the number
};

// Both WriteRequest and ReadRequest work from this table, so a row settles a verb's keyword and
// argument for both directions. The range counts only for Number rows: "answer 3" is read, "answer
// 4" is refused.
constexpr VerbForm kVerbs[] = {
    {Verb::Hello, "hello", VerbForm::Number, 0, static_cast<int>(kMaxNumber)},
    {Verb::List, "list", VerbForm::None, 0, 0},
    {Verb::Open, "open", VerbForm::Text, 0, 0},
    {Verb::Begin, "begin", VerbForm::Text, 0, 0},
    {Verb::Answer, "answer", VerbForm::Number, 0, 3},
    {Verb::Tick, "tick", VerbForm::None, 0, 0},
    {Verb::Hint, "hint", VerbForm::None, 0, 0},
    {Verb::Result, "result", VerbForm::None, 0, 0},
    {Verb::Record, "record", VerbForm::None, 0, 0},
    {Verb::Quit, "quit", VerbForm::None, 0, 0},
};

const VerbForm& FormOf(Verb verb)
{
    for (const VerbForm& s : kVerbs) {
        if (s.verb == verb)
            return s;
    }
    return kVerbs[0];
}

// Done reports both a read that failed earlier and arguments left over. That is why the branches
// of ReadReply may drop the results of their own reads, as long as they end here.
template <class T>
Parsed<Reply> Finish(Args& a, T reply)
{
    if (!a.Done())
        return Refuse(a.why());
    return Reply{std::move(reply)};
}

}  // namespace

// An argument's own blanks are escaped, so a bare blank can only be a separator: `open` with the
// argument "a b" becomes "open a%20b". An empty argument still gets its blank and so keeps its
// place.
std::string WriteLine(const Line& line)
{
    std::string out = line.keyword;
    for (const std::string& a : line.args) {
        out.push_back(' ');
        out += bytes::PercentEncode(a, kFirstPlain);
    }
    return out;
}

Parsed<Line> ReadLine(std::string_view bytes, std::size_t maxBytes)
{
    // The length is checked before anything is split or copied, so an overlong line costs no
    // further work.
    if (bytes.size() > maxBytes)
        return Refuse("a line longer than " + std::to_string(maxBytes) + " bytes");
    const std::size_t blank = bytes.find(' ');
    Line line;
    const std::string_view keyword = bytes.substr(0, blank);
    if (!IsKeyword(keyword))
        return Refuse("a line that does not start with a lower-case keyword");
    line.keyword = keyword;
    // A keyword alone has no arguments, whereas a keyword with a trailing blank goes on to the
    // loop and has one empty piece to decode.
    if (blank == std::string_view::npos)
        return line;
    std::string_view rest = bytes.substr(blank + 1);
    std::string why;
    // Takes one piece per round up to the next blank. For "opened 12 3" the rest is "12 3", then
    // "3", where no blank is found and the loop ends after storing it. Two blanks in a row are not
    // merged but enclose an empty piece.
    for (;;) {
        const std::size_t next = rest.find(' ');
        std::optional<std::string> arg = DecodeArgument(rest.substr(0, next), &why);
        if (!arg)
            return Refuse(why);
        line.args.push_back(std::move(*arg));
        if (next == std::string_view::npos)
            break;
        rest = rest.substr(next + 1);
    }
    return line;
}

// Writes the number without checking its range; that happens in ReadRequest on the other side.
// Fields the verb has no use for are left out, so a tick is just "tick" whatever `number` holds.
std::string WriteRequest(const Request& request)
{
    const VerbForm& form = FormOf(request.verb);
    Out out(form.keyword);
    if (form.argument == VerbForm::Number)
        out.Num(request.number);
    else if (form.argument == VerbForm::Text)
        out.Text(request.text);
    return out.Write();
}

Parsed<Request> ReadRequest(std::string_view bytes)
{
    Parsed<Line> parsed = ReadLine(bytes, kMaxRequestLine);
    if (const Refusal* r = std::get_if<Refusal>(&parsed))
        return *r;
    const Line& line = std::get<Line>(parsed);
    for (const VerbForm& form : kVerbs) {
        if (form.keyword != line.keyword)
            continue;
        Request request;
        request.verb = form.verb;
        Args a(line);
        // The results are dropped because Args remembers a failure until Done. Thus "answer 7"
        // ends as "a number out of its range to 'answer'", and "tick 1" as "too many arguments to
        // 'tick'".
        if (form.argument == VerbForm::Number)
            a.Int(request.number, form.lo, form.hi);
        else if (form.argument == VerbForm::Text)
            a.Text(request.text);
        if (!a.Done())
            return Refuse(a.why() + " to '" + line.keyword + "'");
        return request;
    }
    return Refuse("an unknown request '" + line.keyword + "'");
}

std::string_view StageKeyword(RecordStage stage)
{
    switch (stage) {
        case RecordStage::Running:
            return "running";
        case RecordStage::Pending:
            return "pending";
        case RecordStage::Written:
            return "written";
        case RecordStage::Failed:
            return "failed";
    }
    // Reached only by a value outside the enum; it is then shown as a failure rather than as a
    // record that was written.
    return "failed";
}

std::string_view EndingKeyword(Ending ending)
{
    switch (ending) {
        case Ending::Running:
            return "running";
        case Ending::AllAnswered:
            return "answered";
        case Ending::TimeOut:
            return "timeout";
    }
    return "running";
}

namespace {

// Read in both directions: ErrorKeyword looks up the word for a code, ReadReply the code for a
// word. A code without a row is sent as "internal".
constexpr std::pair<ErrorCode, std::string_view> kErrors[] = {
    {ErrorCode::Protocol, "protocol"}, {ErrorCode::Version, "version"},
    {ErrorCode::Order, "order"},       {ErrorCode::Name, "name"},
    {ErrorCode::Load, "load"},         {ErrorCode::Surname, "surname"},
    {ErrorCode::Limit, "limit"},       {ErrorCode::Internal, "internal"},
};

}  // namespace

std::string_view ErrorKeyword(ErrorCode code)
{
    for (const auto& [c, word] : kErrors) {
        if (c == code)
            return word;
    }
    return "internal";
}

std::string WriteReply(const Reply& reply)
{
    return std::visit(
        [](const auto& r) -> std::string {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, HelloReply>) {
                return Out("hello").Num(r.version).Write();
            } else if constexpr (std::is_same_v<T, TestsReply>) {
                Out out("tests");
                for (const std::string& name : r.names)
                    out.Text(name);
                return out.Write();
            } else if constexpr (std::is_same_v<T, OpenedReply>) {
                return Out("opened").Num(r.total).Num(r.hints).Write();
            } else if constexpr (std::is_same_v<T, QuestionReply>) {
                Out out("question");
                out.Question(r.question);
                // The notice is optional and has no marker of its own: the reader knows it by the
                // arguments left after the question, seven without it and ten with it.
                if (r.notice)
                    out.Num(r.notice->right).Num(r.notice->hintsLeft).Text(r.notice->message);
                return out.Write();
            } else if constexpr (std::is_same_v<T, AnsweredReply>) {
                Out out("answered");
                out.Num(r.right ? 1 : 0).Num(r.rightCount).Text(EndingKeyword(r.ending));
                // The next question goes out only while the test runs, so the line has ten
                // arguments then and three once it has ended. ReadReply makes the same choice from
                // the ending it has just read.
                if (r.ending == Ending::Running)
                    out.Question(r.next);
                return out.Write();
            } else if constexpr (std::is_same_v<T, StatusReply>) {
                return Out("status")
                    .Text(EndingKeyword(r.ending))
                    .Num(r.minutes)
                    .Num(r.seconds)
                    .Num(r.position)
                    .Num(r.right)
                    .Write();
            } else if constexpr (std::is_same_v<T, HintReply>) {
                return Out("hint").Num(r.left).Text(r.line).Write();
            } else if constexpr (std::is_same_v<T, ResultReply>) {
                // Sixteen arguments, the last four from the log. They carry no names, so swapping
                // two of them here without doing so in ReadReply would mix up fields, often
                // without a refusal.
                return Out("result")
                    .Text(EndingKeyword(r.ending))
                    .Num(r.total)
                    .Num(r.asked)
                    .Num(r.right)
                    .Num(r.grade)
                    .Text(r.gradeText)
                    .Num(r.minutes)
                    .Num(r.seconds)
                    .Num(r.hintsLeft)
                    .Num(r.hintsUsed)
                    .Text(r.testName)
                    .Text(r.surname)
                    .Log(r.log)
                    .Write();
            } else if constexpr (std::is_same_v<T, RecordReply>) {
                return Out("record").Log(r.log).Write();
            } else if constexpr (std::is_same_v<T, ByeReply>) {
                return Out("bye").Write();
            } else {
                // Stops the build when Reply gains an alternative that has no branch above.
                static_assert(std::is_same_v<T, ErrorReply>);
                return Out("error").Text(ErrorKeyword(r.code)).Text(r.message).Write();
            }
        },
        reply);
}

Parsed<Reply> ReadReply(std::string_view bytes)
{
    Parsed<Line> parsed = ReadLine(bytes, kMaxReplyLine);
    if (const Refusal* r = std::get_if<Refusal>(&parsed))
        return *r;
    const Line& line = std::get<Line>(parsed);
    const std::string& k = line.keyword;
    Args a(line);
    if (k == "hello") {
        HelloReply r;
        a.Count(r.version);
        return Finish(a, r);
    }
    if (k == "tests") {
        TestsReply r;
        // The names are taken as they are, in any number including none, because ReadLine has
        // already decoded them and there is no count to check.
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
        // An ending other than running makes the condition false without a failure. Finish then
        // accepts the line only if nothing follows: "answered 1 5 timeout" is whole, but one more
        // argument is too many.
        if (a.Flag(r.right) && a.Count(r.rightCount) && a.EndingOf(r.ending) &&
            r.ending == Ending::Running)
            a.Question(r.next);
        return Finish(a, std::move(r));
    }
    if (k == "status") {
        StatusReply r;
        a.EndingOf(r.ending) && a.Count(r.minutes) && a.Count(r.seconds) && a.Count(r.position) &&
            a.Count(r.right);
        return Finish(a, std::move(r));
    }
    if (k == "hint") {
        HintReply r;
        a.Count(r.left) && a.Text(r.line);
        return Finish(a, std::move(r));
    }
    if (k == "result") {
        ResultReply r;
        // Only minutes and seconds may be negative; the other numbers start at zero.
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
            for (const auto& [c, w] : kErrors) {
                if (w == word) {
                    r.code = c;
                    known = true;
                }
            }
            if (!known)
                a.Fail("an unknown error code");
        }
        // Does nothing after an unknown code, since a failed Args reads no further, and the reason
        // stays the one about the code.
        a.Text(r.message);
        return Finish(a, std::move(r));
    }
    return Refuse("an unknown reply '" + k + "'");
}

}  // namespace velumar::guard
