// Feeds arbitrary bytes to the guard helper's protocol: each line to the
// request and reply readers, and the whole input, line by line, to the
// helper's conversation rules with a small scripted test behind them.
//
//   cmake --preset fuzz && cmake --build build-fuzz --target velumar_fuzz_guard
//   mkdir -p build-fuzz/guard-scratch
//   build-fuzz/fuzz/velumar_fuzz_guard -dict=fuzz/guard.dict -max_len=8192
//       -max_total_time=600 build-fuzz/guard-scratch fuzz/corpus-guard
#include "protocol.h"
#include "server.h"

#include "invariant.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace velumar::guard;

namespace {

const std::vector<std::string> kListed = {"Физика", "a"};

class TinyRun final : public Run {
public:
    OpenedReply Opened() const override { return {3, 1}; }
    std::optional<std::string> SurnameRefusal(const std::string& s) const override
    {
        if (s.empty())
            return std::string("пусто");
        return std::nullopt;
    }
    QuestionReply Begin(const std::string& surname) override
    {
        QuestionReply r{{1, 3, "q", {"", "", "", ""}}, std::nullopt};
        if (surname == "z")  // a continued test, as one saved before would give
            r.notice = BeginNotice{"продолжаем", 0, 1};
        return r;
    }
    AnsweredReply Answer(int index) override
    {
        EXPECT_THAT(index >= 0 && index <= 3);
        EXPECT_THAT(ending_ == Ending::Running);
        AnsweredReply r;
        r.right = index == 1;
        right_ += r.right;
        r.rightCount = right_;
        if (++pos_ == 3)
            ending_ = Ending::AllAnswered;
        r.ending = ending_;
        return r;
    }
    StatusReply Tick() override { return {ending_, "0.0", pos_ + 1, right_}; }
    std::optional<HintReply> Hint() override
    {
        EXPECT_THAT(ending_ == Ending::Running);
        if (hints_ == 0)
            return std::nullopt;
        return HintReply{--hints_, "2"};
    }
    Ending ending() const override { return ending_; }
    ResultReply Result() const override
    {
        EXPECT_THAT(ending_ != Ending::Running);
        return {};
    }
    LogFields AppendToLog() override
    {
        EXPECT_THAT(ending_ != Ending::Running);
        EXPECT_THAT(++appends_ <= 1 || !lastOk_);  // a written line is never written again
        lastOk_ = appends_ % 2 == 0;               // fails first, then succeeds
        return lastOk_ ? LogFields{} : LogFields{"locked", 11, "занят"};
    }
    void Leave() override
    {
        EXPECT_THAT(ending_ == Ending::Running);
        EXPECT_THAT(++leaves_ <= 1);
    }

private:
    int pos_ = 0;
    int right_ = 0;
    int hints_ = 1;
    int appends_ = 0;
    int leaves_ = 0;
    bool lastOk_ = false;
    Ending ending_ = Ending::Running;
};

class TinyTests final : public ClassTests {
public:
    std::vector<std::string> List() override { return kListed; }
    std::variant<std::unique_ptr<Run>, ErrorReply> Open(const std::string& name) override
    {
        EXPECT_THAT(std::find(kListed.begin(), kListed.end(), name) != kListed.end());
        EXPECT_THAT(++opens <= 1);
        return std::make_unique<TinyRun>();
    }
    int opens = 0;
};

void CheckLine(std::string_view line)
{
    const Parsed<Request> request = ReadRequest(line);
    if (const Request* r = std::get_if<Request>(&request)) {
        // One spelling only: what was read writes back byte for byte.
        EXPECT_THAT(WriteRequest(*r) == line);
        EXPECT_THAT(line.size() <= kMaxRequestLine);
        EXPECT_THAT(IsUtf8(r->text));
        if (r->verb == Verb::Answer)
            EXPECT_THAT(r->number >= 0 && r->number <= 3);
    } else {
        EXPECT_THAT(!std::get<Refusal>(request).why.empty());
    }
    const Parsed<Reply> reply = ReadReply(line);
    if (const Reply* r = std::get_if<Reply>(&reply))
        EXPECT_THAT(WriteReply(*r) == line);
    const Parsed<Line> parsed = ReadLine(line, kMaxReplyLine);
    if (const Line* l = std::get_if<Line>(&parsed)) {
        EXPECT_THAT(WriteLine(*l) == line);
        for (const std::string& a : l->args)
            EXPECT_THAT(IsUtf8(a));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TinyTests tests;
    Server server(tests);
    std::size_t from = 0;
    int lines = 0;
    while (from <= input.size() && lines < 10'000) {
        std::size_t end = input.find('\n', from);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string_view line = input.substr(from, end - from);
        CheckLine(line);
        if (!server.done()) {
            const Reply reply = server.Handle(line);
            // Whatever was asked, the reply is one well-formed line.
            const std::string written = WriteReply(reply);
            EXPECT_THAT(written.find('\n') == std::string::npos);
            EXPECT_THAT(std::holds_alternative<Reply>(ReadReply(written)));
            server.AfterReply();
        }
        from = end + 1;
        ++lines;
    }
    if (!server.done())
        server.InputClosed();  // the pupil's program goes
    return 0;
}
