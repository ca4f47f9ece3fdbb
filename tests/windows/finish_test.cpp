// The end of a test: the results painted at once, the log and the journal
// written without freezing the window, the retry, and the way out.
#include "support.h"

#include "resultrecorder.h"
#include "resultswindow.h"

#include "journalrecord.h"

#include <QCryptographicHash>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

using velumar::AppendOutcome;
using Kind = velumar::AppendOutcome::Kind;

// A default-constructed AppendOutcome counts as written, so the writers below return `{}` for
// success and call this only to refuse.
AppendOutcome Outcome(Kind kind, const QString& message = QString())
{
    AppendOutcome o;
    o.kind = kind;
    o.message = message;
    return o;
}

// Compared whole with what the window and the exit question show, so any change of wording there
// must be repeated here.
const QString kRecording = QStringLiteral("записываю результат…");
const QString kRecorded = QStringLiteral("результат записан");
const QString kLeave = QStringLiteral("Результат не записан. Выйти без записи?");

// A file that stays locked until `locked` is cleared; counts the tries and
// keeps the lines that got in.
struct LockedFile {
    bool locked = true;
    int tries = 0;
    QStringList written;
    // Refused calls are counted too, so a test can wait on `tries` to see the retries going on,
    // while `written` grows only when a line gets in.
    AppendOutcome Try(const QString& what)
    {
        ++tries;
        if (locked)
            return Outcome(Kind::Locked, QStringLiteral("Результат не записан: журнал заперт."));
        written << what;
        return {};
    }
};

class Finish : public WindowsTest {
protected:
    // A two-question test answered to the end.
    velumar::ResultsWindow* Finished()
    {
        WriteTest(QStringLiteral("Двойка"), Numbered(2));
        StartTest(QStringLiteral("Двойка"), QStringLiteral("Орлова"));
        ClickAnswer(RightIndex());
        ClickAnswer((RightIndex() + 1) % 4);
        velumar::ResultsWindow* results = road_->resultsWindow();
        EXPECT_NE(results, nullptr);
        return results;
    }
    // A missing or hidden label gives a null string, so comparing with an expected text also
    // checks that the reason is shown. isHidden() looks at the label's own flag and does not
    // depend on its window being on screen.
    QString Reason(const QWidget* results) const
    {
        const QWidget* reason = Find(results, QStringLiteral("notLoggedReason"));
        return reason && !reason->isHidden() ? TextOf(results, QStringLiteral("notLoggedReason"))
                                             : QString();
    }
    bool LinkShown(const QWidget* results) const
    {
        return !Find(results, QStringLiteral("logAgain"))->isHidden();
    }
    void ClickExit(velumar::ResultsWindow* results)
    {
        QTest::mouseClick(Find(results, QStringLiteral("exitSpot")), Qt::LeftButton);
    }
    // Reads and parses the file afresh on each call, so it can be polled in WaitFor. The count of
    // damaged lines is dropped here; a test that needs it parses the bytes itself.
    std::vector<velumar::journal::Record> Journal() const
    {
        return velumar::journal::ParseJournal(JournalBytes()).records;
    }
};

}  // namespace

TEST_F(Finish, LockedLogKeepsTheWindowLiveAndThenShowsTheOutcome)
{
    LockedFile log;
    UseWriters([&](const QString& line) { return log.Try(line); });
    int ticks = 0;
    QTimer other;  // anything else the event loop runs meanwhile
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start(10);

    velumar::ResultsWindow* results = Finished();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Reason(results) == kRecording; }));
    EXPECT_TRUE(results->isVisible());
    EXPECT_FALSE(LinkShown(results));
    // Counted from here so that ticks from the opening of the window do not help. Three more
    // refused tries must leave room for ten ticks of the 10 ms timer, about 100 ms of a running
    // event loop; a wait that blocked between tries would starve it.
    const int triesThen = log.tries, ticksThen = ticks;
    ASSERT_TRUE(WaitFor([&] { return log.tries >= triesThen + 3; }));
    EXPECT_GE(ticks, ticksThen + 10) << "the event loop stood still while the log was locked";
    EXPECT_EQ(Reason(results), kRecording);
    EXPECT_EQ(Journal().size(), 1u) << "the journal was free and is written meanwhile";

    log.locked = false;
    ASSERT_TRUE(WaitFor([&] { return Reason(results) == kRecorded; }));
    // One right answer of two earns the 3. The refused tries must leave no trace: the list holds
    // exactly one line.
    EXPECT_EQ(log.written, QStringList{QStringLiteral("Орлова Оценка 3 Время 0 минут 0 секунд")});
    EXPECT_FALSE(LinkShown(results));
    // Long enough for three more retries, so a timer left running after the success would show up
    // as a second line.
    QTest::qWait(3 * velumar::ResultRecorder::kRetryMs);
    EXPECT_EQ(log.written.size(), 1);
    EXPECT_EQ(Journal().size(), 1u);
    EXPECT_TRUE(dialogs_.messages.empty()) << "an outcome on screen needs no box";
    ClickExit(results);
    EXPECT_TRUE(dialogs_.questions.empty());
    EXPECT_EQ(exits_, 1);
}

TEST_F(Finish, RetryWritesOnlyWhatIsStillMissing)
{
    for (bool logLocked : {true, false}) {
        SCOPED_TRACE(logLocked ? "the log locked" : "the journal locked");
        // The framework sets the fixture up once per test, but each pass needs a fresh one. This
        // tears down the current one and builds the next, leaving the last for the framework's own
        // TearDown. The messages are cleared as well because the sizes checked below count from
        // zero.
        TearDown();
        SetUp();
        dialogs_.messages.clear();
        LockedFile locked;
        int logWrites = 0, journalWrites = 0;
        // Both writers count every call. In each pass one goes through `locked` and the other
        // succeeds at once, so the same steps check both directions.
        UseWriters(
            [&](const QString& line) {
                ++logWrites;
                return logLocked ? locked.Try(line) : AppendOutcome{};
            },
            [&](const velumar::journal::Record& r) {
                ++journalWrites;
                return logLocked ? AppendOutcome{} : locked.Try(r.surname);
            });
        velumar::ResultsWindow* results = Finished();
        ASSERT_NE(results, nullptr);
        ASSERT_TRUE(WaitFor([&] { return Reason(results) == kRecording; }));
        // The patience is measured on the test's clock, so moving that clock ends the wait without
        // sitting through it.
        clock_->mono += 60;  // past the patience: told, with the retry
        ASSERT_TRUE(WaitFor([&] { return LinkShown(results); }));
        EXPECT_EQ(Reason(results), QStringLiteral("Результат не записан: журнал заперт."));
        ASSERT_TRUE(WaitFor([&] { return dialogs_.messages.size() == 1; }));
        EXPECT_TRUE(dialogs_.messages[0].text.contains(QStringLiteral("ещё раз")));

        // Still locked: the retry waits again without freezing, then tells.
        QTest::mouseClick(Find(results, QStringLiteral("logAgain")), Qt::LeftButton);
        // Checked with no waiting: the click itself must put the text back and hide the link
        // before it returns. It also shows that the retry has a patience of its own, which the 60
        // already passed does not use up; the clock has to move again below.
        EXPECT_EQ(Reason(results), kRecording);
        EXPECT_FALSE(LinkShown(results));
        clock_->mono += 60;
        ASSERT_TRUE(WaitFor([&] { return dialogs_.messages.size() == 2; }));
        EXPECT_TRUE(LinkShown(results));

        locked.locked = false;
        // How often the timer tried while the file was locked depends on timing, so the last retry
        // is judged by the difference from these counts.
        const int logBefore = logWrites, journalBefore = journalWrites;
        QTest::mouseClick(Find(results, QStringLiteral("logAgain")), Qt::LeftButton);
        // With the lock gone the retry finishes inside the click, so no WaitFor is needed. A
        // success asked for by hand is also told in a box, unlike one reached by the automatic
        // retries.
        EXPECT_EQ(Reason(results), kRecorded);
        EXPECT_FALSE(LinkShown(results));
        ASSERT_EQ(dialogs_.messages.size(), 3u);
        EXPECT_EQ(dialogs_.messages[2].text, QStringLiteral("Результат записан в журнал."));
        EXPECT_EQ(locked.written.size(), 1);
        // The one that got in at the finish is never tried again.
        EXPECT_EQ(logLocked ? journalWrites : logWrites, 1);
        EXPECT_EQ(logLocked ? logWrites - logBefore : journalWrites - journalBefore, 1);
        QTest::mouseClick(Find(results, QStringLiteral("logAgain")), Qt::LeftButton);
        EXPECT_EQ(locked.written.size(), 1) << "a hidden link writes nothing";
    }
}

TEST_F(Finish, ExitAsksOnlyWhileSomethingIsUnwritten)
{
    bool broken = true;
    // ReadOnly is not waited out as Locked is: the link appears below without the clock being
    // moved.
    UseWriters([&](const QString&) {
        return broken ? Outcome(Kind::ReadOnly, QStringLiteral("Результат не записан: нет прав."))
                      : AppendOutcome{};
    });
    velumar::ResultsWindow* results = Finished();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(WaitFor([&] { return LinkShown(results); }));

    dialogs_.answers = {false};  // Нет: stay
    ClickExit(results);
    ASSERT_EQ(dialogs_.questions.size(), 1u);
    EXPECT_EQ(dialogs_.questions[0].text, kLeave);
    EXPECT_EQ(dialogs_.questions[0].title, QStringLiteral("Велумар"));
    EXPECT_EQ(exits_, 0);
    EXPECT_EQ(road_->resultsWindow(), results);
    EXPECT_TRUE(results->isVisible());

    dialogs_.answers = {true};  // Да: leave without it
    ClickExit(results);
    EXPECT_EQ(dialogs_.questions.size(), 2u);
    // The exit is only counted in the tests and the window stays usable, so the same window can go
    // on to retry and leave again.
    EXPECT_EQ(exits_, 1);

    broken = false;
    QTest::mouseClick(Find(results, QStringLiteral("logAgain")), Qt::LeftButton);
    // The retry above has succeeded within its click, so this exit must go through without using
    // another answer.
    ClickExit(results);
    EXPECT_EQ(dialogs_.questions.size(), 2u) << "nothing left to lose: no question";
    EXPECT_EQ(exits_, 2);
}

TEST_F(Finish, RealQuestionBoxStaysByDefault)
{
    UseWriters([](const QString&) { return Outcome(Kind::ReadOnly, QStringLiteral("Нет.")); });
    velumar::ResultsWindow* results = Finished();
    ASSERT_NE(results, nullptr);
    // The failure message has to arrive while the recorded dialogs are still in place. After the
    // switch to real boxes it would open as one and take the first step of the script meant for
    // the exit question.
    ASSERT_TRUE(WaitFor([&] { return dialogs_.messages.size() == 1; }));
    road_->SetDialogs(nullptr);
    std::vector<QString> asked;
    // Set up before the clicks because a modal box holds ClickExit until it is closed; the steps
    // run from inside that wait, one for each box in turn.
    ModalScript script({
        [&](QWidget* w) {  // Enter takes the default
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            asked.push_back(box->text());
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Велумар"));
            ASSERT_EQ(box->buttons().size(), 2);
            ASSERT_NE(box->defaultButton(), nullptr);
            EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Нет"));
            QTest::keyClick(box, Qt::Key_Return);
        },
        [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            asked.push_back(box->text());
            // Found by its role and not its caption, so the caption can be checked separately.
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            ASSERT_NE(yes, nullptr);
            EXPECT_EQ(yes->text(), QStringLiteral("Да"));
            QTest::mouseClick(yes, Qt::LeftButton);
        },
    });
    ClickExit(results);
    EXPECT_EQ(exits_, 0);
    ClickExit(results);
    EXPECT_EQ(exits_, 1);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(asked, (std::vector<QString>{kLeave, kLeave}));
}

TEST_F(Finish, FinishedTestLeavesAJournalRecord)
{
    WriteTest(QStringLiteral("Тройка"), Numbered(3));
    StartTest(QStringLiteral("Тройка"), QStringLiteral("Ёлкина"));
    std::vector<velumar::journal::ItemAnswer> expected;
    for (int i = 0; i < 3 && road_->testWindow(); ++i) {
        // The question on screen is already the last in the result before it is answered. Its
        // index must be read before the click, which moves on to the next question.
        const int fileIndex = road_->session()->result().questions.back().fileIndex;
        const int chosen = i == 1 ? (RightIndex() + 1) % 4 : RightIndex();
        // The journal counts questions and answers from 1, the program from 0. For the second
        // question with the right answer at index 3, `chosen` is (3 + 1) % 4 = 0 and the journal
        // must hold 1, marked wrong.
        expected.push_back({fileIndex + 1, chosen + 1, i != 1});
        ClickAnswer(chosen);
    }
    ASSERT_NE(road_->resultsWindow(), nullptr);
    // The record is written from the event loop after the results appear, so it may not be there
    // yet.
    ASSERT_TRUE(WaitFor([&] { return !Journal().empty(); }));
    const velumar::journal::ParsedJournal read = velumar::journal::ParseJournal(JournalBytes());
    EXPECT_TRUE(JournalBytes().startsWith(velumar::journal::JournalHeader()));
    EXPECT_EQ(read.damaged, 0);
    ASSERT_EQ(read.records.size(), 1u);
    const velumar::journal::Record& r = read.records[0];
    EXPECT_EQ(r.testName, QStringLiteral("Тройка"));
    QFile file(Path(QStringLiteral("Тройка")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The fingerprint is the SHA-256 of the test file's raw bytes in lowercase hex, so any change
    // to the file, even in its line ends, gives another.
    EXPECT_EQ(r.fingerprint,
              QString::fromLatin1(
                  QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(r.surname, QStringLiteral("Ёлкина"));
    EXPECT_EQ(r.questions, 3);
    EXPECT_EQ(r.asked, 3);
    EXPECT_EQ(r.right, 2);
    // Cut down, not rounded: 2 of 3 is 66.67 %, kept as 66.
    EXPECT_EQ(r.percent, 66);
    EXPECT_EQ(r.grade, 3);
    EXPECT_EQ(r.answers, expected);
    EXPECT_EQ(r.ending, velumar::journal::Ending::AllAnswered);
    EXPECT_FALSE(r.login.isEmpty());
    EXPECT_LE(std::abs(r.when.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_FALSE(LogBytes().isEmpty());
}

TEST_F(Finish, LogLockedByAnotherProgramIsNamedAndTheWindowStaysLive)
{
    // The log must exist before the helper can lock it; it is left empty so that any byte found
    // later was written by the program.
    WriteFile(QStringLiteral("Itog.mp3"), QByteArray());
    QProcess holder;
    holder.start(QStringLiteral(LOCK_HOLDER), {Path(QStringLiteral("Itog.mp3"))});
    // The helper prints its line once it holds the lock. Going on sooner would let the result slip
    // into the log before the lock was taken.
    ASSERT_TRUE(holder.waitForReadyRead(5000)) << "the helper did not take the lock";
    ASSERT_EQ(holder.readAll(), QByteArray("locked\n"));

    int ticks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start(10);
    velumar::ResultsWindow* results = Finished();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(results));
    ASSERT_TRUE(WaitFor([&] { return Reason(results) == kRecording; }));
    const int ticksThen = ticks;
    // Up to 30 ticks fit in 300 ms; asking for 10 leaves slack for a busy machine.
    QTest::qWait(300);
    EXPECT_GE(ticks, ticksThen + 10);
    clock_->mono += 60;
    ASSERT_TRUE(WaitFor([&] { return LinkShown(results); }));
    const QString why = Reason(results);
    EXPECT_TRUE(why.contains(QStringLiteral("заперт другой программой"))) << why.toStdString();
    // The number of the real holder is looked for, so a message that names some other process
    // would not pass.
    EXPECT_TRUE(why.contains(QStringLiteral("процесс %1").arg(holder.processId())))
        << why.toStdString();
    EXPECT_TRUE(LogBytes().isEmpty());

    holder.kill();
    // The system releases the lock when the process ends, so its end is awaited first: the result
    // of the click is checked at once, with no second chance.
    ASSERT_TRUE(holder.waitForFinished(5000));
    QTest::mouseClick(Find(results, QStringLiteral("logAgain")), Qt::LeftButton);
    EXPECT_EQ(Reason(results), kRecorded);
    EXPECT_FALSE(LogBytes().isEmpty());
    // The journal was free all along and got its record at the finish; the retry of the log must
    // not add another.
    EXPECT_EQ(Journal().size(), 1u);
}
