// The pupil's side of the guarded mode against the real service, started
// in the foreground on a folder of the test's: the same figures the open
// mode shows, the result line in the folder's log, and plain words when the
// service is not there or not the service.
#include "guardmode.h"
#include "remotesession.h"
#include "serviceprocess.h"
#include "testnames.h"
#include "textcodec.h"

#include <gtest/gtest.h>

#include <QFile>

#include <csignal>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using velumar::RemoteSession;

namespace {

// Each case starts with its own folder holding two tests, a service running on it and one open
// session. A fatal failure in SetUp makes gtest skip the case's body, so the bodies use session_
// without checking it.
class Remote : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two tests differ in length, 30 and 31 questions, so a total of 30 after an Open also
        // shows that the right file was taken.
        site_.Put("Физика", guardtest::SampleTest(30));
        site_.Put("история", guardtest::SampleTest(31));
        service_ = site_.Start(VELUMAR_GUARD_PROGRAM);
        ASSERT_TRUE(service_->ready());
        session_ = Connect();
        ASSERT_TRUE(session_) << error_.toStdString();
    }
    // The service's uid goes along as the account expected at the other end of the socket. A
    // failed start leaves its words in error_, which the callers print.
    std::unique_ptr<RemoteSession> Connect()
    {
        return RemoteSession::Start(QString::fromStdString(site_.socket), site_.service.uid,
                                    &error_);
    }
    // A log that is missing or cannot be opened reads as empty, so only a comparison with expected
    // bytes proves that a line was written.
    QByteArray Log() const
    {
        QFile f(QString::fromStdString(site_.In("Itog.mp3")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Members are destroyed from the last to the first: the session goes, then the service is
    // stopped, and only then does the site it works in disappear. Keep site_ declared ahead of the
    // others.
    guardtest::ServiceSite site_;
    std::unique_ptr<guardtest::ServiceProcess> service_;
    QString error_;
    std::unique_ptr<RemoteSession> session_;
};

// Names whose Russian order differs from the code points' and from a
// case-blind comparison: the pupil sees the open mode's order.
TEST_F(Remote, ListsTestsInTheOpenModesOrder)
{
    // By code points "10 класс" would come before "9 класс", "Ёжик" before the other Russian
    // names, and "история" after all the capitals. Each of these places is different in the list
    // expected below.
    for (const char* name : {"10 класс", "9 класс", "Яблоко", "Ёжик"})
        site_.Put(name, guardtest::SampleTest(30));
    const std::unique_ptr<RemoteSession> session = Connect();
    ASSERT_TRUE(session) << error_.toStdString();
    const QStringList listed = session->ListTests();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("9 класс"), QStringLiteral("10 класс"),
                                   QStringLiteral("Ёжик"), QStringLiteral("история"),
                                   QStringLiteral("Физика"), QStringLiteral("Яблоко")}));
    // The fixed list pins the order itself; this second comparison ties the service's answer to
    // what TestNamesIn gives for the same folder, so the two cannot drift apart unnoticed.
    EXPECT_EQ(listed, velumar::TestNamesIn(QString::fromStdString(site_.folder)));
}

// One session is used from start to finish, so each step relies on the state the one before it
// left: open, begin, one hint, thirty answers, then the record.
TEST_F(Remote, ATestFromListToLog)
{
    EXPECT_EQ(session_->ListTests(),
              (QStringList{QStringLiteral("история"), QStringLiteral("Физика")}));
    // Open returns the words of a refusal, or an empty string when it worked. A name that leads
    // out of the folder is refused, and the same session must still open a proper one right after.
    EXPECT_NE(session_->Open(QStringLiteral("../Физика")), QString());
    ASSERT_EQ(session_->Open(QStringLiteral("Физика")), QString());
    EXPECT_EQ(session_->result().total, 30);
    EXPECT_EQ(session_->HintsLeft(), 4);
    auto begun = session_->Begin(QStringLiteral("Петров"));
    ASSERT_TRUE(std::holds_alternative<velumar::QuestionView>(begun));
    velumar::QuestionView q = std::get<velumar::QuestionView>(begun);
    const QString hint = session_->TakeHint();
    // The hint begins with the number of the right answer, counted from 1 as SampleKey counts.
    // Taking it does not move the test on: the loop below still finds position 1.
    EXPECT_EQ(hint.left(1).toInt(), guardtest::SampleKey(q.text.toStdString()));
    EXPECT_EQ(session_->HintsLeft(), 3);
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(q.position, i + 1);
        const int key = guardtest::SampleKey(q.text.toStdString());
        const velumar::TickOutcome t = session_->Tick();
        EXPECT_EQ(t.status.position, i + 1);
        EXPECT_EQ(ClockText(t.status), QStringLiteral("0.0"));
        // Keys count from 1 and answers from 0. With key 4 the right answer is 3 and the wrong one
        // 4 % 4 = 0; with key 1 they are 0 and 1. So key % 4 is a valid choice that is never the
        // right one. The first 27 answers are right and the last three wrong.
        const velumar::AnswerOutcome a = session_->Answer(i < 27 ? key - 1 : key % 4);
        EXPECT_EQ(a.right, i < 27);
        // Only the thirtieth answer, i = 29, ends the test; a wrong answer before it does not.
        EXPECT_EQ(a.ending, i < 29 ? velumar::Ending::Running : velumar::Ending::AllAnswered);
        // The next question arrives with the reply to the answer, so nothing else has to be asked
        // for between two rounds.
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
    EXPECT_EQ(session_->WriteRecord().kind, velumar::RecordState::Kind::Written);
    QByteArray expected;
    // Minutes and seconds come from the result because the run's length varies. The text is
    // compared as Windows-1251 bytes, the encoding the log is kept in.
    ASSERT_TRUE(velumar::EncodeWindows1251(
        QStringLiteral("Петров Оценка 5 Время %1 минут %2 секунд").arg(r.minutes).arg(r.seconds),
        &expected));
    // The whole log is compared, not just its end, so a second line or a stray byte would fail
    // here.
    EXPECT_EQ(Log(), expected + "\r\n");
    // Asking again writes nothing.
    EXPECT_EQ(session_->WriteRecord().kind, velumar::RecordState::Kind::Written);
    EXPECT_EQ(Log(), expected + "\r\n");
    EXPECT_FALSE(session_->broken());
}

TEST_F(Remote, AGoneServiceIsSaidPlainly)
{
    ASSERT_EQ(session_->Open(QStringLiteral("Физика")), QString());
    session_->Begin(QStringLiteral("Петров"));
    EXPECT_EQ(service_->Stop(), 0);
    // With the service stopped, Answer has no verdict to give: the ending stays Running, and the
    // loss shows only in broken() and failure(). A caller must look there before it believes the
    // outcome.
    const velumar::AnswerOutcome a = session_->Answer(0);
    EXPECT_EQ(a.ending, velumar::Ending::Running);
    EXPECT_TRUE(session_->broken());
    EXPECT_TRUE(session_->failure().startsWith(QStringLiteral("Связь со службой")))
        << session_->failure().toStdString();
    // A record that could not reach the service has to come back as Failed, so that the pupil is
    // not told the result was kept.
    EXPECT_EQ(session_->WriteRecord().kind, velumar::RecordState::Kind::Failed);
}

TEST_F(Remote, OnlyTheServiceAccountIsTrusted)
{
    struct Case {
        const char* what;
        QString socket;
        // The uid that must be answering at the socket. In the first case a real service answers,
        // but uid + 1 is expected, so it is turned away for its account alone.
        uid_t peer;
        const char* says;
    };
    const QString socket = QString::fromStdString(site_.socket);
    const Case cases[] = {
        {"another account at the socket", socket, site_.service.uid + 1, "на её месте отвечает"},
        {"no service", QString::fromStdString(site_.scratch.path() + "/нет"), site_.service.uid,
         "недоступна"},
        {"no path", QString(), site_.service.uid, "недоступна"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_FALSE(RemoteSession::Start(c.socket, c.peer, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("Служба, которая проводит тест,")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("systemctl status velumar-guard.socket")));
    }
    // A socket root listens on for the service, as systemd does, is trusted:
    // only root makes one in /run.
    if (::geteuid() == 0) {
        // This test, running as root, is the listener here, while the expected account is still
        // the service's.
        const std::string path = site_.scratch.path() + "/run/systemd";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0);
        ASSERT_EQ(::listen(listening, 1), 0);
        QString error;
        // Connect is used in place of Start because nobody accepts or answers on this socket. A
        // Unix stream connection succeeds once it is queued in the backlog, and the peer's account
        // can be checked without a word exchanged.
        EXPECT_TRUE(RemoteSession::Connect(QString::fromStdString(path), site_.service.uid, &error))
            << error.toStdString();
        ::close(listening);
    }
    // An installed folder with no service account: said, never the open mode.
    const velumar::GuardSetup setup{QString::fromStdString(site_.folder), socket,
                                    QStringLiteral("velumar-нет-такой")};
    // Whether the guarded mode is in force depends on the machine the test runs on, so this part
    // is checked only where it is.
    if (velumar::GuardInForce(setup)) {
        const std::optional<velumar::GuardLaunch> launch = velumar::ConnectGuardIfInForce(setup);
        // A launch that has a value but no session means the guarded mode applies and could not
        // start, with the reason in error.
        ASSERT_TRUE(launch.has_value());
        EXPECT_FALSE(launch->session);
        EXPECT_TRUE(launch->error.contains(QStringLiteral("не установлена")));
    }
}

}  // namespace
