// The requests the pupil's program sends the exam service, and its replies.
//
// One message is one line: an ASCII keyword, then arguments, each after one
// blank. An argument is UTF-8 with every byte below 0x21, DEL and '%' written
// as %XX (upper-case hex), every other byte as itself; the empty argument is
// nothing between two blanks. Only this one spelling of a message is
// accepted, so parsing and writing back give the same bytes. Numbers are
// plain decimal, no plus sign, no leading zeros. Requests are short (see
// kMaxRequestLine); replies carry test texts and may be longer.
//
// The first request names the protocol version ("hello 2"). Version 2 is the
// service's: the test's record is written by the service after the reply
// that ends the test, and "record" asks how far it has got.
//
// Standard C++ only: both sides link it, and the fuzzer runs it bare.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velumar::guard {

inline constexpr int kProtocolVersion = 2;
// Bytes of one line, its '\n' not counted.
inline constexpr std::size_t kMaxRequestLine = 4096;
inline constexpr std::size_t kMaxReplyLine = std::size_t{1} << 20;
// Largest magnitude of a number either side writes; a minus sign is allowed.
inline constexpr long long kMaxNumber = 1'000'000'000;

// A message before its keyword is given meaning.
struct Line {
    std::string keyword;
    std::vector<std::string> args;
    bool operator==(const Line&) const = default;
};

// Why a line was refused, in words for the log of whoever sent it.
struct Refusal {
    std::string why;
};

template <class T>
using Parsed = std::variant<T, Refusal>;

// The line without its '\n'. `maxBytes` bounds the whole line.
std::string WriteLine(const Line& line);
Parsed<Line> ReadLine(std::string_view bytes, std::size_t maxBytes);

// A keyword: 1 to 16 lower-case ASCII letters.
bool IsKeyword(std::string_view word);
// A number in its one spelling, of at most ten digits; the caller bounds it.
std::optional<long long> ReadNumber(std::string_view text);

// --- Requests ---------------------------------------------------------

enum class Verb { Hello, List, Open, Begin, Answer, Tick, Hint, Result, Record, Quit };

struct Request {
    Verb verb = Verb::Hello;
    int number = 0;    // hello: the version; answer: 0..3
    std::string text;  // open: the test's bare name; begin: the surname
    bool operator==(const Request&) const = default;
};

std::string WriteRequest(const Request& request);
Parsed<Request> ReadRequest(std::string_view bytes);

// --- Replies ----------------------------------------------------------

enum class Ending { Running, AllAnswered, TimeOut };

struct QuestionFields {
    int position = 0;  // 1-based
    int total = 0;
    std::string text;
    std::array<std::string, 4> answers;
    bool operator==(const QuestionFields&) const = default;
};

// How far the ended test's log line and journal record have got.
enum class RecordStage { Running, Pending, Written, Failed };

struct LogFields {
    RecordStage stage = RecordStage::Written;
    // The last failure, while there is one: a lower-case keyword ("locked",
    // "nospace", ...), the errno of the failing call and the words for the
    // pupil; "ok", 0 and empty when none.
    std::string kind = "ok";
    int error = 0;
    std::string message;
    bool operator==(const LogFields&) const = default;
};

struct HelloReply {
    int version = kProtocolVersion;
    bool operator==(const HelloReply&) const = default;
};
struct TestsReply {
    std::vector<std::string> names;
    bool operator==(const TestsReply&) const = default;
};
struct OpenedReply {
    int total = 0;
    int hints = 0;
    bool operator==(const OpenedReply&) const = default;
};
// What "begin" found of the pupil's unfinished test: either it goes on
// (from `right` answers right and `hintsLeft` hints), or it was refused and
// the test starts afresh. `message` is what the pupil is told; never empty.
struct BeginNotice {
    std::string message;
    int right = 0;
    int hintsLeft = 0;
    bool operator==(const BeginNotice&) const = default;
};
// The reply to "begin": the question on screen, and after its fields the
// notice's right count, hints and message when there is one.
struct QuestionReply {
    QuestionFields question;
    std::optional<BeginNotice> notice;
    bool operator==(const QuestionReply&) const = default;
};
struct AnsweredReply {
    bool right = false;
    int rightCount = 0;
    Ending ending = Ending::Running;
    QuestionFields next;  // only while the test runs
    bool operator==(const AnsweredReply&) const = default;
};
struct StatusReply {
    Ending ending = Ending::Running;
    int minutes = 0;  // the clock as the test window shows it
    int seconds = 0;
    int position = 0;
    int right = 0;
    // Why the test is not being saved, once, after the other fields; empty
    // (and not sent) when it is.
    std::string warning;
    bool operator==(const StatusReply&) const = default;
};
struct HintReply {
    int left = 0;      // hints left after this one
    std::string line;  // the right-answer line as the file has it
    bool operator==(const HintReply&) const = default;
};
struct ResultReply {
    Ending ending = Ending::AllAnswered;
    int total = 0;
    int asked = 0;
    int right = 0;
    int grade = 0;
    std::string gradeText;
    int minutes = 0;
    int seconds = 0;
    int hintsLeft = 0;
    int hintsUsed = 0;
    std::string testName;
    std::string surname;
    LogFields log;
    bool operator==(const ResultReply&) const = default;
};
struct RecordReply {
    LogFields log;
    bool operator==(const RecordReply&) const = default;
};
struct ByeReply {
    bool operator==(const ByeReply&) const = default;
};

enum class ErrorCode { Protocol, Version, Order, Name, Load, Surname, Limit, Internal };
inline constexpr std::pair<ErrorCode, std::string_view> kErrorKeywords[] = {
    {ErrorCode::Protocol, "protocol"}, {ErrorCode::Version, "version"},
    {ErrorCode::Order, "order"},       {ErrorCode::Name, "name"},
    {ErrorCode::Load, "load"},         {ErrorCode::Surname, "surname"},
    {ErrorCode::Limit, "limit"},       {ErrorCode::Internal, "internal"},
};

struct ErrorReply {
    ErrorCode code = ErrorCode::Protocol;
    std::string message;
    bool operator==(const ErrorReply&) const = default;
};

using Reply = std::variant<HelloReply, TestsReply, OpenedReply, QuestionReply, AnsweredReply,
                           StatusReply, HintReply, ResultReply, RecordReply, ByeReply, ErrorReply>;

// The service writes replies (protocol.cpp); only the pupil's program reads
// them (replyreader.cpp), so the service carries no reader of its own words.
std::string WriteReply(const Reply& reply);
Parsed<Reply> ReadReply(std::string_view bytes);

std::string_view EndingKeyword(Ending ending);
std::string_view StageKeyword(RecordStage stage);
std::string_view ErrorKeyword(ErrorCode code);

}  // namespace velumar::guard
