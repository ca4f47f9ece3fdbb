// Feeds arbitrary bytes to the exam service's protocol: each line to the
// request and reply readers, and the whole input, line by line, to two
// connections of one account over the real registry and attempt, a small
// class folder behind them whose log is held every other try.
//
// A line that starts with a tab goes to the second connection; a line "~"
// moves the clock on a minute and runs the service's timer.
//
//   cmake --preset fuzz && cmake --build build-fuzz --target velumar_fuzz_guard
//   mkdir -p build-fuzz/guard-scratch
//   build-fuzz/fuzz/velumar_fuzz_guard -dict=fuzz/guard.dict -max_len=8192
//       -max_total_time=600 build-fuzz/guard-scratch fuzz/corpus-guard
#include "bytes.h"
#include "conversation.h"
#include "protocol.h"
#include "registry.h"

#include "invariant.h"
#include "scratch.h"

#include "clock.h"
#include "random.h"

#include <QDir>

#include <cstdint>
#include <string>
#include <string_view>

using namespace velumar::guard;

namespace {

class FixedClock final : public velumar::Clock {
public:
    double SecondsSinceMidnight() const override { return 36000; }
    double MonotonicSeconds() const override { return now; }
    double now = 1000;
};

class FixedRandom final : public velumar::Random {
public:
    void Seed(double) override {}
    float Next() override { return next = next > 0.9f ? 0.05f : next + 0.3f; }
    float next = 0;
};

// Two tests that load, and a log and journal that refuse every other
// append as held by another program.
class TinyFolder final : public velumar::ClassFolder {
public:
    explicit TinyFolder(const QString& path) : states_(path) {}
    QStringList ListTests() override { return {QStringLiteral("Физика"), QStringLiteral("a")}; }
    velumar::LoadError OpenTest(const QString& name, velumar::Test* test) override
    {
        EXPECT_THAT(ListTests().contains(name));
        test->name = name;
        test->fingerprint = "00";
        test->questions.clear();
        for (int k = 0; k < 3; ++k)
            test->questions.push_back({QStringLiteral("q"), {}, QStringLiteral("2"), 2});
        return {};
    }
    velumar::AppendOutcome AppendLog(const QString&) override { return Append(logLines); }
    velumar::AppendOutcome AppendJournal(const QByteArray&) override
    {
        return Append(journalLines);
    }
    velumar::AttemptStore& states() override { return states_; }
    // As the service's folder: its records are written from memory.
    bool WritesAlone() const override { return true; }

    int logLines = 0;
    int journalLines = 0;

private:
    velumar::AppendOutcome Append(int& written)
    {
        if (++tries_ % 2 == 1)
            return {velumar::AppendOutcome::Kind::Locked, 11, QStringLiteral("занят")};
        ++written;
        return {};
    }
    int tries_ = 0;
    velumar::AttemptStore states_;
};

void CheckLine(std::string_view line)
{
    const Parsed<Request> request = ReadRequest(line);
    if (const Request* r = std::get_if<Request>(&request)) {
        // One spelling only: what was read writes back byte for byte.
        EXPECT_THAT(WriteRequest(*r) == line);
        EXPECT_THAT(line.size() <= kMaxRequestLine);
        EXPECT_THAT(velumar::bytes::IsUtf8(r->text));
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
            EXPECT_THAT(velumar::bytes::IsUtf8(a));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // A fresh class folder each time: no input sees another's states.
    const QString path = fuzzing::ScratchFolder() + QStringLiteral("/guard");
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    FixedClock clock;
    FixedRandom random;
    TinyFolder folder(path);
    Registry registry(folder, clock, random, {2, 6, 2});
    const velumar::Taker taker{QStringLiteral("1000"), QStringLiteral("ученик"), QString()};
    Conversation talks[2] = {{registry, folder, taker}, {registry, folder, taker}};
    int begun = 0;  // replies that put a test's question on screen at its begin
    std::size_t from = 0;
    for (int lines = 0; from <= input.size() && lines < 10'000; ++lines) {
        std::size_t end = input.find('\n', from);
        if (end == std::string_view::npos)
            end = input.size();
        std::string_view line = input.substr(from, end - from);
        from = end + 1;
        if (line == "~") {
            clock.now += 61;
            registry.Tick();
            continue;
        }
        Conversation& talk = talks[!line.empty() && line[0] == '\t' ? 1 : 0];
        if (!line.empty() && line[0] == '\t')
            line.remove_prefix(1);
        CheckLine(line);
        if (talk.done())
            continue;
        const Reply reply = talk.Handle(line);
        // Whatever was asked, the reply is one well-formed line.
        const std::string written = WriteReply(reply);
        EXPECT_THAT(written.find('\n') == std::string::npos);
        EXPECT_THAT(std::holds_alternative<Reply>(ReadReply(written)));
        begun += std::holds_alternative<QuestionReply>(reply) ? 1 : 0;
        talk.AfterReply();
        // One account, one running test of a name, whoever asks.
        EXPECT_THAT(registry.live() <= 2);
    }
    // Every test is written once at most, however often it is tried.
    for (int i = 0; i < 4; ++i)
        registry.Tick();
    EXPECT_THAT(folder.logLines <= begun);
    EXPECT_THAT(folder.journalLines <= begun);
    return 0;
}
