// The pupil's side of the guarded mode against the real helper, run without
// a group of its own on a folder of the test's: the same figures the open
// mode shows, the result line in the folder's log.
#include "helperprocess.h"
#include "remotesession.h"
#include "testnames.h"
#include "textcodec.h"

#include <gtest/gtest.h>

#include <QFile>

#include <csignal>
#include <cstdlib>
#include <string>

#include <unistd.h>

using velumar::RemoteSession;

namespace {

class Remote : public ::testing::Test {
protected:
    void SetUp() override
    {
        guardtest::WriteFile(dir_ + "/Физика", guardtest::SampleTest(30), 0640);
        guardtest::WriteFile(dir_ + "/история", guardtest::SampleTest(31), 0640);
        QString error;
        session_ = RemoteSession::Start(QStringLiteral(VELUMAR_GUARD_PROGRAM),
                                        {QStringLiteral("--folder"), QString::fromStdString(dir_)},
                                        &error);
        ASSERT_TRUE(session_) << error.toStdString();
    }
    QByteArray Log() const
    {
        QFile f(QString::fromStdString(dir_ + "/Itog.mp3"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    guardtest::ScratchFolder scratch_;
    const std::string dir_ = scratch_.path();
    std::unique_ptr<RemoteSession> session_;
};

// Names whose Russian order differs from the code points' and from a
// case-blind comparison: the pupil sees the open mode's order.
TEST_F(Remote, ListsTestsInTheOpenModesOrder)
{
    for (const char* name : {"10 класс", "9 класс", "Яблоко", "Ёжик"})
        guardtest::WriteFile(dir_ + "/" + name, guardtest::SampleTest(30), 0640);
    QString error;
    const std::unique_ptr<RemoteSession> session =
        RemoteSession::Start(QStringLiteral(VELUMAR_GUARD_PROGRAM),
                             {QStringLiteral("--folder"), QString::fromStdString(dir_)}, &error);
    ASSERT_TRUE(session) << error.toStdString();
    const QStringList listed = session->ListTests();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("9 класс"), QStringLiteral("10 класс"),
                                   QStringLiteral("Ёжик"), QStringLiteral("история"),
                                   QStringLiteral("Физика"), QStringLiteral("Яблоко")}));
    EXPECT_EQ(listed, velumar::TestNamesIn(QString::fromStdString(dir_)));
}

TEST_F(Remote, ATestFromListToLog)
{
    // Listed as the open mode lists the same folder.
    const QStringList open = velumar::TestNamesIn(QString::fromStdString(dir_));
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(session_->ListTests(), open);
    EXPECT_NE(session_->Open(QStringLiteral("../Физика")), QString());
    ASSERT_EQ(session_->Open(QStringLiteral("Физика")), QString());
    EXPECT_EQ(session_->result().total, 30);
    EXPECT_EQ(session_->HintsLeft(), 4);
    session_->SetSurname(QStringLiteral("Петров"));
    velumar::QuestionView q = session_->Begin();
    session_->StartClock();
    const QString hint = session_->TakeHint();
    EXPECT_EQ(hint.left(1).toInt(), guardtest::SampleKey(q.text.toStdString()));
    EXPECT_EQ(session_->HintsLeft(), 3);
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(q.position, i + 1);
        const int key = guardtest::SampleKey(q.text.toStdString());
        const velumar::TickOutcome t = session_->Tick();
        EXPECT_EQ(t.status.position, i + 1);
        const velumar::AnswerOutcome a = session_->Answer(i < 27 ? key - 1 : key % 4);
        EXPECT_EQ(a.right, i < 27);
        EXPECT_EQ(a.ending, i < 29 ? velumar::Ending::Running : velumar::Ending::AllAnswered);
        q = a.next;
    }
    const velumar::Result& r = session_->result();
    EXPECT_EQ(r.ending, velumar::Ending::AllAnswered);
    EXPECT_EQ(r.right, 27);
    EXPECT_EQ(r.asked, 30);
    EXPECT_EQ(r.gradeText, QStringLiteral("5"));
    EXPECT_EQ(r.surname, QStringLiteral("Петров"));
    EXPECT_EQ(r.hintsUsed, 1);
    EXPECT_EQ(r.hintsLeft, 3);
    EXPECT_TRUE(session_->WriteLog().ok());
    QByteArray expected;
    ASSERT_TRUE(velumar::EncodeWindows1251(
        QStringLiteral("Петров Оценка 5 Время %1 минут %2 секунд").arg(r.minutes).arg(r.seconds),
        &expected));
    EXPECT_EQ(Log(), expected + "\r\n");
    // A retry of a written line writes nothing.
    EXPECT_TRUE(session_->WriteLog().ok());
    EXPECT_EQ(Log(), expected + "\r\n");
    EXPECT_FALSE(session_->broken());
}

TEST_F(Remote, AGoneHelperIsSaidPlainly)
{
    ASSERT_EQ(session_->Open(QStringLiteral("Физика")), QString());
    session_->SetSurname(QStringLiteral("Петров"));
    session_->Begin();
    ASSERT_EQ(::kill(session_->pid(), SIGKILL), 0);
    const velumar::AnswerOutcome a = session_->Answer(0);
    EXPECT_EQ(a.ending, velumar::Ending::Running);
    EXPECT_TRUE(session_->broken());
    EXPECT_TRUE(session_->failure().startsWith(QStringLiteral("Связь с программой")));
    EXPECT_FALSE(session_->WriteLog().ok());
}

TEST(RemoteStart, AMissingHelperIsSaidPlainly)
{
    QString error;
    EXPECT_FALSE(RemoteSession::Start(QStringLiteral("/nonexistent/velumar-guard"), {}, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Связь с программой"))) << error.toStdString();
}

}  // namespace
