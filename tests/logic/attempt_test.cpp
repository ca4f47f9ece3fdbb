// One attempt from begin to its record, over a real class folder: what is
// committed when, who continues what, and that a record is written exactly
// once whatever holds the files or stops the program.
#include "attempt.h"
#include "fakes.h"
#include "journalrecord.h"
#include "rules.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

#include <cerrno>

using namespace velumar;
using fakes::FakeClock;
using fakes::ScriptedRandom;

namespace {

// Both the test's file name in the working folder and the key its saved states are loaded under,
// so writing, renaming and loading must all use this one value.
const QString kTest = QStringLiteral("Физика");

// The working folder, with a log and journal that can be held locked.
class Folder final : public ClassFolder {
public:
    explicit Folder(const QString& path) : real_(path) {}
    QStringList ListTests() override { return real_.ListTests(); }
    LoadError OpenTest(const QString& name, Test* test) override
    {
        return real_.OpenTest(name, test);
    }
    // The try is counted before the lock is looked at, so a refused append counts too. That lets a
    // test tell "the log was busy" from "the log was never reached".
    AppendOutcome AppendLog(const QString& line) override
    {
        ++logTries;
        return logLocked ? Locked() : real_.AppendLog(line);
    }
    // The failure flag is looked at first: with both journal flags set the outcome is WriteFailed
    // with EIO, not Locked. Neither path touches the real file.
    AppendOutcome AppendJournal(const QByteArray& line) override
    {
        if (journalFails)
            return {AppendOutcome::Kind::WriteFailed, EIO, QStringLiteral("ошибка записи")};
        return journalLocked ? Locked() : real_.AppendJournal(line);
    }
    // Saved states go straight to the real folder whatever the flags say. A record that cannot
    // reach a held log or journal can therefore still be kept on disk and found by the next Folder
    // on the same path.
    AttemptStore& states() override { return real_.states(); }

    // The flags belong to this object, not to the files: a second Folder or a FolderByPath on the
    // same path starts unlocked. Tests use that to play a restarted program.
    bool logLocked = false;
    bool journalLocked = false;
    bool journalFails = false;
    int logTries = 0;

private:
    static AppendOutcome Locked()
    {
        return {AppendOutcome::Kind::Locked, 0, QStringLiteral("занят")};
    }
    FolderByPath real_;
};

// googletest builds a new fixture for each TEST_F, so flags, counters and clock start afresh.
// `work` must stay declared before `folder`, whose initializer reads its path; members are built
// in the order they are declared.
class AttemptTest : public ::testing::Test {
protected:
    AttemptTest() { work.Write(kTest, fakes::MakeTest(fakes::Rights(30))); }

    // An empty account stands for the open mode, where the surname tells pupils apart; otherwise
    // the account does, with the login "u" plus its number. A refusal arrives as the QString side
    // of the variant: it is reported as a failure and null returned, so a caller that dereferences
    // at once relies on Begin succeeding.
    std::unique_ptr<Attempt> Begin(const QString& surname, const QString& account = QString(),
                                   Folder* in = nullptr)
    {
        Taker taker;
        taker.account = account;
        taker.login = account.isEmpty() ? QString() : QStringLiteral("u") + account;
        auto made = Attempt::Begin(in ? *in : folder, kTest, surname, taker, clock, random);
        if (auto* a = std::get_if<std::unique_ptr<Attempt>>(&made))
            return std::move(*a);
        ADD_FAILURE() << std::get<QString>(made).toStdString();
        return nullptr;
    }

    // Answers every question right until the test ends; bounded by the test's size.
    static void AnswerAll(Attempt& a)
    {
        // Goes by `ending()` rather than a fixed count, so it also finishes an attempt that
        // already has answers. The bound turns a test that never ends into a failed check instead
        // of a hang.
        for (int i = 0; i < kMaxQuestions && a.ending() == Ending::Running; ++i)
            a.Answer(RightIndex(a));
    }
    // Takes the number from the question's text, not from its position in the attempt, because the
    // order of questions is the attempt's own. The last word loses its final character and the
    // rest is k: for k = 6 the result is (6 - 1) % 4 = 1, an index counted from zero.
    static int RightIndex(const Attempt& a)
    {
        // MakeTest's question k has the right answer (k - 1) % 4 + 1.
        const int k = a.question().text.section(u' ', -1).chopped(1).toInt();
        return (k - 1) % 4;
    }
    // The log is Windows-1251 with CRLF line ends. The last CRLF would leave an empty piece after
    // the split; skipping it makes the list's size the number of records, and an empty log gives
    // an empty list.
    QStringList LogLines() const
    {
        QStringDecoder cp1251("windows-1251");
        return QString(cp1251.decode(work.Read(kLogFileName)))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    // Parsed from the file on each call, so a count taken after a step shows what that step left
    // on disk and not what an attempt holds in memory.
    std::vector<journal::Record> Journal() const
    {
        return journal::ParseJournal(work.Read(journal::kJournalFileName)).records;
    }

    fakes::WorkingFolder work;
    FakeClock clock;
    ScriptedRandom random;
    Folder folder{work.path()};
};

TEST_F(AttemptTest, EveryStepIsCommittedBeforeItReturns)
{
    std::unique_ptr<Attempt> a = Begin(QStringLiteral("Иванов"));
    ASSERT_TRUE(a);
    // Opens the folder anew on each call, so the state comes from what was committed to disk.
    // Asking `a` itself would pass even if nothing had been saved.
    const auto saved = [&] {
        return FolderByPath(work.path()).states().Load(QStringLiteral("Иванов"), kTest);
    };
    ASSERT_TRUE(saved().ok()) << "begun, and saved before the first question is shown";
    EXPECT_EQ(saved().value.position, 1);
    a->Answer(0);
    EXPECT_EQ(saved().value.position, 2);
    ASSERT_TRUE(a->TakeHint());
    EXPECT_EQ(saved().value.hintsLeft, a->hintsLeft());
    // A few seconds of clock are saved on a tick; less are not worth a write.
    clock.mono += kSaveEverySeconds + 1;
    a->Tick();
    EXPECT_EQ(saved().value.usedSeconds(), static_cast<int>(kSaveEverySeconds) + 1);
}

TEST_F(AttemptTest, WhoContinuesWhat)
{
    // Open mode: by surname, any spelling; the log keeps the one begun with.
    std::unique_ptr<Attempt> first = Begin(QStringLiteral("Иванов"));
    first->Answer(0);
    const QuestionView shown = first->question();
    first.reset();  // the program closed
    // Blanks around the name and a small first letter still find the saved test. The surname kept
    // is the one first typed, which is what the log will show.
    std::unique_ptr<Attempt> again = Begin(QStringLiteral(" иванов "));
    EXPECT_EQ(again->question().text, shown.text);
    EXPECT_EQ(again->question().position, 2);
    EXPECT_EQ(again->surname(), QStringLiteral("Иванов"));
    EXPECT_FALSE(again->notice().isEmpty());
    EXPECT_TRUE(Begin(QStringLiteral("Петров"))->notice().isEmpty()) << "another pupil";

    // The service: by account, whatever surname the account types.
    std::unique_ptr<Attempt> own = Begin(QStringLiteral("Сидоров"), QStringLiteral("1001"));
    own->Answer(1);
    const QString text = own->question().text;
    own.reset();
    // With an account given, the typed surname does not choose the test. Otherwise a pupil could
    // get a new order of questions and a first attempt again by inventing a name.
    std::unique_ptr<Attempt> trial = Begin(QStringLiteral("Придуманный"), QStringLiteral("1001"));
    EXPECT_EQ(trial->question().text, text) << "no fresh order under a made-up surname";
    EXPECT_EQ(trial->surname(), QStringLiteral("Сидоров"));
    EXPECT_EQ(trial->attemptNumber(), 1);
    std::unique_ptr<Attempt> other = Begin(QStringLiteral("Сидоров"), QStringLiteral("1002"));
    EXPECT_TRUE(other->notice().isEmpty()) << "another account's test is its own";
    AnswerAll(*trial);
    EXPECT_EQ(trial->WriteRecord().kind, RecordState::Kind::Written);
    // The number moves on only once attempt 1 has ended: the Begin under the made-up surname above
    // continued it and still said 1.
    EXPECT_EQ(Begin(QStringLiteral("Сидоров"), QStringLiteral("1001"))->attemptNumber(), 2);
    // Running tests leave nothing in the journal: of all those begun here only the finished one
    // has a record, under the account's login.
    ASSERT_EQ(Journal().size(), 1u);
    EXPECT_EQ(Journal()[0].attempt, 1);
    EXPECT_EQ(Journal()[0].login, QStringLiteral("u1001"));
}

TEST_F(AttemptTest, ALockedFileDelaysTheRecordAndNeverDoublesIt)
{
    // The held files in turn: log, journal, both, then a held log with a failing journal. Where
    // just one is held the other could take its half at the first try, which is where a repeated
    // try might write it twice.
    struct Case {
        bool log, journal;
        bool journalFails = false;  // and the log locked: it is the log's wait that shows
    } cases[] = {{true, false}, {false, true}, {true, true}, {true, false, true}};
    int n = 0;
    for (const Case& c : cases) {
        // A new surname for each case begins a new attempt in the same folder, so the files grow
        // by one record a case and the expected sizes below are n, not 1.
        const QString surname = QStringLiteral("Ученик%1").arg(++n);
        std::unique_ptr<Attempt> a = Begin(surname);
        folder.logLocked = c.log;
        folder.journalLocked = c.journal;
        folder.journalFails = c.journalFails;
        AnswerAll(*a);
        ASSERT_EQ(a->ending(), Ending::AllAnswered);
        // Several tries while the files are held: each must report Pending, and none may leave an
        // extra line for the counts below to find.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(a->WriteRecord().kind, RecordState::Kind::Pending) << n;
        folder.logLocked = folder.journalLocked = folder.journalFails = false;
        EXPECT_EQ(a->WriteRecord().kind, RecordState::Kind::Written);
        // Asking again after success must report Written without appending; the sizes checked next
        // would be n + 1 otherwise.
        EXPECT_EQ(a->WriteRecord().kind, RecordState::Kind::Written);
        EXPECT_EQ(LogLines().size(), static_cast<qsizetype>(n)) << n;
        EXPECT_EQ(Journal().size(), static_cast<size_t>(n)) << n;
        EXPECT_TRUE(LogLines().last().startsWith(surname + QStringLiteral(" Оценка 5")));
    }
    // A finished state is kept only while its record is owed. One left here would be taken up by a
    // later WriteLeftRecords.
    EXPECT_TRUE(folder.states().ListFinished().isEmpty());
}

TEST_F(AttemptTest, ARecordAnotherProgramIsWritingWaitsForIt)
{
    std::unique_ptr<Attempt> a = Begin(QStringLiteral("Иванов"));
    AnswerAll(*a);
    {
        // Another program of this class folder (its own descriptor) writes
        // the finished tests' records right now.
        FolderByPath other(work.path());
        // Held until the end of this block, by the same thread that calls WriteRecord. The call
        // must therefore return Pending at once: if it waited for the lock, the test would hang.
        const AttemptStore::WriteLock held(other.states());
        ASSERT_TRUE(held);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(a->WriteRecord().kind, RecordState::Kind::Pending);
        // The lock comes before any append. Had the log been tried first, two programs could each
        // write the same record.
        EXPECT_EQ(folder.logTries, 0);
        EXPECT_TRUE(work.Read(kLogFileName).isEmpty());
    }
    EXPECT_EQ(a->WriteRecord().kind, RecordState::Kind::Written);
    EXPECT_EQ(LogLines().size(), 1);
    EXPECT_EQ(Journal().size(), 1u);
}

TEST_F(AttemptTest, ASurnameWithAPercentSignIsLoggedAsTyped)
{
    // The kept record escapes it; unescaped, "%ов" would not read back and
    // the record would be taken for written.
    for (const bool held : {false, true}) {
        // The free pass writes the record directly, the held one leaves it to WriteLeftRecords
        // after the attempt is gone, so the surname is checked both from memory and after a trip
        // through the kept record.
        const QString surname = held ? QStringLiteral("Пе%тров") : QStringLiteral("Ив%ов");
        std::unique_ptr<Attempt> a = Begin(surname);
        folder.logLocked = held;
        AnswerAll(*a);
        a->WriteRecord();
        a.reset();
        folder.logLocked = false;
        // Expected to be 0 in both passes, whether the record was already written above or is
        // written by this very call.
        EXPECT_EQ(Attempt::WriteLeftRecords(folder), 0);
        ASSERT_FALSE(LogLines().isEmpty());
        EXPECT_TRUE(LogLines().last().startsWith(surname + QStringLiteral(" Оценка 5")));
    }
    EXPECT_EQ(LogLines().size(), 2);
    EXPECT_EQ(Journal().size(), 2u);
}

TEST_F(AttemptTest, ALeftRecordLeavesTheNextAttemptRunning)
{
    // Attempt 1 ended with the log held; attempt 2 is under way when the
    // service starts again.
    std::unique_ptr<Attempt> first = Begin(QStringLiteral("Иванов"), QStringLiteral("1001"));
    folder.logLocked = true;
    AnswerAll(*first);
    first->WriteRecord();
    first.reset();
    folder.logLocked = false;
    // Begun while the record of attempt 1 is still owed, so the number 2 cannot come from the
    // journal, which may not have that record yet.
    std::unique_ptr<Attempt> second = Begin(QStringLiteral("Иванов"), QStringLiteral("1001"));
    ASSERT_EQ(second->attemptNumber(), 2);
    second->Answer(RightIndex(*second));
    second.reset();
    Folder restarted(work.path());
    EXPECT_EQ(Attempt::WriteLeftRecords(restarted), 0);
    EXPECT_EQ(LogLines().size(), 1);
    // An account's state is found by its owner name, made here from the account with an empty
    // surname. Writing the record of attempt 1 must not remove the state of attempt 2, which has
    // the same owner and test.
    const SavedTestOrProblem left =
        restarted.states().Load(StateOwner(QStringLiteral("1001"), QString()), kTest);
    ASSERT_TRUE(left.ok()) << left.problem.message.toStdString();
    EXPECT_EQ(left.value.attempt, 2);
    EXPECT_EQ(left.value.position, 2);
}

TEST_F(AttemptTest, ARecordLeftByAStoppedProgramIsWrittenOnceByTheNext)
{
    std::unique_ptr<Attempt> a = Begin(QStringLiteral("Иванов"));
    // Both files are held, so nothing of the record gets out before the attempt is dropped; what
    // the next program writes can come only from the kept state.
    folder.logLocked = folder.journalLocked = true;
    AnswerAll(*a);
    a->WriteRecord();
    a.reset();  // the program is killed with the log held by the teacher
    EXPECT_FALSE(FolderByPath(work.path()).states().Load(QStringLiteral("Иванов"), kTest).ok())
        << "the ended test cannot be answered again";
    Folder next(work.path());
    // The first call writes the record and the second finds nothing to do, yet both return 0: the
    // result does not count records written. The sizes below show that the second call added
    // nothing.
    EXPECT_EQ(Attempt::WriteLeftRecords(next), 0);
    EXPECT_EQ(Attempt::WriteLeftRecords(next), 0);
    EXPECT_EQ(LogLines().size(), 1);
    EXPECT_EQ(Journal().size(), 1u);
}

TEST_F(AttemptTest, TimeRunsOutOnTicksAloneAndIsRecorded)
{
    std::unique_ptr<Attempt> a = Begin(QStringLiteral("Иванов"), QStringLiteral("1001"));
    a->Answer(RightIndex(*a));
    // Nobody watches: only the owner's ticks, late ones too.
    for (int i = 0; i < 4 * 60 * kTimeLimitMinutes + 10 && a->ending() == Ending::Running; ++i) {
        clock.mono += 15;
        a->Tick();
    }
    ASSERT_EQ(a->ending(), Ending::TimeOut);
    EXPECT_EQ(a->WriteRecord().kind, RecordState::Kind::Written);
    ASSERT_EQ(LogLines().size(), 1);
    EXPECT_TRUE(LogLines()[0].endsWith(QStringLiteral("Время 30 минут 0 секунд")));
    ASSERT_EQ(Journal().size(), 1u);
    EXPECT_EQ(Journal()[0].ending, journal::Ending::TimeOut);
    // One question was answered and the next was on the screen when time ran out. The unanswered
    // one counts as asked.
    EXPECT_EQ(Journal()[0].asked, 2);
}

TEST_F(AttemptTest, APowerOffPastTheDeadlineEndsTheTestAtTheDeadline)
{
    fakes::PcClock pc;
    // Gives the taker for an account name, as ResumeAll needs when it finds tests on disk with no
    // pupil present. An empty name gives an open-mode taker, so `begin` serves both modes.
    const auto takerOf = [](const QString& account) { return Taker{account, account, QString()}; };
    const auto begin = [&](const QString& surname, const QString& account) {
        auto made = Attempt::Begin(folder, kTest, surname, takerOf(account), pc, random);
        return std::move(std::get<std::unique_ptr<Attempt>>(made));
    };
    std::unique_ptr<Attempt> guarded = begin(QStringLiteral("Иванов"), QStringLiteral("1001"));
    std::unique_ptr<Attempt> open = begin(QStringLiteral("Петров"), QString());
    guarded->Answer(RightIndex(*guarded));
    open->Answer(RightIndex(*open));
    for (int i = 0; i < 30; ++i) {  // 10 minutes, saved as they pass
        pc.Pass(20);
        guarded->Tick();
        open->Tick();
    }
    guarded.reset();  // the PC goes off
    open.reset();
    // The PC is off for 25 minutes and then takes 20 s to boot. With the 10 minutes already used
    // that makes 35 min 20 s for the guarded test, past its limit of 30.
    pc.Reboot(25 * 60);
    Folder restarted(work.path());
    std::vector<std::unique_ptr<Attempt>> back = Attempt::ResumeAll(restarted, takerOf, pc, random);
    // Two tests were running, but just the account's comes back; the open mode's waits for its
    // pupil, who returns at the end of this test.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->ending(), Ending::TimeOut);
    EXPECT_EQ(back[0]->WriteRecord().kind, RecordState::Kind::Written);
    // Once: neither another start nor the left records write it again.
    EXPECT_TRUE(Attempt::ResumeAll(restarted, takerOf, pc, random).empty());
    EXPECT_EQ(Attempt::WriteLeftRecords(restarted), 0);
    ASSERT_EQ(LogLines().size(), 1);
    // The time is the limit, not the 35 min 20 s that really passed, and the mark comes from one
    // right answer out of two asked.
    EXPECT_EQ(LogLines()[0], QStringLiteral("Иванов Оценка 2 Время 30 минут 0 секунд"));
    ASSERT_EQ(Journal().size(), 1u);
    const journal::Record r = Journal()[0];
    EXPECT_EQ(r.ending, journal::Ending::TimeOut);
    EXPECT_EQ(r.asked, 2);
    EXPECT_EQ(r.right, 1);
    EXPECT_EQ(r.durationSeconds, kTimeLimitMinutes * 60);
    // 10 minutes, 25 off, 20 s of boot: the deadline passed 5 min 20 s ago.
    const qint64 ago = r.when.secsTo(QDateTime::currentDateTime());
    // The record is dated at the deadline, not at the restart that wrote it: 35 min 20 s less 30
    // min is 320 s. The upper bound leaves ten seconds for a slow run.
    EXPECT_GE(ago, 320);
    EXPECT_LE(ago, 330);

    // The open mode's clock is the pupil's working time: the same pupil
    // goes on from 10 minutes.
    std::unique_ptr<Attempt> again = begin(QStringLiteral("Петров"), QString());
    EXPECT_EQ(again->question().position, 2);
    again->Tick();
    EXPECT_EQ(again->status().minutes, 10);
    EXPECT_EQ(again->ending(), Ending::Running);
}

TEST_F(AttemptTest, APupilComingBackPastTheDeadlineIsToldItEnded)
{
    fakes::PcClock pc;
    const Taker taker{QStringLiteral("1001"), QString(), QString()};
    auto made = Attempt::Begin(folder, kTest, QStringLiteral("Иванов"), taker, pc, random);
    std::get<std::unique_ptr<Attempt>>(made)->Answer(0);
    std::get<std::unique_ptr<Attempt>>(made).reset();
    // Off for the whole limit, plus the boot, so the deadline has passed whatever was used before.
    pc.Reboot(kTimeLimitMinutes * 60);
    auto again = Attempt::Begin(folder, kTest, QStringLiteral("Иванов"), taker, pc, random);
    const std::unique_ptr<Attempt>& a = std::get<std::unique_ptr<Attempt>>(again);
    // Begin hands back the old attempt, already ended, instead of starting attempt 2. Its record
    // is still to be written, and the caller does that as for any ended test.
    EXPECT_EQ(a->ending(), Ending::TimeOut);
    EXPECT_EQ(a->attemptNumber(), 1);
    EXPECT_TRUE(a->notice().contains(QStringLiteral("время вышло"))) << a->notice().toStdString();
    EXPECT_EQ(a->WriteRecord().kind, RecordState::Kind::Written);
    EXPECT_EQ(Attempt::WriteLeftRecords(folder), 0);
    EXPECT_EQ(LogLines().size(), 1);
    ASSERT_EQ(Journal().size(), 1u);
    EXPECT_EQ(Journal()[0].ending, journal::Ending::TimeOut);
}

TEST_F(AttemptTest, AServiceTestSavedWithoutItsClockGoesOnByTheWallClock)
{
    // As the service before its own clock left it: the time since the save
    // counts, by the only clock that spans the gap.
    fakes::PcClock pc;
    const Taker taker{QStringLiteral("1001"), QString(), QString()};
    auto made = Attempt::Begin(folder, kTest, QStringLiteral("Иванов"), taker, pc, random);
    std::get<std::unique_ptr<Attempt>>(made)->Answer(0);
    std::get<std::unique_ptr<Attempt>>(made).reset();
    const QString owner = StateOwner(taker.account, QString());
    SavedTest old = folder.states().Load(owner, kTest).value;
    // Dropping the exam clock's mark leaves just the minutes and seconds used and the time of the
    // save, so resuming has nothing but the wall clock to go by.
    old.exam.reset();
    old.minutes = 3;
    old.seconds = 20;
    old.savedAt = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(pc.wall) - 600, Qt::UTC);
    // Save returns a problem if there is one, so false means the changed state is on disk.
    ASSERT_FALSE(folder.states().Save(old));
    pc.Reboot(0);
    auto again = Attempt::Begin(folder, kTest, QStringLiteral("Иванов"), taker, pc, random);
    const std::unique_ptr<Attempt>& a = std::get<std::unique_ptr<Attempt>>(again);
    EXPECT_EQ(a->question().position, 2);
    // 3 min 20 s used is 200 s, the save lies 600 s back, and Reboot(0) still costs 20 s of boot:
    // 820 s, shown as 13 min 40 s.
    EXPECT_EQ(a->status().minutes * 60 + a->status().seconds, 200 + 600 + 20);
}

TEST_F(AttemptTest, AnAnswerAfterTheDeadlineIsTooLate)
{
    fakes::PcClock pc;
    auto made = Attempt::Begin(folder, kTest, QStringLiteral("Иванов"),
                               Taker{QStringLiteral("1001"), QString(), QString()}, pc, random);
    std::unique_ptr<Attempt> a = std::move(std::get<std::unique_ptr<Attempt>>(made));
    a->Answer(RightIndex(*a));
    pc.Pass(kTimeLimitMinutes * 60 + 0.1);  // no tick since
    // The clock has moved past the limit but no Tick has run, so Answer must look at the time
    // itself before it counts anything. Relying on the last tick would accept this right answer.
    const AnswerOutcome out = a->Answer(RightIndex(*a));
    EXPECT_EQ(out.ending, Ending::TimeOut);
    EXPECT_EQ(a->result().right, 1) << "the late answer is not counted";
    EXPECT_EQ(a->result().asked, 2);
    EXPECT_EQ(a->WriteRecord().kind, RecordState::Kind::Written);
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("Иванов Оценка 2 Время 30 минут 0 секунд")});
}

TEST_F(AttemptTest, TestsThatCannotGoOnEndInTheJournal)
{
    std::unique_ptr<Attempt> changed = Begin(QStringLiteral("Иванов"), QStringLiteral("1001"));
    changed->Answer(RightIndex(*changed));
    changed.reset();
    work.Write(kTest, fakes::MakeTest(fakes::Rights(31)));  // the teacher adds a question
    // The saved state was made from 30 questions and the file now has 31, so it cannot go on.
    // Begin records it as abandoned, keeping its one right answer, and starts attempt 2 at the
    // first question.
    std::unique_ptr<Attempt> fresh = Begin(QStringLiteral("Иванов"), QStringLiteral("1001"));
    EXPECT_TRUE(fresh->notice().contains(QStringLiteral("продолжить его нельзя")));
    EXPECT_EQ(fresh->question().position, 1);
    EXPECT_EQ(fresh->attemptNumber(), 2);
    ASSERT_EQ(Journal().size(), 1u);
    EXPECT_EQ(Journal()[0].ending, journal::Ending::Abandoned);
    EXPECT_EQ(Journal()[0].attempt, 1);
    EXPECT_EQ(Journal()[0].right, 1);
    EXPECT_TRUE(LogLines().isEmpty()) << "the log holds finished tests only";

    // The service starts again: a running test goes on, one whose file is
    // gone ends.
    Begin(QStringLiteral("Петров"), QStringLiteral("1002"))->Answer(0);
    fresh.reset();
    ASSERT_TRUE(QFile::rename(work.filePath(kTest), work.filePath(QStringLiteral("Старая"))));
    Folder restarted(work.path());
    const auto takerOf = [](const QString& account) { return Taker{account, account, QString()}; };
    EXPECT_TRUE(Attempt::ResumeAll(restarted, takerOf, clock, random).empty());
    // The one abandoned above, then attempt 2 of account 1001 and the test of account 1002, both
    // ended because the file they need is gone.
    EXPECT_EQ(Journal().size(), 3u);
    EXPECT_TRUE(Attempt::ResumeAll(restarted, takerOf, clock, random).empty());
    EXPECT_EQ(Journal().size(), 3u) << "an abandoned test is recorded once";
    ASSERT_TRUE(QFile::rename(work.filePath(QStringLiteral("Старая")), work.filePath(kTest)));
}

TEST_F(AttemptTest, TheServiceResumesEveryAccountsRunningTest)
{
    // The attempt is a temporary and is destroyed at the end of the statement, but its answer was
    // saved before Answer returned. The state on disk is all that ResumeAll has to work from.
    Begin(QStringLiteral("Иванов"), QStringLiteral("1001"))->Answer(0);
    Begin(QStringLiteral("Петров"), QStringLiteral("1002"));
    Begin(QStringLiteral("Открытый")).reset();  // the open mode's: not the service's to run
    Folder restarted(work.path());
    const auto takerOf = [](const QString& account) { return Taker{account, account, QString()}; };
    std::vector<std::unique_ptr<Attempt>> back =
        Attempt::ResumeAll(restarted, takerOf, clock, random);
    ASSERT_EQ(back.size(), 2u);
    QStringList who;
    for (const auto& a : back)
        who << a->surname() + QString::number(a->question().position);
    // Sorted because the order in which accounts come back is not part of what is checked. Each
    // entry is the surname followed by the position: "Иванов2" has answered one question,
    // "Петров1" none.
    who.sort();
    EXPECT_EQ(who, (QStringList{QStringLiteral("Иванов2"), QStringLiteral("Петров1")}));
}

}  // namespace
