// The teacher's window over the lab's database, on the offscreen platform:
// every PC's records and the imported classes, a finished test live within a
// second, the questions' texts from the published versions, the export.
#include "fixture.h"
#include "journalwindow.h"
#include "labdatabase.h"
#include "labserver.h"
#include "labsource.h"
#include "newlab.h"
#include "tables.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace velumar::journal;
using namespace velumar::journal::fixtures;
using velumar::lab::LabDatabase;
using velumar::lab::RecordKind;

namespace {

struct Lab {
    labtest::LabServer server;
    std::unique_ptr<LabDatabase> pc;
    QString teacher;  // the teacher's connection string
    QString print = Fingerprint(FractionsTest());

    Lab()
    {
        auto admin = labtest::NewLab(server);
        if (!admin.ok())
            return;
        const QString password = velumar::lab::RandomPassword();
        admin.value->AddComputer(QStringLiteral("kab5-pc1"), password);
        admin.value->AddTeacher(QStringLiteral("uchitel"), QStringLiteral("teacher-pw"));
        pc = std::move(LabDatabase::Open(QString::fromStdString(server.tcpConninfo(
                                             "velumar_pc_kab5-pc1", password.toStdString())))
                           .value);
        teacher = QString::fromStdString(server.tcpConninfo("uchitel", "teacher-pw"));
        auto t = LabDatabase::Open(teacher);
        if (t.ok())
            t.value->PublishTest(QStringLiteral("Дроби"), FractionsTest());
        // A class folder's journal brought in once.
        Record old = Pupil(QStringLiteral("Старова"), 4, At(1, 9));
        old.computer = QStringLiteral("kab12-pc3");
        admin.value->ImportJournal(QStringLiteral("7Б"), {{old.computer, RecordLine(old)}});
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
    ASSERT_EQ(table->model()->rowCount(), 3);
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
