// The service's loop over a class folder on a disk that fails under it and
// comes back: the pupil is warned once that the test is not being saved,
// a record the disk would not keep goes into the log and journal exactly
// once when it is back, nothing is said to be written that was not, and
// the admin's journal says what happened.
#include "failingdisk.h"
#include "guardedfolder.h"
#include "protocol.h"
#include "registry.h"
#include "remotesession.h"
#include "service.h"
#include "serviceprocess.h"

#include "fakes.h"
#include "mustrun.h"
#include "textcodec.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace velumar::guard;
using guardtest::AnswerTo;

namespace {

constexpr int kQuestions = 4;

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos && n < 1000;
         at = text.find(part, at + 1))
        ++n;
    return n;
}

// What this process writes on standard error meanwhile, the service's
// journal lines among it.
class Stderr {
public:
    explicit Stderr(const std::string& path) : path_(path), saved_(::dup(2))
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~Stderr() { Restore(); }
    Stderr(const Stderr&) = delete;
    Stderr& operator=(const Stderr&) = delete;
    std::string Text() const { return guardtest::ReadAll(path_); }
    void Restore()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
    }

private:
    std::string path_;
    int saved_;
};

class DiskFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!disk_.problem().empty())
            VELUMAR_MUST_RUN_OR_SKIP(disk_.problem());
        ASSERT_TRUE(scratch_.isValid());
        folder_ = disk_.path() + "/class";
        ASSERT_EQ(::mkdir(folder_.c_str(), 0770), 0);
        guardtest::WriteFile(folder_ + "/Физика", guardtest::SampleTest(kQuestions), 0640);
        Start();
    }
    void TearDown() override
    {
        Stop();
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    // The service's start over the folder, as after a restart.
    void Start()
    {
        auto opened = GuardedFolder::Open(folder_.c_str());
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<GuardedFolder>>(opened));
        guarded_ = std::move(std::get<std::unique_ptr<GuardedFolder>>(opened));
        registry_ = std::make_unique<Registry>(*guarded_, clock_, random_);
        registry_->Resume([](const QString& account) {
            return velumar::Taker{account, QStringLiteral("ученик"), QStringLiteral("пк")};
        });
        const std::string path = scratch_.filePath("socket").toStdString();
        ::unlink(path.c_str());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0);
        ASSERT_EQ(::listen(listening, 8), 0);
        if (stop_[0] < 0) {
            ASSERT_EQ(::pipe(stop_), 0);
        }
        // A quick timer: the records are tried on its rounds.
        service_ = std::make_unique<Service>(listening, *registry_, *guarded_, 5);
        client_ = std::make_unique<guardtest::LineClient>(path);
    }
    void Stop()
    {
        client_.reset();
        service_.reset();
        registry_.reset();
        guarded_.reset();
    }
    // One request and its reply, the loop turned in between.
    std::string Ask(const std::string& line)
    {
        client_->SendRaw(line + "\n");
        for (int i = 0; i < 400; ++i) {
            service_->Step(stop_[0], 5);
            const std::string reply = client_->ReadReplyLine(0);
            if (!reply.empty())
                return reply;
        }
        return std::string();
    }
    // The warning a tick's reply carries; empty when none.
    std::string TickWarning()
    {
        const std::string reply = Ask("tick");
        const Parsed<Reply> parsed = ReadReply(reply);
        const auto* r = std::get_if<Reply>(&parsed);
        const auto* status = r ? std::get_if<StatusReply>(r) : nullptr;
        EXPECT_NE(status, nullptr) << reply;
        return status ? status->warning : std::string();
    }
    // The loop's rounds for about `ms`, its timer's among them.
    void Turn(int ms)
    {
        for (int i = 0; i < ms / 5 && i < 10'000; ++i)
            service_->Step(stop_[0], 5);
    }
    std::string Log() const
    {
        return velumar::DecodeWindows1251(
                   QByteArray::fromStdString(guardtest::ReadAll(folder_ + "/Itog.mp3")))
            .toStdString();
    }
    std::string Journal() const { return guardtest::ReadAll(folder_ + "/Журнал.csv"); }
    QStringList Unfinished() const
    {
        return QDir(QString::fromStdString(folder_) + "/" + velumar::kUnfinishedFolderName)
            .entryList({"*.state", "*.done"}, QDir::Files);
    }

    guardtest::FailingDisk disk_;
    QTemporaryDir scratch_;
    std::string folder_;
    fakes::FakeClock clock_;
    fakes::ScriptedRandom random_;
    std::unique_ptr<GuardedFolder> guarded_;
    std::unique_ptr<Registry> registry_;
    std::unique_ptr<Service> service_;
    std::unique_ptr<guardtest::LineClient> client_;
    int stop_[2] = {-1, -1};
};

TEST_F(DiskFailure, ThePupilIsWarnedOnceAndTheRecordIsWrittenOnceTheDiskIsBack)
{
    Stderr journal(scratch_.filePath("stderr").toStdString());
    ASSERT_EQ(Ask("hello 2"), "hello 2");
    ASSERT_EQ(Ask("open Физика").rfind("opened ", 0), 0u);
    std::string reply = Ask("begin Иванов");
    ASSERT_EQ(reply.rfind("question ", 0), 0u) << reply;
    reply = Ask(AnswerTo(reply, true));
    EXPECT_EQ(TickWarning(), "") << "saved while the disk works";

    ASSERT_TRUE(disk_.Fail());
    // The answer is taken; its state's sync fails after the reply was made.
    reply = Ask(AnswerTo(reply, true));
    ASSERT_EQ(reply.rfind("answered 1 2 running ", 0), 0u) << reply;
    const std::string warning = TickWarning();
    EXPECT_EQ(warning.rfind("Ход теста не сохранён: ", 0), 0u) << warning;
    EXPECT_NE(warning.find("Тест идёт дальше, но если программа закроется, его придётся начать "
                           "заново."),
              std::string::npos)
        << warning;
    // Once: every later save fails as well, and the pupil is not told again.
    reply = Ask(AnswerTo(reply, false));
    EXPECT_EQ(TickWarning(), "");

    // The last answer ends the test; its record cannot be kept on disk nor
    // go into the log and journal, and is not said to be written.
    reply = Ask(AnswerTo(reply, true));
    ASSERT_EQ(reply, "answered 1 3 answered");
    Turn(100);
    const std::string result = Ask("result");
    EXPECT_EQ(result.find(" written "), std::string::npos) << result;
    EXPECT_EQ(Ask("record").rfind("record written", 0), std::string::npos);
    EXPECT_EQ(Count(Log(), "Иванов"), 0);
    EXPECT_EQ(Count(Journal(), "Иванов"), 0);

    // The disk back: the record goes in from memory, once.
    disk_.Mend();
    std::string record;
    for (int i = 0; i < 100 && record.rfind("record written", 0) != 0; ++i) {
        Turn(20);
        record = Ask("record");
    }
    EXPECT_EQ(record, "record written ok 0 ");
    Turn(100);
    EXPECT_EQ(Count(Log(), "Иванов Оценка "), 1) << Log();
    EXPECT_EQ(Count(Log(), "\r\n"), 1) << Log();
    EXPECT_EQ(Count(Journal(), "Иванов"), 1) << Journal();
    // And nothing is left to write it, or the test, again at the next start.
    EXPECT_TRUE(Unfinished().isEmpty()) << Unfinished().join(' ').toStdString();
    Stop();
    Start();
    EXPECT_EQ(registry_->live(), 0);
    EXPECT_EQ(registry_->unwritten(), 0);
    EXPECT_EQ(Count(Log(), "Иванов"), 1);
    EXPECT_EQ(Count(Journal(), "Иванов"), 1);

    // The admin's journal names the test and the account, and what came of it.
    journal.Restore();
    const std::string said = journal.Text();
    EXPECT_NE(said.find("velumar-guard: disk: the saved test of \"Физика\" by root (account 0) "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("the pupil is warned that the test is not being saved"), std::string::npos)
        << said;
    EXPECT_EQ(Count(said, "is told: Ход теста не сохранён: "), 1) << said;
    EXPECT_NE(said.find("velumar-guard: disk: the record of \"Физика\" by root (account 0) "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("the record goes to the log and journal from memory"), std::string::npos)
        << said;
}

// The same test begun again while the first one's record waits for the disk:
// what the failed round left of the first goes, the second's state stays.
TEST_F(DiskFailure, ATestBegunAgainMeanwhileKeepsItsState)
{
    ASSERT_EQ(Ask("hello 2"), "hello 2");
    ASSERT_EQ(Ask("open Физика").rfind("opened ", 0), 0u);
    std::string reply = Ask("begin Иванов");
    ASSERT_TRUE(disk_.Fail());
    for (int i = 0; i < kQuestions; ++i)
        reply = Ask(AnswerTo(reply, true));
    ASSERT_EQ(reply, "answered 1 4 answered");
    client_ = std::make_unique<guardtest::LineClient>(scratch_.filePath("socket").toStdString());
    ASSERT_EQ(Ask("hello 2"), "hello 2");
    ASSERT_EQ(Ask("open Физика").rfind("opened ", 0), 0u);
    reply = Ask("begin Иванов");
    ASSERT_EQ(reply.rfind("question ", 0), 0u) << reply;
    EXPECT_EQ(Count(Log(), "Иванов"), 0);

    disk_.Mend();
    reply = Ask(AnswerTo(reply, true));
    ASSERT_EQ(reply.rfind("answered 1 1 running ", 0), 0u) << reply;
    for (int i = 0; i < 100 && Count(Log(), "Иванов") == 0; ++i)
        Turn(20);
    Turn(100);
    EXPECT_EQ(Count(Log(), "Иванов"), 1);
    Stop();
    Start();
    EXPECT_EQ(registry_->live(), 1) << "the second test goes on after a restart";
    EXPECT_EQ(Count(Log(), "Иванов"), 1);
    EXPECT_EQ(Count(Journal(), "Иванов"), 1);
}

// The pupil's program's side: the window takes the warning from its session
// once, as in the open mode.
TEST_F(DiskFailure, ThePupilsSessionTakesTheWarningOnce)
{
    client_.reset();
    std::thread loop([this] { service_->Run(stop_[0]); });
    QString error;
    const std::unique_ptr<velumar::RemoteSession> session =
        velumar::RemoteSession::Start(scratch_.filePath("socket"), ::geteuid(), &error);
    bool asked = false;
    if (session) {
        asked =
            session->Open(QStringLiteral("Физика")).isEmpty() &&
            std::holds_alternative<velumar::QuestionView>(session->Begin(QStringLiteral("Петров")));
    }
    QStringList warnings;
    if (asked) {
        session->Answer(0);
        session->Tick();
        warnings.append(session->TakeSaveWarning());
        if (disk_.Fail()) {
            session->Answer(1);
            // Within a few of the window's ticks.
            for (int i = 0; i < 20 && warnings.size() < 2; ++i) {
                session->Tick();
                if (const QString w = session->TakeSaveWarning(); !w.isEmpty())
                    warnings.append(w);
            }
            session->Answer(2);
            for (int i = 0; i < 8; ++i) {
                session->Tick();
                warnings.append(session->TakeSaveWarning());
            }
        }
    }
    ASSERT_EQ(::write(stop_[1], "x", 1), 1);
    loop.join();
    ASSERT_TRUE(session) << error.toStdString();
    ASSERT_TRUE(asked) << session->failure().toStdString();
    ASSERT_GE(warnings.size(), 2);
    EXPECT_EQ(warnings[0], QString()) << "saved while the disk works";
    EXPECT_TRUE(warnings[1].startsWith(QStringLiteral("Ход теста не сохранён: ")))
        << warnings[1].toStdString();
    warnings.removeAll(QString());
    EXPECT_EQ(warnings.size(), 1) << warnings.join('|').toStdString();
}

}  // namespace
