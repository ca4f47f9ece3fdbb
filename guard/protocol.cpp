/*
 * Turns requests and replies into single lines of text and lines back into requests, refusing what
 * does not fit. Reading goes in two steps: ReadLine splits and decodes a line into a keyword and
 * arguments, then ReadRequest checks these against the kVerbs table and fills a Request. Writing
 * goes the other way: WriteRequest and WriteReply gather arguments in an Out, and WriteLine
 * encodes them. The functions keep no state between calls, and bad input comes back as a Refusal
 * with its reason instead of an exception.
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

// The Refusal converts to whichever Parsed variant the caller returns, so lines and requests share
// this helper.
Refusal Refuse(std::string why)
{
    return Refusal{std::move(why)};
}

// Returns the decoder's result as it came and only puts words to its fault. `why` stays untouched
// when there is none, so callers look at it only after an empty result.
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
    // Adds seven arguments every time: position, total, text and four answers. Whatever a reply
    // puts after a question therefore starts at a fixed place.
    Out& Question(const QuestionFields& q)
    {
        Num(q.position).Num(q.total).Text(q.text);
        for (const std::string& a : q.answers)
            Text(a);
        return *this;
    }
    // Adds four arguments. An empty message is still sent, as nothing after its blank, so the
    // count does not change.
    Out& Log(const LogFields& log)
    {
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

// Read in both directions: by verb when writing, by keyword when reading. The range of hello is
// wide on purpose of parsing: another version than kProtocolVersion still reads as a valid
// request, and the caller has to compare it.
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

// A verb without a row would be written as hello, so a new verb needs its row in kVerbs. The
// reference stays valid because the table is static.
const VerbForm& FormOf(Verb verb)
{
    for (const VerbForm& s : kVerbs) {
        if (s.verb == verb)
            return s;
    }
    return kVerbs[0];
}

}  // namespace

bool IsKeyword(std::string_view word)
{
    if (word.empty() || word.size() > kMaxKeyword)
        return false;
    // A byte above 0x7F fails one of the two comparisons whether char is signed or not.
    for (char c : word) {
        if (c < 'a' || c > 'z')
            return false;
    }
    return true;
}

std::optional<long long> ReadNumber(std::string_view s)
{
    const bool negative = !s.empty() && s[0] == '-';
    const std::string_view digits = s.substr(negative ? 1 : 0);
    // Refuses "", "-", "007" and "-0", which keeps one spelling per value. Ten digits reach at
    // most 9999999999, which fits long long but not a 32-bit int, so callers check the range
    // before narrowing.
    if (digits.empty() || digits.size() > 10 || (digits[0] == '0' && digits.size() > 1) ||
        (negative && digits == "0"))
        return std::nullopt;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Neither adds the '\n' nor checks the length. The keyword goes out unencoded, so it must already
// satisfy IsKeyword.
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
    // Checked before anything is decoded, so an overlong line costs no further work.
    if (bytes.size() > maxBytes)
        return Refuse("a line longer than " + std::to_string(maxBytes) + " bytes");
    const std::size_t blank = bytes.find(' ');
    Line line;
    const std::string_view keyword = bytes.substr(0, blank);
    if (!IsKeyword(keyword))
        return Refuse("a line that does not start with a lower-case keyword");
    line.keyword = keyword;
    // "list" ends here with no arguments, while "list " goes on and yields one empty argument.
    if (blank == std::string_view::npos)
        return line;
    std::string_view rest = bytes.substr(blank + 1);
    std::string why;
    for (;;) {
        const std::size_t next = rest.find(' ');
        std::optional<std::string> arg = DecodeArgument(rest.substr(0, next), &why);
        if (!arg)
            return Refuse(why);
        line.args.push_back(std::move(*arg));
        // Tested after the push, so the last argument is kept even when empty: "x a  b" gives "a",
        // "" and "b".
        if (next == std::string_view::npos)
            break;
        rest = rest.substr(next + 1);
    }
    return line;
}

// Only the field the verb uses is written, and the number's range is not checked here; ReadRequest
// refuses one outside it.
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
    // Parsed<Line> and Parsed<Request> are different variants, so the refusal is copied across.
    if (const Refusal* r = std::get_if<Refusal>(&parsed))
        return *r;
    const Line& line = std::get<Line>(parsed);
    for (const VerbForm& form : kVerbs) {
        if (form.keyword != line.keyword)
            continue;
        Request request;
        request.verb = form.verb;
        const std::size_t wanted = form.argument == VerbForm::None ? 0 : 1;
        std::string why;
        // Must come first: the branches below read args[0].
        if (line.args.size() < wanted) {
            why = "too few arguments";
        } else if (form.argument == VerbForm::Number) {
            const std::optional<long long> n = ReadNumber(line.args[0]);
            if (!n)
                why = "a number written otherwise than plain decimal";
            else if (*n < form.lo || *n > form.hi)
                why = "a number out of its range";
            else
                request.number = static_cast<int>(*n);
        } else if (form.argument == VerbForm::Text) {
            request.text = line.args[0];
        }
        // An earlier reason wins over the surplus. "answer 4 x" is refused for its number, being
        // above 3, and "answer 2 x" for too many arguments.
        if (why.empty() && line.args.size() > wanted)
            why = "too many arguments";
        if (!why.empty())
            return Refuse(why + " to '" + line.keyword + "'");
        return request;
    }
    // The keyword can be quoted as it stands, since ReadLine lets through at most 16 lower-case
    // letters.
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
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // of a stage left out.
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

std::string_view ErrorKeyword(ErrorCode code)
{
    for (const auto& [c, word] : kErrorKeywords) {
        if (c == code)
            return word;
    }
    return "internal";
}

// Picks the branch by the reply's type at compile time. The length is not held against
// kMaxReplyLine here.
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
                // Seven arguments without a notice, ten with one; the count alone tells them
                // apart.
                if (r.notice)
                    out.Num(r.notice->right).Num(r.notice->hintsLeft).Text(r.notice->message);
                return out.Write();
            } else if constexpr (std::is_same_v<T, AnsweredReply>) {
                Out out("answered");
                out.Num(r.right ? 1 : 0).Num(r.rightCount).Text(EndingKeyword(r.ending));
                // Once the test has ended `next` is left out, so the reply has three arguments
                // instead of ten.
                if (r.ending == Ending::Running)
                    out.Question(r.next);
                return out.Write();
            } else if constexpr (std::is_same_v<T, StatusReply>) {
                Out out("status");
                out.Text(EndingKeyword(r.ending))
                    .Num(r.minutes)
                    .Num(r.seconds)
                    .Num(r.position)
                    .Num(r.right);
                // Five arguments, or six with a warning.
                if (!r.warning.empty())
                    out.Text(r.warning);
                return out.Write();
            } else if constexpr (std::is_same_v<T, HintReply>) {
                return Out("hint").Num(r.left).Text(r.line).Write();
            } else if constexpr (std::is_same_v<T, ResultReply>) {
                // Sixteen arguments in fixed order, the last four from Log.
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
                // A type added to Reply without a branch above stops the build here.
                static_assert(std::is_same_v<T, ErrorReply>);
                return Out("error").Text(ErrorKeyword(r.code)).Text(r.message).Write();
            }
        },
        reply);
}

}  // namespace velumar::guard
