/*
 * Counts the newlines of the file behind a descriptor and returns a run that reports a figure made
 * from them. That run answers every surname with the same refusal, and its other calls return
 * fixed or empty replies.
 */
#include "stubrun.h"

#include <cerrno>

#include <unistd.h>

namespace velumar::guard {

namespace {

class StubRun final : public Run {
public:
    explicit StubRun(int lines) : lines_(lines) {}
    // Whole division: 13 lines give 2, and fewer than 6 give 0.
    OpenedReply Opened() const override { return {lines_ / 6, 0}; }
    std::optional<std::string> SurnameRefusal(const std::string&) const override
    {
        return "Тесты пока не проводятся.";
    }
    QuestionReply Begin(const std::string&) override { return {}; }
    AnsweredReply Answer(int) override { return {}; }
    StatusReply Tick() override { return {}; }
    std::optional<HintReply> Hint() override { return std::nullopt; }
    Ending ending() const override { return Ending::Running; }
    ResultReply Result() const override { return {}; }
    LogFields AppendToLog() override { return {"writefailed", 0, "не записано"}; }

private:
    int lines_;
};

}  // namespace

// Takes over fd, which is closed however the reading ends.
std::variant<std::unique_ptr<Run>, ErrorReply> MakeRun(int fd, const std::string& name)
{
    int lines = 0;
    char buffer[4096];
    // Bounds the reading at 1024 turns of 4096 bytes, 4 MiB; an interrupted read uses up a turn
    // too.
    for (int chunks = 0; chunks < 1024; ++chunks) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            lines += buffer[i] == '\n' ? 1 : 0;
    }
    ::close(fd);
    (void)name;
    return std::make_unique<StubRun>(lines);
}

}  // namespace velumar::guard
