// The request protocol: what is accepted, what is refused, and that both
// sides write exactly what the other reads.
#include "protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>

using namespace velumar::guard;

namespace {

struct RequestCase {
    const char* line;
    Verb verb;
    int number;
    const char* text;
};

TEST(GuardProtocol, ReadsEveryRequest)
{
    const RequestCase cases[] = {
        {"hello 2", Verb::Hello, 2, ""},
        {"hello 7", Verb::Hello, 7, ""},
        {"list", Verb::List, 0, ""},
        {"open Физика", Verb::Open, 0, "Физика"},
        {"open Физика%207%20класс", Verb::Open, 0, "Физика 7 класс"},
        {"open ..", Verb::Open, 0, ".."},  // well formed; the service refuses the name
        {"begin Петров", Verb::Begin, 0, "Петров"},
        {"begin %20%20", Verb::Begin, 0, "  "},
        {"begin ", Verb::Begin, 0, ""},
        {"begin 100%25", Verb::Begin, 0, "100%"},
        {"begin a%09b", Verb::Begin, 0, "a\tb"},
        {"answer 0", Verb::Answer, 0, ""},
        {"answer 3", Verb::Answer, 3, ""},
        {"tick", Verb::Tick, 0, ""},
        {"hint", Verb::Hint, 0, ""},
        {"result", Verb::Result, 0, ""},
        {"record", Verb::Record, 0, ""},
        {"quit", Verb::Quit, 0, ""},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.line);
        const Parsed<Request> parsed = ReadRequest(c.line);
        ASSERT_TRUE(std::holds_alternative<Request>(parsed)) << std::get<Refusal>(parsed).why;
        const Request& r = std::get<Request>(parsed);
        EXPECT_EQ(r.verb, c.verb);
        EXPECT_EQ(r.number, c.number);
        EXPECT_EQ(r.text, c.text);
        // The one spelling: written back, the same bytes.
        EXPECT_EQ(WriteRequest(r), c.line);
    }
}

struct RefusedCase {
    std::string line;
    const char* why;  // part of the reason given
};

TEST(GuardProtocol, RefusesEverythingElse)
{
    const RefusedCase cases[] = {
        {"", "keyword"},
        {" list", "keyword"},
        {"LIST", "keyword"},
        {"list\r", "keyword"},
        {"open a\r", "control"},
        {"list ", "too many"},
        {"lis", "unknown request"},
        {"abcdefghijklmnopq", "keyword"},  // 17 letters
        {"answer", "too few"},
        {"answer 4", "range"},
        {"answer -1", "range"},
        {"answer 01", "plain decimal"},
        {"answer +1", "plain decimal"},
        {"answer -0", "plain decimal"},
        {"answer 1 2", "too many"},
        {"answer x", "plain decimal"},
        {"hello 99999999999", "plain decimal"},
        {"open a b", "too many"},
        {"open %41", "escaped"},     // 'A' has only its own spelling
        {"open %2f", "upper-case"},  // lower-case hex
        {"open %2", "two hex"},
        {"open %", "two hex"},
        {"open a\tb", "control"},
        {"open a\x7f", "control"},
        {std::string("open a\0b", 8), "control"},
        {"open \xC0\x80", "UTF-8"},          // overlong NUL
        {"open \xED\xA0\x80", "UTF-8"},      // surrogate
        {"open \xF4\x90\x80\x80", "UTF-8"},  // above U+10FFFF
        {"open \xD0", "UTF-8"},              // cut short
        {"open \xFF", "UTF-8"},
        {"open %C3%A9", "escaped"},  // bytes above 0x7F are written as themselves
        {"open " + std::string(kMaxRequestLine, 'a'), "longer than"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        const Parsed<Request> parsed = ReadRequest(c.line);
        ASSERT_TRUE(std::holds_alternative<Refusal>(parsed));
        EXPECT_NE(std::get<Refusal>(parsed).why.find(c.why), std::string::npos)
            << std::get<Refusal>(parsed).why;
    }
}

TEST(GuardProtocol, LongestRequestFitsTheBound)
{
    const std::string atBound = "open " + std::string(kMaxRequestLine - 5, 'a');
    EXPECT_TRUE(std::holds_alternative<Request>(ReadRequest(atBound)));
    // Every surname a pupil can type fits many times over: 60 letters, escaped or not.
    std::string surname;
    for (int i = 0; i < 60; ++i)
        surname += "Ж ";
    EXPECT_LT(WriteRequest({Verb::Begin, 0, surname}).size(), kMaxRequestLine / 4);
}

TEST(GuardProtocol, RepliesSurviveTheTrip)
{
    const QuestionFields q{3, 30, "Сколько будет 2 + 2?", {"3", "4", "", "пять %"}};
    const Reply replies[] = {
        HelloReply{},
        TestsReply{},
        TestsReply{{"Физика", "История 5 класс", "a"}},
        OpenedReply{30, 4},
        QuestionReply{q, std::nullopt},
        QuestionReply{
            q, BeginNotice{"Найден незаконченный тест «Физика»; продолжаем с вопроса № 3.", 2, 0}},
        AnsweredReply{true, 7, Ending::Running, q},
        AnsweredReply{false, 7, Ending::AllAnswered, {}},
        AnsweredReply{true, 30, Ending::TimeOut, {}},
        StatusReply{Ending::Running, 12, 5, 13, 9, ""},
        StatusReply{Ending::TimeOut, 30, 0, 20, 0, ""},
        StatusReply{Ending::Running, 12, 5, 13, 9, "Ход теста не сохранён.\n\nТест идёт дальше."},
        HintReply{3, " 2 (вторая)"},
        ResultReply{Ending::TimeOut, 100, 60, 50, 3, "3", 30, 0, 15, 0, "Физика", "Петров",
                    LogFields{}},
        ResultReply{Ending::AllAnswered, 30, 30, 27, 5, "5", 12, -1, 0, 4, "Физика", " ",
                    LogFields{RecordStage::Pending, "locked", 11, "Журнал занят."}},
        ResultReply{Ending::AllAnswered, 30, 30, 27, 5, "5", 12, 0, 0, 4, "Физика", "Петров",
                    LogFields{RecordStage::Pending, "ok", 0, ""}},
        RecordReply{LogFields{}},
        RecordReply{LogFields{RecordStage::Running, "ok", 0, ""}},
        RecordReply{LogFields{RecordStage::Failed, "nospace", 28, "на диске нет места"}},
        ByeReply{},
        ErrorReply{ErrorCode::Name, "Теста «x» нет в папке класса."},
        ErrorReply{ErrorCode::Protocol, ""},
    };
    for (const Reply& reply : replies) {
        const std::string line = WriteReply(reply);
        SCOPED_TRACE(line);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        const Parsed<Reply> back = ReadReply(line);
        ASSERT_TRUE(std::holds_alternative<Reply>(back)) << std::get<Refusal>(back).why;
        EXPECT_TRUE(std::get<Reply>(back) == reply);
    }
}

// What each side reads off the wire, byte for byte: a reply kind spelled
// otherwise would pass the round trip above and break the other side's
// program of an earlier or later build.
TEST(GuardProtocol, EveryReplyKindHasItsBytes)
{
    const QuestionFields q{3, 30, "Сколько будет 2 + 2?", {"3", "4", "", "пять %"}};
    const QuestionFields first{1, 2, "В", {"a", "b", "c", "d"}};
    struct Golden {
        Reply reply;
        const char* bytes;
    };
    const Golden cases[] = {
        {HelloReply{}, "hello 2"},
        {TestsReply{}, "tests"},
        {TestsReply{{"Физика", "История 5 класс", ""}}, "tests Физика История%205%20класс "},
        {OpenedReply{30, 4}, "opened 30 4"},
        // A fresh start reads as before the notice was added.
        {QuestionReply{first, std::nullopt}, "question 1 2 В a b c d"},
        {QuestionReply{first, BeginNotice{"снова с № 1", 0, 3}},
         "question 1 2 В a b c d 0 3 снова%20с%20№%201"},
        {AnsweredReply{true, 7, Ending::Running, q},
         "answered 1 7 running 3 30 Сколько%20будет%202%20+%202? 3 4  пять%20%25"},
        {AnsweredReply{false, 7, Ending::AllAnswered, {}}, "answered 0 7 answered"},
        {AnsweredReply{true, 30, Ending::TimeOut, {}}, "answered 1 30 timeout"},
        {StatusReply{Ending::Running, 12, 5, 13, 9, ""}, "status running 12 5 13 9"},
        {StatusReply{Ending::TimeOut, 30, 0, 20, 0, ""}, "status timeout 30 0 20 0"},
        // A warning only when there is one: without, the bytes are as before.
        {StatusReply{Ending::Running, 12, 5, 13, 9, "не сохранён.\n"},
         "status running 12 5 13 9 не%20сохранён.%0A"},
        {HintReply{3, " 2 (вторая)"}, "hint 3 %202%20(вторая)"},
        {ResultReply{Ending::AllAnswered, 30, 30, 27, 5, "5", 12, 7, 0, 4, "Физика", "Ким",
                     LogFields{RecordStage::Written, "ok", 0, ""}},
         "result answered 30 30 27 5 5 12 7 0 4 Физика Ким written ok 0 "},
        {ResultReply{Ending::TimeOut, 100, 60, 50, 3, "3", 30, -1, 15, 0, "Физика", "Ли",
                     LogFields{RecordStage::Failed, "nospace", 28, "нет места"}},
         "result timeout 100 60 50 3 3 30 -1 15 0 Физика Ли failed nospace 28 нет%20места"},
        {RecordReply{LogFields{RecordStage::Pending, "locked", 11, "занят"}},
         "record pending locked 11 занят"},
        {RecordReply{LogFields{RecordStage::Running, "ok", 0, ""}}, "record running ok 0 "},
        {ByeReply{}, "bye"},
        {ErrorReply{ErrorCode::Name, "Теста «x» нет."}, "error name Теста%20«x»%20нет."},
        {ErrorReply{ErrorCode::Protocol, ""}, "error protocol "},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(WriteReply(c.reply), c.bytes);
        const Parsed<Reply> read = ReadReply(c.bytes);
        ASSERT_TRUE(std::holds_alternative<Reply>(read)) << std::get<Refusal>(read).why;
        EXPECT_TRUE(std::get<Reply>(read) == c.reply);
    }
    // Every error code by its word.
    const std::pair<ErrorCode, const char*> codes[] = {
        {ErrorCode::Protocol, "protocol"}, {ErrorCode::Version, "version"},
        {ErrorCode::Order, "order"},       {ErrorCode::Name, "name"},
        {ErrorCode::Load, "load"},         {ErrorCode::Surname, "surname"},
        {ErrorCode::Limit, "limit"},       {ErrorCode::Internal, "internal"},
    };
    for (const auto& [code, word] : codes)
        EXPECT_EQ(WriteReply(ErrorReply{code, "x"}), std::string("error ") + word + " x");
    // And every record stage.
    const std::pair<RecordStage, const char*> stages[] = {
        {RecordStage::Running, "running"},
        {RecordStage::Pending, "pending"},
        {RecordStage::Written, "written"},
        {RecordStage::Failed, "failed"},
    };
    for (const auto& [stage, word] : stages)
        EXPECT_EQ(WriteReply(RecordReply{LogFields{stage, "ok", 0, "x"}}),
                  std::string("record ") + word + " ok 0 x");
}

TEST(GuardProtocol, RefusesMalformedReplies)
{
    const char* lines[] = {
        "hello",                                 // no version
        "answered 2 7 running",                  // a flag is 0 or 1
        "answered 1 7 running 3 30 a b c",       // a running test needs the whole next question
        "answered 1 7 answered 3 30 a b c d e",  // an ended one has none
        "answered 1 7 finished",
        "question 1 2 В a b c d 0 3",      // a notice has its right count, hints and message
        "question 1 2 В a b c d 0 3 ",     // and the message is never empty
        "question 1 2 В a b c d 0 3 x y",  // nor followed by anything
        "question 1 2 В a b c d -1 3 x",
        "status running 1.2 3 4",  // the clock is two numbers
        "status running 1 2 3",
        "status running -1 2 3 4",
        "status running 1 2 3 4 ",     // a warning is never empty
        "status running 1 2 3 4 x y",  // nor followed by anything
        "result answered 1",
        "error nonsense text",
        "error name",
        "record OK 0 x",
        "record ok 0 ",       // the stage comes first
        "record done ok 0 ",  // one of four
        "record pending Locked 0 ",
        "bye now",
        "goodbye",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(std::holds_alternative<Refusal>(ReadReply(line)));
    }
}

}  // namespace
