// The teacher's window over the lab's database, on the offscreen platform:
// every PC's records and the imported classes, a finished test live within a
// second, the questions' texts from the published versions, the export; the
// tests running now and the teacher freeing one from a PC that died; a
// server whose packets are dropped never freezing the window.
#include "fixture.h"
#include "journalwindow.h"
#include "labdatabase.h"
#include "labnet.h"
#include "labserver.h"
#include "labsource.h"
#include "mustrun.h"
#include "newlab.h"
#include "resultsmodel.h"
#include "runningmodel.h"
#include "savedtest.h"
#include "tables.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace velumar::journal;
using namespace velumar::journal::fixtures;
using velumar::lab::LabDatabase;
using velumar::lab::LabError;
using velumar::lab::RecordKind;

namespace {

struct Lab {
    labtest::LabServer server;
    std::unique_ptr<LabDatabase> admin;
    std::unique_ptr<LabDatabase> pc;
    std::unique_ptr<LabDatabase> pc2;  // where a pupil goes on when pc's PC dies
    QString teacher;                   // the teacher's connection string
    QString print = Fingerprint(FractionsTest());

    // `host`: where the PCs and the teacher reach the server.
    explicit Lab(labtest::LabServerOptions options = {}, const std::string& host = "localhost")
        : server(std::move(options))
    {
        auto made = labtest::NewLab(server);
        if (!made.ok())
            return;
        admin = std::move(made.value);
        auto computer = [&](const QString& name) {
            const QString password = velumar::lab::RandomPassword();
            admin->AddComputer(name, password);
            return std::move(LabDatabase::Open(QString::fromStdString(server.tcpConninfo(
                                                   velumar::lab::ComputerRole(name).toStdString(),
                                                   password.toStdString(), "velumar", host)))
                                 .value);
        };
        pc = computer(QStringLiteral("kab5-pc1"));
        pc2 = computer(QStringLiteral("kab5-pc2"));
        admin->AddTeacher(QStringLiteral("uchitel"), QStringLiteral("teacher-pw"));
        teacher =
            QString::fromStdString(server.tcpConninfo("uchitel", "teacher-pw", "velumar", host));
        auto t = LabDatabase::Open(teacher);
        if (t.ok())
            t.value->PublishTest(QStringLiteral("Дроби"), FractionsTest());
        // A class folder's journal brought in once.
        Record old = Pupil(QStringLiteral("Старова"), 4, At(1, 9));
        old.computer = QStringLiteral("kab12-pc3");
        admin->ImportJournal(QStringLiteral("7Б"), {{old.computer, RecordLine(old)}});
    }

    // A state as a PC's service sends it: the pupil at question `position`.
    QByteArray State(const QString& surname, int position) const
    {
        velumar::SavedTest s;
        s.testName = QStringLiteral("Дроби");
        s.fingerprint = print.toLatin1();
        s.surname = surname;
        s.account = QStringLiteral("1001");
        s.order = {2, 0, 3, 1};
        s.position = position;
        for (int p = 1; p < position; ++p)
            s.answers.push_back(1);
        s.seconds = 10 * position;
        s.savedAt = QDateTime::currentDateTimeUtc();
        s.savedAt.setTime(QTime(s.savedAt.time().hour(), s.savedAt.time().minute()));
        return velumar::SerializeSavedTest(s);
    }

    Record Pupil(const QString& surname, int right, const QDateTime& when) const
    {
        Record r = MakeRecord(surname, {}, 4, when);
        for (int q = 1; q <= 4; ++q)
            r.answers.push_back({q, q <= right ? 1 : 2, q <= right});
        r.asked = 4;
        r.right = right;
        r.percent = right * 25;
        r.grade = std::max(2, right + 1);
        r.fingerprint = print;
        // What a PC writes of itself counts for nothing: its role says which it is.
        r.computer = QStringLiteral("somebody-else");
        return r;
    }
    bool Finish(const QString& surname, int right, const QDateTime& when)
    {
        // As a PC's outbox does: a write the lost connection cut off goes again.
        const QByteArray line = RecordLine(Pupil(surname, right, when));
        auto added = pc->AddRecord(surname, RecordKind::Journal, line);
        if (added.error.kind == velumar::lab::LabError::Kind::Unreachable)
            added = pc->AddRecord(surname, RecordKind::Journal, line);
        return added.ok() && added.value;
    }
};

QString Shown(const QTableView* view, int row, int column)
{
    return view->model()->index(row, column).data().toString();
}

bool WaitFor(const std::function<bool()>& done, int ms)
{
    for (int i = 0; i < ms / 10 && !done(); ++i)
        QTest::qWait(10);
    return done();
}

// Answers the next message box with the button named `button`; what it
// asked, for the test to read.
struct Asked {
    QString text, details;
    bool asked = false;
};

std::shared_ptr<Asked> AnswerNextBox(const QString& button)
{
    auto asked = std::make_shared<Asked>();
    QTimer::singleShot(0, [asked, button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked->asked = true;
        // As read: without the joiners that keep names whole on a line.
        asked->text = box->text().remove(QChar(0x2060));
        asked->details = box->informativeText().remove(QChar(0x2060));
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) {
                b->click();
                return;
            }
        box->reject();
    });
    return asked;
}

// The row of the running list that is this account's; -1 when none.
int RowOf(const JournalWindow& w, const QString& account)
{
    const auto& rows = w.Running()->Rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].account == account)
            return int(i);
    return -1;
}

QString RunningCell(const JournalWindow& w, const QString& account, int column)
{
    const int row = RowOf(w, account);
    return row < 0 ? QString() : w.Running()->index(row, column).data().toString();
}

// Chooses the account's running test and frees it as the teacher does:
// the button, then `answer` in the confirmation.
std::shared_ptr<Asked> Free(JournalWindow& w, const QString& account,
                            const QString& answer = QStringLiteral("Освободить"))
{
    auto* view = w.findChild<QTableView*>(QStringLiteral("running"));
    view->selectRow(RowOf(w, account));
    auto asked = AnswerNextBox(answer);
    w.findChild<QPushButton*>(QStringLiteral("releaseButton"))->click();
    return asked;
}

QString Note(const JournalWindow& w)
{
    return w.findChild<QLabel*>(QStringLiteral("runningNote"))->text().remove(QChar(0x2060));
}

TEST(JournalOverTheLab, ShowsEveryPcAndClassAndAFinishedTestWithinASecond)
{
    Lab lab;
    ASSERT_EQ(lab.server.problem(), "");
    ASSERT_TRUE(lab.pc);
    ASSERT_TRUE(lab.Finish(QStringLiteral("Иванов"), 3, At(21, 10)));
    ASSERT_TRUE(lab.Finish(QStringLiteral("Петрова"), 4, At(21, 11)));

    JournalWindow w;
    w.OpenSource(std::make_unique<LabSource>(lab.teacher));
    w.show();
    auto* table = w.findChild<QTableView*>(QStringLiteral("results"));
    ASSERT_TRUE(table);
    // The lab is read away from the window's thread: the rows come a moment later.
    ASSERT_TRUE(WaitFor([&] { return table->model()->rowCount() == 3; }, 5000));
    EXPECT_EQ(Shown(table, 0, kSurname), QStringLiteral("Петрова"));
    EXPECT_EQ(Shown(table, 0, kComputer), QStringLiteral("kab5-pc1"));
    EXPECT_EQ(Shown(table, 0, kClass), kLabClassName);
    EXPECT_EQ(Shown(table, 2, kSurname), QStringLiteral("Старова"));
    EXPECT_EQ(Shown(table, 2, kClass), QStringLiteral("7Б"));
    EXPECT_EQ(Shown(table, 2, kComputer), QStringLiteral("kab12-pc3"));
    auto* classes = w.findChild<QComboBox*>(QStringLiteral("classFilter"));
    ASSERT_TRUE(classes);
    EXPECT_GE(classes->findText(QStringLiteral("7Б")), 0);
    EXPECT_GE(classes->findText(kLabClassName), 0);

    // A pupil finishes: the window shows it without a refresh, within a second.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(lab.Finish(QStringLiteral("Сидоров"), 2, At(21, 12)));
    ASSERT_TRUE(WaitFor([&] { return table->model()->rowCount() == 4; }, 3000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(Shown(table, 0, kSurname), QStringLiteral("Сидоров"));

    // The database restarted: the window listens again and misses nothing.
    lab.server.Kill9();
    ASSERT_TRUE(lab.server.Start()) << lab.server.problem();
    ASSERT_TRUE(lab.Finish(QStringLiteral("Орлова"), 4, At(21, 13)));
    ASSERT_TRUE(WaitFor([&] { return table->model()->rowCount() == 5; }, 8000));
    EXPECT_EQ(Shown(table, 0, kSurname), QStringLiteral("Орлова"));
}

TEST(JournalOverTheLab, QuestionsComeFromThePublishedVersionAndALostLabIsSaid)
{
    Lab lab;
    ASSERT_EQ(lab.server.problem(), "");
    LabSource source(lab.teacher);
    const Classroom room = ReadAll(source);
    ASSERT_EQ(room.folders.size(), 2u);
    EXPECT_TRUE(room.folders[0].error.isEmpty()) << room.folders[0].error.toStdString();
    const QStringList texts = source.QuestionTexts({QStringLiteral("Дроби"), lab.print});
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[2], QStringLiteral("Чему равна 1/4 от 8?"));
    EXPECT_TRUE(source.QuestionTexts({QStringLiteral("Дроби"), QString(64, u'c')}).isEmpty());

    lab.server.Kill9();
    const Classroom lost = ReadAll(source);
    ASSERT_EQ(lost.folders.size(), 1u);
    EXPECT_TRUE(lost.folders[0].error.startsWith(QStringLiteral("Нет связи с базой лаборатории")));
    EXPECT_TRUE(lost.results.empty());
}

TEST(JournalOverTheLab, ExportsTheLabAsItExportsFolders)
{
    Lab lab;
    ASSERT_EQ(lab.server.problem(), "");
    ASSERT_TRUE(lab.Finish(QStringLiteral("Иванов"), 3, At(21, 10)));
    QTemporaryDir out;
    const QString csv = out.filePath(QStringLiteral("класс.csv"));
    QProcess p;
    p.start(QStringLiteral(VELUMAR_JOURNAL_BIN),
            {QStringLiteral("--export"), csv, QStringLiteral("--lab=") + lab.teacher});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Иванов")));
    EXPECT_TRUE(text.contains(QStringLiteral("Старова")));
    EXPECT_TRUE(text.contains(QStringLiteral("kab5-pc1")));

    // No lab to reach: status 1 and the reason, no file that looks whole.
    lab.server.Kill9();
    QProcess q;
    q.start(QStringLiteral(VELUMAR_JOURNAL_BIN),
            {QStringLiteral("--export"), out.filePath(QStringLiteral("нет.csv")),
             QStringLiteral("--lab=") + lab.teacher});
    ASSERT_TRUE(q.waitForFinished(30000));
    EXPECT_EQ(q.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(q.readAllStandardError()).contains(QStringLiteral("Нет связи")));
}

TEST(JournalOverTheLab, ShowsTheTestsRunningNowLiveAndMarksASilentPc)
{
    Lab lab;
    ASSERT_EQ(lab.server.problem(), "");
    ASSERT_TRUE(lab.pc && lab.pc2);
    JournalWindow w;
    w.OpenSource(std::make_unique<LabSource>(lab.teacher));
    w.show();
    auto* pages = w.findChild<QTabWidget*>(QStringLiteral("pages"));
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->count(), 2);
    ASSERT_TRUE(
        WaitFor([&] { return pages->tabText(1) == QStringLiteral("Идут сейчас: 0"); }, 5000))
        << pages->tabText(1).toStdString();

    // A pupil begins: the list shows it without a refresh, well before the timer.
    QElapsedTimer clock;
    clock.start();
    auto begun = lab.pc->ClaimTest(QStringLiteral("ivanov"), QStringLiteral("Дроби"), lab.print);
    ASSERT_TRUE(begun.ok()) << begun.error.message.toStdString();
    ASSERT_TRUE(WaitFor([&] { return RowOf(w, QStringLiteral("ivanov")) >= 0; }, 5000));
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Идут сейчас: 1"));
    EXPECT_EQ(RunningCell(w, QStringLiteral("ivanov"), kRunComputer), QStringLiteral("kab5-pc1"));
    EXPECT_EQ(RunningCell(w, QStringLiteral("ivanov"), kRunLink), QStringLiteral("на связи"));
    EXPECT_EQ(RunningCell(w, QStringLiteral("ivanov"), kRunSurname), QString());
    const QDateTime deadline = begun.value.begunAt.addSecs(30 * 60);
    EXPECT_EQ(RunningCell(w, QStringLiteral("ivanov"), kRunDeadline),
              deadline.toLocalTime().toString(QStringLiteral("HH:mm")));
    EXPECT_EQ(RunningCell(w, QStringLiteral("ivanov"), kRunLeft), QStringLiteral("29 мин"));

    // Its PC saves the pupil's answers: the surname and the question come with the next read.
    ASSERT_TRUE(lab.pc
                    ->SaveState(begun.value.attempt, begun.value.epoch, 1,
                                lab.State(QStringLiteral("Иванов"), 3))
                    .ok());
    ASSERT_TRUE(WaitFor(
        [&] { return RunningCell(w, QStringLiteral("ivanov"), kRunSurname) == "Иванов"; }, 6000));
    EXPECT_EQ(RunningCell(w, QStringLiteral("ivanov"), kRunQuestion), QStringLiteral("3 из 4"));

    // The PC falls silent past the lease: marked, with nothing else to wake
    // the window; heard again, the mark goes.
    ASSERT_FALSE(lab.admin->SetLeaseSeconds(1));
    const QString silent = QStringLiteral("компьютер не на связи с базой");
    ASSERT_TRUE(WaitFor(
        [&] { return RunningCell(w, QStringLiteral("ivanov"), kRunLink) == silent; }, 8000));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Идут сейчас: 1 (не на связи: 1)"));
    ASSERT_FALSE(lab.admin->SetLeaseSeconds(60));
    ASSERT_TRUE(lab.pc->Heartbeat().ok());
    ASSERT_TRUE(WaitFor(
        [&] { return RunningCell(w, QStringLiteral("ivanov"), kRunLink) == "на связи"; }, 6000));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Идут сейчас: 1"));

    // The pupil finishes: the row goes at once.
    ASSERT_TRUE(lab.pc
                    ->AddRecord(QStringLiteral("ivanov/1"), RecordKind::Journal,
                                RecordLine(lab.Pupil(QStringLiteral("Иванов"), 3, At(22, 10))),
                                begun.value.attempt, begun.value.epoch)
                    .ok());
    ASSERT_TRUE(WaitFor([&] { return w.Running()->rowCount() == 0; }, 1500));

    // Class folders have no running tests: no such tab, no tab bar.
    QTemporaryDir folder;
    w.OpenFolders({folder.path()});
    EXPECT_EQ(pages->count(), 1);
    EXPECT_FALSE(pages->tabBar()->isVisible());
}

TEST(JournalOverTheLab, FreeingATestFromTheWindowMovesThePupilAndFencesTheDeadPc)
{
    Lab lab;
    ASSERT_EQ(lab.server.problem(), "");
    ASSERT_TRUE(lab.pc && lab.pc2);
    const QString account = QStringLiteral("ivanov");
    const QString test = QStringLiteral("Дроби");
    auto held = lab.pc->ClaimTest(account, test, lab.print);
    ASSERT_TRUE(held.ok()) << held.error.message.toStdString();
    const QByteArray answered = lab.State(QStringLiteral("Иванов"), 3);
    ASSERT_TRUE(lab.pc->SaveState(held.value.attempt, held.value.epoch, 2, answered).ok());
    JournalWindow w;
    w.OpenSource(std::make_unique<LabSource>(lab.teacher));
    w.show();
    ASSERT_TRUE(WaitFor([&] { return RowOf(w, account) >= 0; }, 3000));
    auto* release = w.findChild<QPushButton*>(QStringLiteral("releaseButton"));
    ASSERT_TRUE(release);

    // The teacher thinks better of it: nothing is freed.
    auto cancelled = Free(w, account, QStringLiteral("Отмена"));
    ASSERT_TRUE(cancelled->asked);
    EXPECT_TRUE(lab.pc->Heartbeat().ok());
    EXPECT_EQ(lab.pc2->ClaimTest(account, test, QString()).error.kind, LabError::Kind::Busy);

    // The PC dies: the mark, then the release, confirmed.
    ASSERT_FALSE(lab.admin->SetLeaseSeconds(1));
    ASSERT_TRUE(WaitFor(
        [&] {
            return RunningCell(w, account, kRunLink) ==
                   QStringLiteral("компьютер не на связи с базой");
        },
        8000));
    auto asked = Free(w, account);
    ASSERT_TRUE(asked->asked);
    EXPECT_TRUE(asked->text.contains(QStringLiteral("ivanov (Иванов)")))
        << asked->text.toStdString();
    EXPECT_TRUE(asked->text.contains(QStringLiteral("kab5-pc1")));
    const QString deadline =
        held.value.begunAt.addSecs(30 * 60).toLocalTime().toString(QStringLiteral("HH:mm"));
    EXPECT_TRUE(asked->details.contains(QStringLiteral("с тем же сроком: до ") + deadline))
        << asked->details.toStdString();
    EXPECT_TRUE(asked->details.contains(QStringLiteral("не засчитывается")));
    EXPECT_TRUE(WaitFor(
        [&] { return Note(w).contains(QStringLiteral("освобождён на компьютере kab5-pc1")); },
        5000))
        << Note(w).toStdString();

    // The dead PC, back, is refused; the pupil goes on at the other PC from
    // the last state the lab holds, with the same begin.
    EXPECT_EQ(lab.pc->SaveState(held.value.attempt, held.value.epoch, 3, "late").error.kind,
              LabError::Kind::Stale);
    auto taken = lab.pc2->ClaimTest(account, test, QString());
    ASSERT_TRUE(taken.ok()) << taken.error.message.toStdString();
    EXPECT_EQ(taken.value.attempt, held.value.attempt);
    EXPECT_EQ(taken.value.seq, 2);
    EXPECT_EQ(taken.value.state, answered);
    EXPECT_EQ(taken.value.begunAt, held.value.begunAt);
    EXPECT_EQ(taken.value.takenFrom, QStringLiteral("kab5-pc1"));
    EXPECT_EQ(lab.pc
                  ->AddRecord(QStringLiteral("late/1"), RecordKind::Journal, "late",
                              held.value.attempt, held.value.epoch)
                  .error.kind,
              LabError::Kind::Stale);
    ASSERT_TRUE(WaitFor([&] { return RunningCell(w, account, kRunComputer) == "kab5-pc2"; }, 3000));
    EXPECT_EQ(RunningCell(w, account, kRunLink), QStringLiteral("на связи"));
}

TEST(JournalOverTheLab, AReleaseSaysWhatItFound)
{
    Lab lab;
    ASSERT_EQ(lab.server.problem(), "");
    ASSERT_TRUE(lab.pc && lab.pc2);
    const QString test = QStringLiteral("Дроби");
    struct Case {
        const char* account;
        // What happens on the PC between the list shown and the teacher's click.
        std::function<void(const velumar::lab::Claim&)> meanwhile;
        const char* said;
    };
    qint64 again = 0, againEpoch = 0;  // the second attempt of "begun-again"
    const Case cases[] = {
        {"left-it",
         [&](const velumar::lab::Claim& c) {
             ASSERT_TRUE(lab.pc->ReleaseTest(c.attempt, c.epoch).ok());
         },
         "не был занят ни одним компьютером (последний: kab5-pc1)"},
        {"finished",
         [&](const velumar::lab::Claim& c) {
             ASSERT_TRUE(lab.pc
                             ->AddRecord(QStringLiteral("finished/1"), RecordKind::Journal, "line",
                                         c.attempt, c.epoch)
                             .ok());
         },
         "уже закончен: освобождать нечего"},
        // Finished and begun again on its PC: the list's stale row frees nothing.
        {"begun-again",
         [&](const velumar::lab::Claim& c) {
             ASSERT_TRUE(lab.pc
                             ->AddRecord(QStringLiteral("begun-again/1"), RecordKind::Journal,
                                         "line", c.attempt, c.epoch)
                             .ok());
             auto second = lab.pc->ClaimTest(QStringLiteral("begun-again"), test, lab.print);
             ASSERT_TRUE(second.ok());
             ASSERT_EQ(second.value.number, 2);
             again = second.value.attempt;
             againEpoch = second.value.epoch;
         },
         "уже закончен: освобождать нечего"},
    };
    std::vector<velumar::lab::Claim> claims;
    for (const Case& c : cases) {
        auto claimed = lab.pc->ClaimTest(QString::fromLatin1(c.account), test, lab.print);
        ASSERT_TRUE(claimed.ok()) << claimed.error.message.toStdString();
        claims.push_back(claimed.value);
    }
    JournalWindow w;
    w.OpenSource(std::make_unique<LabSource>(lab.teacher));
    w.show();
    ASSERT_TRUE(WaitFor([&] { return w.Running()->rowCount() == int(std::size(cases)); }, 3000));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.account);
        const QString account = QString::fromLatin1(c.account);
        // The window has not read the list since: the teacher clicks the row as shown.
        w.findChild<QTableView*>(QStringLiteral("running"))->selectRow(RowOf(w, account));
        c.meanwhile(claims[i]);
        auto asked = AnswerNextBox(QStringLiteral("Освободить"));
        w.findChild<QPushButton*>(QStringLiteral("releaseButton"))->click();
        ASSERT_TRUE(asked->asked);
        EXPECT_TRUE(WaitFor([&] { return Note(w).contains(QString::fromUtf8(c.said)); }, 5000))
            << Note(w).toStdString();
    }
    // The second attempt stays with its PC, which writes on.
    ASSERT_NE(again, 0);
    EXPECT_TRUE(lab.pc->SaveState(again, againEpoch, 1, "second").ok());

    // No lab to reach: said, and the window stays.
    ASSERT_TRUE(WaitFor([&] { return RowOf(w, QStringLiteral("begun-again")) >= 0; }, 3000));
    const int results = w.Results()->rowCount();
    ASSERT_GT(results, 0);
    // Stopped, not killed: a killed server's backends may still answer a moment.
    ASSERT_TRUE(lab.server.Stop());
    Free(w, QStringLiteral("begun-again"));
    EXPECT_TRUE(WaitFor(
        [&] {
            return Note(w).contains(QStringLiteral("не освобождён: нет связи с базой лаборатории"));
        },
        5000))
        << Note(w).toStdString();
    // The list stays as last read while the lab is away, and is read again
    // when it is back; so do the results, marked as no longer kept up to date.
    EXPECT_GE(RowOf(w, QStringLiteral("begun-again")), 0);
    auto* pages = w.findChild<QTabWidget*>(QStringLiteral("pages"));
    EXPECT_TRUE(WaitFor(
        [&] { return pages->tabText(0) == QStringLiteral("Результаты — нет связи с базой"); },
        5000))
        << pages->tabText(0).toStdString();
    EXPECT_EQ(w.Results()->rowCount(), results);
    ASSERT_TRUE(lab.server.Start()) << lab.server.problem();
    // The PC's connection is known dead at its first call: it tries again, as its link does.
    auto left = lab.pc->ReleaseTest(again, againEpoch);
    if (left.error.kind == LabError::Kind::Unreachable)
        left = lab.pc->ReleaseTest(again, againEpoch);
    ASSERT_TRUE(left.ok()) << left.error.message.toStdString();
    ASSERT_TRUE(WaitFor(
        [&] {
            return RunningCell(w, QStringLiteral("begun-again"), kRunLink).startsWith("свободен") &&
                   !Note(w).contains(QStringLiteral("Нет связи")) &&
                   pages->tabText(0) == QStringLiteral("Результаты") &&
                   !w.statusBar()->currentMessage().contains(QStringLiteral("Нет связи"));
        },
        8000))
        << Note(w).toStdString() << " | " << pages->tabText(0).toStdString() << " | "
        << w.statusBar()->currentMessage().toStdString();
}

// The teacher's PC loses the server the way a pulled cable or a dead host
// does: its packets go nowhere and no refusal comes back. Every connect and
// read then waits out its timeout; the window must turn on meanwhile, say
// within seconds that the lab is lost, keep every table as last read and
// marked with when, answer a release, close at once, and come back by itself.
// The program's own timeouts: how soon the loss is said is measured.
TEST(JournalOverTheLab, AServerThatDropsPacketsNeverFreezesTheWindow)
{
    if (::geteuid() != 0)
        VELUMAR_MUST_RUN_OR_SKIP("needs root: network namespaces");
    labnet::Network net(1, "async");
    ASSERT_TRUE(net.ok()) << net.problem();
    // This process is the teacher's PC; back to its own network at the end.
    struct Inside {
        int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        bool in = false;
        explicit Inside(const std::string& netns)
        {
            const int ns = ::open(netns.c_str(), O_RDONLY | O_CLOEXEC);
            in = home >= 0 && ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
            if (ns >= 0)
                ::close(ns);
        }
        ~Inside()
        {
            if (in)
                ::setns(home, CLONE_NEWNET);
            if (home >= 0)
                ::close(home);
        }
    } inside(net.pcNetns(0));
    ASSERT_TRUE(inside.in);
    labtest::LabServerOptions options;
    options.netns = net.databaseNetns();
    options.listen = {labnet::Network::DatabaseAddress()};
    Lab lab(std::move(options), labnet::Network::DatabaseAddress());
    ASSERT_EQ(lab.server.problem(), "");
    ASSERT_TRUE(lab.pc);
    ASSERT_TRUE(lab.Finish(QStringLiteral("Иванов"), 3, At(21, 10)));
    auto held = lab.pc->ClaimTest(QStringLiteral("ivanov"), QStringLiteral("Дроби"), lab.print);
    ASSERT_TRUE(held.ok()) << held.error.message.toStdString();

    const QTime opened = QTime::currentTime().addSecs(-1);  // read no earlier
    JournalWindow w;
    w.OpenSource(std::make_unique<LabSource>(lab.teacher));
    w.show();
    auto* table = w.findChild<QTableView*>(QStringLiteral("results"));
    auto* pages = w.findChild<QTabWidget*>(QStringLiteral("pages"));
    auto* resultsNote = w.findChild<QLabel*>(QStringLiteral("resultsNote"));
    ASSERT_TRUE(table && pages && resultsNote);
    ASSERT_TRUE(WaitFor([&] { return table->model()->rowCount() == 2; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return RowOf(w, QStringLiteral("ivanov")) >= 0; }, 10000));
    // Another teacher's window, read and idle until the cut: closed while its
    // refresh hangs.
    auto reading = std::make_unique<JournalWindow>();
    reading->OpenSource(std::make_unique<LabSource>(lab.teacher));
    ASSERT_TRUE(WaitFor([&] { return reading->Results()->rowCount() == 2; }, 10000));

    // The event loop's longest pause, by a timer that ticks every 50 ms.
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(50);
    QObject::connect(&ticks, &QTimer::timeout,
                     [&] { longest = std::max(longest, sinceTick.restart()); });
    sinceTick.start();
    ticks.start();

    // Frames to the server go to an address no one has: dropped, unanswered.
    const std::string pc = net.pcNetns(0).substr(std::string("/run/netns/").size());
    const QTime cutAt = QTime::currentTime();
    QElapsedTimer sinceCut;
    sinceCut.start();
    ASSERT_EQ(labnet::Run({"ip", "-n", pc, "neigh", "replace", labnet::Network::DatabaseAddress(),
                           "lladdr", "02:00:00:00:a5:1c", "dev", "eth0", "nud", "permanent"}),
              0);
    const QString lost = QStringLiteral("Нет связи с базой лаборатории");
    // Said on both tabs and in the status bar, with nothing pressed.
    const auto saidLost = [&] {
        return Note(w).contains(lost) && resultsNote->isVisibleTo(&w) &&
               pages->tabText(0).contains(QStringLiteral("нет связи")) &&
               pages->tabText(1).contains(QStringLiteral("нет связи")) &&
               w.statusBar()->currentMessage().startsWith(lost);
    };
    EXPECT_TRUE(WaitFor(saidLost, 30000))
        << Note(w).toStdString() << " | " << pages->tabText(0).toStdString() << " | "
        << w.statusBar()->currentMessage().toStdString();
    const qint64 noticed = sinceCut.elapsed();
    // Allows for the sanitizers on a loaded machine; the figure is printed.
    EXPECT_LT(noticed, 10000) << "the loss said that long after the cut, in ms";
    EXPECT_GE(RowOf(w, QStringLiteral("ivanov")), 0) << "the list as last read stays";
    EXPECT_EQ(table->model()->rowCount(), 2);

    // «Обновить» while the lab is away: the rows stay, marked with the time
    // they were read, before the cut.
    QAction* refresh = nullptr;
    for (QAction* a : w.findChild<QToolBar*>(QStringLiteral("actions"))->actions())
        if (a->text() == QStringLiteral("Обновить"))
            refresh = a;
    ASSERT_TRUE(refresh);
    refresh->trigger();
    ASSERT_TRUE(WaitFor(
        [&] { return resultsNote->text().contains(QStringLiteral("обновить не удалось")); }, 30000))
        << resultsNote->text().toStdString();
    ASSERT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(Shown(table, 0, kSurname), QStringLiteral("Иванов"));
    EXPECT_EQ(Shown(table, 1, kSurname), QStringLiteral("Старова"));
    EXPECT_TRUE(resultsNote->isVisibleTo(&w));
    EXPECT_TRUE(pages->tabText(0).contains(QStringLiteral("нет связи")))
        << pages->tabText(0).toStdString();
    static const QRegularExpression time(QStringLiteral("по состоянию на (\\d\\d:\\d\\d:\\d\\d)"));
    for (const QString& said : {resultsNote->text(), w.statusBar()->currentMessage(), Note(w)}) {
        SCOPED_TRACE(said.toStdString());
        const QRegularExpressionMatch m = time.match(said);
        ASSERT_TRUE(m.hasMatch());
        const QTime readAt = QTime::fromString(m.captured(1), QStringLiteral("HH:mm:ss"));
        EXPECT_TRUE(readAt >= opened && readAt <= cutAt)
            << "read before the cut at " << cutAt.toString().toStdString();
    }

    Free(w, QStringLiteral("ivanov"));
    EXPECT_TRUE(WaitFor(
        [&] {
            return Note(w).contains(QStringLiteral("не освобождён: нет связи с базой лаборатории"));
        },
        30000))
        << Note(w).toStdString();

    // Leaving a lab that does not answer takes no wait: closed, or turned to
    // folders, while a connect hangs; closed while a refresh hangs.
    QTemporaryDir folder;
    const struct {
        const char* how;
        bool connecting;  // a window just opened: its first connect
        std::function<void(std::unique_ptr<JournalWindow>&)> leave;
    } ways[] = {
        {"closed while connecting", true, [](auto& window) { window.reset(); }},
        {"turned to folders while connecting", true,
         [&](auto& window) { window->OpenFolders({folder.path()}); }},
        {"closed while refreshing", false, [](auto& window) { window.reset(); }},
    };
    for (const auto& way : ways) {
        std::unique_ptr<JournalWindow> window;
        if (way.connecting) {
            window = std::make_unique<JournalWindow>();
            window->OpenSource(std::make_unique<LabSource>(lab.teacher));
            window->show();
        } else {
            window = std::move(reading);
            window->Reload();
        }
        QTest::qWait(300);  // its packets gone: the connect or the read waits
        QElapsedTimer took;
        took.start();
        way.leave(window);
        const qint64 ms = took.elapsed();
        EXPECT_LT(ms, 1000) << way.how;
        std::printf("a window %s left in %lld ms\n", way.how, static_cast<long long>(ms));
    }

    // A few more of the listener's tries.
    QTest::qWait(4000);
    EXPECT_LT(longest, 1000) << "the window stood still that long, in ms";

    // The cable back: a pupil's record shows without a refresh, and every mark goes.
    ASSERT_EQ(labnet::Run({"ip", "-n", pc, "neigh", "del", labnet::Network::DatabaseAddress(),
                           "dev", "eth0"}),
              0);
    const QByteArray line = RecordLine(lab.Pupil(QStringLiteral("Орлова"), 4, At(21, 13)));
    // As a PC's outbox does: again after a connection the cut killed.
    ASSERT_TRUE(WaitFor(
        [&] { return lab.pc->AddRecord(QStringLiteral("Орлова"), RecordKind::Journal, line).ok(); },
        20000));
    EXPECT_TRUE(WaitFor([&] { return table->model()->rowCount() == 3; }, 20000));
    EXPECT_EQ(Shown(table, 0, kSurname), QStringLiteral("Орлова"));
    EXPECT_TRUE(WaitFor(
        [&] {
            return !Note(w).contains(lost) && !resultsNote->isVisibleTo(&w) &&
                   pages->tabText(0) == QStringLiteral("Результаты") &&
                   !pages->tabText(1).contains(QStringLiteral("нет связи")) &&
                   !w.statusBar()->currentMessage().contains(lost);
        },
        20000))
        << Note(w).toStdString() << " | " << pages->tabText(1).toStdString() << " | "
        << w.statusBar()->currentMessage().toStdString();
    EXPECT_LT(longest, 1000) << "the window stood still that long, in ms";
    std::printf(
        "the loss said %lld ms after the cut; longest stall of the window's event loop: "
        "%lld ms\n",
        static_cast<long long>(noticed), static_cast<long long>(longest));
}

// Run with DejaVu only and Liberation only, at 100 % and 150 %.
TEST(JournalOverTheLab, TheRunningTestsShowWhole)
{
    Lab lab;
    ASSERT_EQ(lab.server.problem(), "");
    ASSERT_TRUE(lab.pc);
    const char* accounts[] = {"ivanov", "konstantinopolskaya", "petrova"};
    for (const char* a : accounts) {
        auto c = lab.pc->ClaimTest(QString::fromLatin1(a), QStringLiteral("Дроби"), lab.print);
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(lab.pc
                        ->SaveState(c.value.attempt, c.value.epoch, 1,
                                    lab.State(QStringLiteral("Константинопольская"), 2))
                        .ok());
    }
    ASSERT_FALSE(lab.admin->SetLeaseSeconds(1));
    QThread::msleep(1200);  // the PC silent: the longest mark
    JournalWindow w;
    w.OpenSource(std::make_unique<LabSource>(lab.teacher));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* pages = w.findChild<QTabWidget*>(QStringLiteral("pages"));
    pages->setCurrentIndex(1);
    ASSERT_TRUE(WaitFor([&] { return w.Running()->rowCount() == 3; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_LE(w.frameGeometry().width(), w.screen()->availableGeometry().width());

    auto* view = w.findChild<QTableView*>(QStringLiteral("running"));
    const QHeaderView* header = view->horizontalHeader();
    const int viewport = view->viewport()->width();
    const QFontMetrics fm = view->fontMetrics();
    for (int column = 0; column < kRunColumns; ++column) {
        SCOPED_TRACE(w.Running()
                         ->headerData(column, Qt::Horizontal, Qt::DisplayRole)
                         .toString()
                         .toStdString());
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), viewport)
            << "off the visible part of the table";
        for (int row = 0; row < 3; ++row) {
            const QString text = Shown(view, row, column);
            const int icon = column == kRunLink ? view->iconSize().width() + 8 : 0;
            EXPECT_LE(fm.horizontalAdvance(text) + icon, header->sectionSize(column))
                << text.toStdString();
        }
    }
    auto* release = w.findChild<QPushButton*>(QStringLiteral("releaseButton"));
    EXPECT_GE(release->width(), release->sizeHint().width());
    const QTabBar* bar = pages->tabBar();
    EXPECT_GE(bar->tabRect(1).width(), bar->fontMetrics().horizontalAdvance(pages->tabText(1)));
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;  // the window's remembered folders go here, not to the user's
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
