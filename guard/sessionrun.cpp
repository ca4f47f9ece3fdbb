#include "sessionrun.h"

#include "bridge.h"
#include "clock.h"
#include "finishrecord.h"
#include "journalrecord.h"
#include "loader.h"
#include "random.h"
#include "resultlog.h"
#include "rules.h"
#include "savedtest.h"
#include "surname.h"
#include "testsession.h"

#include <QFile>

#include <cmath>

#include <unistd.h>

namespace velumar::guard {

namespace {

// How long the finish waits for another program's lock on the log or the
// journal; the pupil already sees the results meanwhile.
constexpr int kLockWaitMs = 5000;

// The running test's saved state in the class folder's hidden folder,
// reached through the folder's descriptor with the group raised only for
// each file operation, as for the log.
class FolderStates {
public:
    explicit FolderStates(const ClassFolder& folder)
        : group_(folder.group()), states_(UnfinishedTests::FromDirectoryFd(folder.fd()))
    {
    }

    SavedTestOrProblem Load(const QString& surname, const QString& testName) const
    {
        WithGroup with(group_);
        return states_.Load(surname, testName);
    }
    SavedTestProblem Save(const SavedTest& saved)
    {
        WithGroup with(group_);
        return states_.Save(saved);
    }
    void Remove(const QString& surname, const QString& testName)
    {
        WithGroup with(group_);
        states_.Remove(surname, testName);
    }

private:
    const GroupAccess& group_;
    UnfinishedTests states_;
};

class SessionRun final : public Run {
public:
    SessionRun(Test test, std::unique_ptr<Clock> clock, std::unique_ptr<Random> random,
               const SessionParts& parts, const ClassFolder& folder)
        : clock_(std::move(clock)),
          random_(std::move(random)),
          session_(std::make_unique<TestSession>(std::move(test), *clock_, *random_)),
          append_(parts.appendLine),
          appendRecord_(parts.appendRecord),
          states_(folder)
    {
    }

    OpenedReply Opened() const override
    {
        return {session_->result().total, session_->HintsLeft()};
    }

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
        const QString typed = NormalizeSurname(FromUtf8(surname));
        session_->SetSurname(typed);
        std::optional<QString> notice = ContinueIfSaved(typed);
        QuestionReply r{ToFields(session_->Begin()), std::nullopt};
        // The clock starts here, not on a later request the pupil's program
        // might never send.
        session_->StartClock();
        const double now = clock_->MonotonicSeconds();
        startedAt_ = now - usedBefore_;
        lastTick_ = now;
        // From now on a helper that goes gives no fresh start with a new order.
        Save();
        if (notice)
            r.notice = BeginNotice{Utf8(*notice), session_->result().right, session_->HintsLeft()};
        return r;
    }

    AnsweredReply Answer(int index) override
    {
        CatchUp();
        AnsweredReply r;
        if (session_->ending() != velumar::Ending::Running) {
            r.rightCount = session_->result().right;
            r.ending = ToWire(session_->ending());
            return r;
        }
        const AnswerOutcome out = session_->Answer(index);
        r.right = out.right;
        r.rightCount = out.rightCount;
        r.ending = ToWire(out.ending);
        if (out.ending == velumar::Ending::Running)
            r.next = ToFields(out.next);
        Save();
        return r;
    }

    StatusReply Tick() override
    {
        const TickOutcome out = session_->Tick();
        lastTick_ = clock_->MonotonicSeconds();
        if (lastTick_ - lastSave_ >= kSaveEverySeconds)
            Save();
        return {ToWire(out.ending), Utf8(out.status.clock), out.status.position, out.status.right};
    }

    std::optional<HintReply> Hint() override
    {
        CatchUp();
        if (session_->ending() != velumar::Ending::Running || session_->HintsLeft() <= 0)
            return std::nullopt;
        const QString line = session_->TakeHint();
        // At once: leaving right after a hint must not give it back.
        Save();
        return HintReply{session_->HintsLeft(), Utf8(line)};
    }

    guard::Ending ending() const override { return ToWire(session_->ending()); }

    ResultReply Result() const override
    {
        const velumar::Result& s = session_->result();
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
        const velumar::Result& s = session_->result();
        // Before the line: a helper that dies between the two loses a result
        // rather than letting the last question be answered and logged twice.
        if (!removed_) {
            states_.Remove(s.surname, s.testName);
            removed_ = true;
            // Where and when it ended, whenever the record gets written.
            record_ = JournalRecordOf(s, CurrentSeat());
        }
        // The line, then the record; a retry writes only what is missing,
        // and the pupil hears of the first that failed.
        std::optional<AppendOutcome> failed;
        if (!lineWritten_) {
            const AppendOutcome line =
                append_(ResultLine(s.surname, s.gradeText, s.minutes, s.seconds));
            lineWritten_ = line.ok();
            if (!line.ok())
                failed = line;
        }
        if (!recordWritten_) {
            const AppendOutcome record = appendRecord_(record_);
            recordWritten_ = record.ok();
            if (!record.ok() && !failed)
                failed = record;
        }
        return ToLogFields(failed.value_or(AppendOutcome{}));
    }

    void Idle() override
    {
        CatchUp();
        if (clock_->MonotonicSeconds() - lastSave_ >= kSaveEverySeconds)
            Save();
    }

    void Leave() override
    {
        CatchUp();
        Save();
    }

private:
    // The saved state of this pupil's test goes on, when it fits the test;
    // what the pupil is told, when one was found.
    std::optional<QString> ContinueIfSaved(const QString& surname)
    {
        const QString name = session_->test().name;
        const SavedTestOrProblem found = states_.Load(surname, name);
        if (found.problem.kind == SavedTestProblem::Kind::Missing ||
            found.problem.kind == SavedTestProblem::Kind::NoFolder)
            return std::nullopt;  // nothing found
        SavedTestProblem refused = found.problem;
        std::unique_ptr<TestSession> continued;
        if (found.ok())
            continued = TestSession::Continue(session_->test(), found.value, *clock_, &refused);
        if (!continued)
            return NotContinuedNotice(name, refused.message);
        continued->SetSurname(surname);  // as typed this time
        session_ = std::move(continued);
        usedBefore_ = found.value.usedSeconds();
        return ContinuedNotice(name, found.value.position);
    }

    // A failed save leaves the test running: the pupil can do nothing
    // about it, and the next save tries again.
    void Save()
    {
        if (session_->ending() != velumar::Ending::Running)
            return;
        lastSave_ = clock_->MonotonicSeconds();
        states_.Save(session_->Snapshot());
    }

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
            const TickOutcome out = session_->Tick();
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
    std::unique_ptr<TestSession> session_;
    std::function<AppendOutcome(const QString&)> append_;
    std::function<AppendOutcome(const journal::Record&)> appendRecord_;
    FolderStates states_;
    journal::Record record_;
    bool lineWritten_ = false;
    bool recordWritten_ = false;
    double startedAt_ = 0;
    double lastTick_ = 0;
    double lastSave_ = 0;
    int usedBefore_ = 0;  // seconds of a continued test used before this helper
    bool removed_ = false;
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
            return AppendResult(line, QString::fromStdString(folder.PathOfDescriptor()),
                                kLockWaitMs);
        };
    }
    if (!parts.appendRecord) {
        parts.appendRecord = [&folder](const journal::Record& record) {
            WithGroup with(folder.group());
            return AppendLineTo(QString::fromStdString(folder.PathOfDescriptor()),
                                journal::kJournalFileName, journal::RecordLine(record),
                                journal::JournalHeader(), kLockWaitMs);
        };
    }
    return [parts, &folder](
               int fd, const std::string& name) -> std::variant<std::unique_ptr<Run>, ErrorReply> {
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return ErrorReply{ErrorCode::Load, "Тест «" + name + "» не читается."};
        }
        Test test;
        if (const LoadError error = ReadTest(file, FromUtf8(name), &test))
            return ErrorReply{ErrorCode::Load, Utf8(error.message)};
        return std::make_unique<SessionRun>(std::move(test), parts.clock(), parts.random(), parts,
                                            folder);
    };
}

}  // namespace velumar::guard
