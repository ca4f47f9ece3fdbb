#include "sessionrun.h"

#include "bridge.h"
#include "clock.h"
#include "loader.h"
#include "random.h"
#include "resultlog.h"
#include "rules.h"
#include "surname.h"
#include "testsession.h"

#include <QFile>

#include <cmath>

#include <unistd.h>

namespace velumar::guard {

namespace {

class SessionRun final : public Run {
public:
    SessionRun(Test test, std::unique_ptr<Clock> clock, std::unique_ptr<Random> random,
               std::function<AppendOutcome(const QString&)> append)
        : clock_(std::move(clock)),
          random_(std::move(random)),
          session_(std::move(test), *clock_, *random_),
          append_(std::move(append))
    {
    }

    OpenedReply Opened() const override { return {session_.result().total, session_.HintsLeft()}; }

    std::optional<std::string> SurnameRefusal(const std::string& surname) const override
    {
        const QString why = velumar::SurnameRefusal(NormalizeSurname(FromUtf8(surname)));
        if (why.isEmpty())
            return std::nullopt;
        return Utf8(why);
    }

    QuestionReply Begin(const std::string& surname) override
    {
        // Whatever the pupil's program sent, the log gets the surname the
        // open mode would write.
        session_.SetSurname(NormalizeSurname(FromUtf8(surname)));
        const QuestionView first = session_.Begin();
        // The clock starts here, not on a later request the pupil's program
        // might never send.
        session_.StartClock();
        startedAt_ = lastTick_ = clock_->MonotonicSeconds();
        return {ToFields(first)};
    }

    AnsweredReply Answer(int index) override
    {
        CatchUp();
        AnsweredReply r;
        if (session_.ending() != velumar::Ending::Running) {
            r.rightCount = session_.result().right;
            r.ending = ToWire(session_.ending());
            return r;
        }
        const AnswerOutcome out = session_.Answer(index);
        r.right = out.right;
        r.rightCount = out.rightCount;
        r.ending = ToWire(out.ending);
        if (out.ending == velumar::Ending::Running)
            r.next = ToFields(out.next);
        return r;
    }

    StatusReply Tick() override
    {
        const TickOutcome out = session_.Tick();
        lastTick_ = clock_->MonotonicSeconds();
        return {ToWire(out.ending), Utf8(out.status.clock), out.status.position, out.status.right};
    }

    std::optional<HintReply> Hint() override
    {
        CatchUp();
        if (session_.ending() != velumar::Ending::Running || session_.HintsLeft() <= 0)
            return std::nullopt;
        const QString line = session_.TakeHint();
        return HintReply{session_.HintsLeft(), Utf8(line)};
    }

    guard::Ending ending() const override { return ToWire(session_.ending()); }

    ResultReply Result() const override
    {
        const velumar::Result& s = session_.result();
        ResultReply r;
        r.ending = ToWire(s.ending);
        r.total = s.total;
        r.asked = s.asked;
        r.right = s.right;
        r.grade = s.grade;
        r.gradeText = Utf8(s.gradeText);
        r.minutes = s.minutes;
        r.seconds = s.seconds;
        r.hintsLeft = s.hintsLeft;
        r.hintsUsed = s.hintsUsed;
        r.testName = Utf8(s.testName);
        r.surname = Utf8(s.surname);
        return r;
    }

    LogFields AppendToLog() override
    {
        const velumar::Result& s = session_.result();
        return ToLogFields(append_(ResultLine(s.surname, s.gradeText, s.minutes, s.seconds)));
    }

private:
    // The clock moves on whether or not the pupil's program ticks. While it
    // ticks, an answer sees the clock as the last tick left it, as in the
    // open mode; when it has stopped ticking, the clock is brought up to now
    // first, a minute per tick as the session rolls them, so a stopped or
    // silent window gains no time.
    void CatchUp()
    {
        const double now = clock_->MonotonicSeconds();
        if (now - lastTick_ < 1.0)
            return;
        // Two seconds of slack keep a tick from landing just after a rollover.
        const double due = std::floor((now - startedAt_ - 2.0) / 60.0);
        int lastMinutes = -1;
        for (int i = 0; i <= kTimeLimitMinutes + 1; ++i) {
            const TickOutcome out = session_.Tick();
            lastTick_ = now;
            if (out.ending != velumar::Ending::Running)
                return;
            const int minutes = out.status.clock.section(u'.', 0, 0).toInt();
            if (minutes >= due || minutes == lastMinutes)
                return;
            lastMinutes = minutes;
        }
    }

    std::unique_ptr<Clock> clock_;
    std::unique_ptr<Random> random_;
    TestSession session_;
    std::function<AppendOutcome(const QString&)> append_;
    double startedAt_ = 0;
    double lastTick_ = 0;
};

}  // namespace

RunMaker SessionRuns(const ClassFolder& folder, SessionParts parts)
{
    if (!parts.clock)
        parts.clock = [] { return std::make_unique<SystemClock>(); };
    if (!parts.random)
        parts.random = [] { return std::make_unique<StdRandom>(); };
    if (!parts.appendLine) {
        parts.appendLine = [&folder](const QString& line) {
            WithGroup with(folder.group());
            // The folder by its open descriptor: the log is the one beside
            // the tests the helper opened, whatever the path leads to now.
            return AppendResult(line, QString::fromStdString(folder.PathOfDescriptor()));
        };
    }
    return
        [parts](int fd, const std::string& name) -> std::variant<std::unique_ptr<Run>, ErrorReply> {
            QFile file;
            if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
                ::close(fd);
                return ErrorReply{ErrorCode::Load, "Тест «" + name + "» не читается."};
            }
            Test test;
            if (const LoadError error = ReadTest(file, FromUtf8(name), &test))
                return ErrorReply{ErrorCode::Load, Utf8(error.message)};
            return std::make_unique<SessionRun>(std::move(test), parts.clock(), parts.random(),
                                                parts.appendLine);
        };
}

}  // namespace velumar::guard
