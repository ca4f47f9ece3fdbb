// The lab as pupils meet it: several PCs, each the real exam service and
// the real link in a network namespace of its own, on one real PostgreSQL,
// pupils as throwaway accounts. The faults are the real ones: a cable out,
// the database killed, a PC killed, the same account on two PCs.
#include "journalrecord.h"
#include "labdatabase.h"
#include "labnet.h"
#include "labpc.h"
#include "labserver.h"
#include "newlab.h"
#include "serviceprocess.h"
#include "slowproxy.h"

#include "mustrun.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QString>

#include <QDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using guardtest::AnswerTo;
using guardtest::Ids;
using guardtest::LineClient;
using labnet::Eventually;
using labnet::Pc;
using velumar::lab::LabDatabase;

namespace {

constexpr int kQuestions = 20;
constexpr int kPcSlots = 30;

Ids Pupil(int n)
{
    return {static_cast<uid_t>(64190 + n), static_cast<gid_t>(64190 + n)};
}

// The name the lab knows the pupil's account by: its login, or its number
// where the PC's account database has no entry for it.
QString Login(int n)
{
    const passwd* pw = ::getpwuid(Pupil(n).uid);
    return pw ? QString::fromUtf8(pw->pw_name) : QString::number(Pupil(n).uid);
}

// A setting of the lab's for one test, put back however the test ends.
class Setting {
public:
    Setting(std::function<velumar::lab::LabError(int)> set, int value, int normal)
        : set_(std::move(set)), normal_(normal), ok_(!set_(value))
    {
    }
    ~Setting() { set_(normal_); }
    bool ok() const { return ok_; }

private:
    std::function<velumar::lab::LabError(int)> set_;
    int normal_;
    bool ok_;
};

class Lab : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (::geteuid() != 0)
            return;
        net_ = new labnet::Network(kPcSlots);
        if (!net_->ok())
            return;
        server_ = new labtest::LabServer(net_->DatabaseServer());
        if (!server_->problem().empty())
            return;
        const auto lab = labtest::NewLab(*server_);
        problem_ = lab.error.message.toStdString();
        ready_ = lab.ok();
    }
    static void TearDownTestSuite()
    {
        delete server_;
        delete net_;
        server_ = nullptr;
        net_ = nullptr;
    }
    void SetUp() override
    {
        if (::geteuid() != 0) {
            VELUMAR_MUST_RUN_OR_SKIP("needs root: network namespaces and throwaway accounts");
        }
        ASSERT_TRUE(net_ && net_->ok()) << (net_ ? net_->problem() : "");
        ASSERT_TRUE(server_ && server_->problem().empty()) << (server_ ? server_->problem() : "");
        ASSERT_TRUE(ready_) << problem_;
        if (!server_->running()) {
            ASSERT_TRUE(server_->Start());
        }
        // Each test has tests and computers of its own on the one server.
        static int test = 0;
        tag_ = "t" + std::to_string(++test);
    }
    void TearDown() override
    {
        for (auto& pc : pcs_) {
            EXPECT_TRUE(pc->Stop()) << pc->name() << " did not end well";
            if (HasFailure())
                std::fprintf(stderr, "%s\n", pc->Logs().c_str());
        }
        pcs_.clear();
        for (int i = 0; i < kPcSlots; ++i)
            net_->Restore(i);
    }

    static std::unique_ptr<LabDatabase> Admin()
    {
        auto db = LabDatabase::Open(QString::fromStdString(server_->adminConninfo()));
        return db.ok() ? std::move(db.value) : nullptr;
    }
    // A PC of the lab in network slot `slot`, joined under a name of its own;
    // with `port`, it reaches the database there (a proxy's).
    Pc& AddPc(int slot, int port = 0)
    {
        const std::string name = "labpc-" + tag_ + "-" + std::to_string(slot);
        const QString password = velumar::lab::RandomPassword();
        EXPECT_FALSE(Admin()->AddComputer(QString::fromStdString(name), password));
        std::string conninfo = server_->tcpConninfo(
            velumar::lab::ComputerRole(QString::fromStdString(name)).toStdString(),
            password.toStdString(), "velumar", labnet::Network::DatabaseAddress());
        const std::string direct = "port=" + std::to_string(server_->port());
        if (port != 0)
            conninfo.replace(conninfo.find(direct), direct.size(), "port=" + std::to_string(port));
        pcs_.push_back(std::make_unique<Pc>(name, net_->pcNetns(slot), conninfo));
        EXPECT_TRUE(pcs_.back()->Start()) << pcs_.back()->Logs();
        return *pcs_.back();
    }
    // The teacher publishes a test; every PC's folder has it soon after.
    std::string Publish(int questions = kQuestions)
    {
        const std::string name = "Тест-" + tag_;
        auto published =
            Admin()->PublishTest(QString::fromStdString(name),
                                 QByteArray::fromStdString(guardtest::SampleTest(questions)));
        EXPECT_TRUE(published.ok()) << published.error.message.toStdString();
        for (const auto& pc : pcs_)
            EXPECT_TRUE(Eventually([&] { return pc->Has(name); }, 5000)) << pc->name();
        return name;
    }
    // Journal records the lab holds of `test`, and the PC that added each.
    static std::vector<std::pair<std::string, velumar::journal::Record>> LabRecords(
        const std::string& test)
    {
        std::vector<std::pair<std::string, velumar::journal::Record>> found;
        auto admin = Admin();
        if (!admin)
            return found;
        const auto rows = admin->JournalAfter(0);
        for (const auto& row : rows.value) {
            const auto parsed =
                velumar::journal::ParseJournal(velumar::journal::JournalHeader() + row.line);
            for (const auto& record : parsed.records) {
                if (record.testName.toStdString() == test)
                    found.emplace_back(row.computer.toStdString(), record);
            }
        }
        return found;
    }
    // Lines of the results log the lab holds that name `surname`.
    static int LabLogLines(const std::string& surname)
    {
        PGconn* conn = PQconnectdb(server_->adminConninfo().c_str());
        PGresult* r = PQexec(conn,
                             "SELECT convert_from(line, 'UTF8') FROM velumar.records "
                             "WHERE kind = 'log'");
        int found = 0;
        for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
            found += std::string(PQgetvalue(r, i, 0)).find(surname) != std::string::npos;
        PQclear(r);
        PQfinish(conn);
        return found;
    }
    // The outages the lab holds of `pc`, as it reported them.
    static std::vector<velumar::lab::Outage> OutagesOf(const Pc& pc)
    {
        std::vector<velumar::lab::Outage> found;
        if (auto admin = Admin()) {
            for (const auto& o : admin->Outages(100).value)
                if (o.computer.toStdString() == pc.name())
                    found.push_back(o);
        }
        return found;
    }
    static int LabRecordCount(const std::string& test)
    {
        return static_cast<int>(LabRecords(test).size());
    }
    // The lab's tests `test` running now: the PC holding each, by account.
    static std::vector<velumar::lab::RunningTest> Running(const std::string& test)
    {
        std::vector<velumar::lab::RunningTest> found;
        if (auto admin = Admin()) {
            for (const auto& t : admin->RunningTests().value) {
                if (t.testName.toStdString() == test)
                    found.push_back(t);
            }
        }
        return found;
    }
    // How many answers and hints the lab's state of the account's running
    // test holds; -1 when there is none.
    static int LabSteps(const QString& account, const std::string& test)
    {
        PGconn* conn = PQconnectdb(server_->adminConninfo().c_str());
        const QByteArray a = account.toUtf8();
        const char* values[] = {a.constData(), test.c_str()};
        PGresult* r = PQexecParams(conn,
                                   "SELECT seq / 100000 FROM velumar.attempts WHERE account = $1 "
                                   "AND test_name = $2 AND finished_at IS NULL",
                                   2, nullptr, values, nullptr, nullptr, 0);
        const int steps = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                              ? std::atoi(PQgetvalue(r, 0, 0))
                              : -1;
        PQclear(r);
        PQfinish(conn);
        return steps;
    }
    static auto Lease()
    {
        return [](int seconds) { return Admin()->SetLeaseSeconds(seconds); };
    }
    // Puts `bytes` in the place of the service's own `file`, owner and bits
    // kept, as a test may.
    static void Replace(const Pc& pc, const char* suffix, const std::string& bytes)
    {
        const QString hidden = QString::fromStdString(pc.In(".velumar-unfinished"));
        const QStringList files = QDir(hidden).entryList(
            {QStringLiteral("*") + QLatin1StringView(suffix)}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(files.size(), 1) << suffix;
        const std::string path = (hidden + "/" + files[0]).toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        guardtest::WriteFile(path, bytes, st.st_mode & 07777);
        ASSERT_EQ(::chown(path.c_str(), st.st_uid, st.st_gid), 0);
    }
    static int States(const Pc& pc)
    {
        return static_cast<int>(QDir(QString::fromStdString(pc.In(".velumar-unfinished")))
                                    .entryList({QStringLiteral("*.state")}, QDir::Files)
                                    .size());
    }
    // Connects as `who`, opens `test`, begins: the first reply.
    static std::string Begin(LineClient& c, const std::string& test, const std::string& surname)
    {
        if (c.Ask("hello 2") != "hello 2")
            return "no greeting";
        const std::string opened = c.Ask("open " + test);
        if (opened.rfind("opened ", 0) != 0)
            return opened;
        return c.Ask("begin " + surname);
    }
    static std::string AnswerSome(LineClient& c, std::string reply, int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::string answer = AnswerTo(reply, true);
            if (answer.empty())
                return reply;
            reply = c.Ask(answer);
        }
        return reply;
    }
    // Whether `reply` puts question `position` on screen after all right answers.
    static bool Question(const std::string& reply, int position)
    {
        return reply.rfind("question " + std::to_string(position) + " ", 0) == 0 ||
               reply.rfind("answered 1 " + std::to_string(position - 1) + " running", 0) == 0;
    }
    // Four tests of `questions` each for an attacker to run through, on `pc` by the end.
    void PublishAttackTests(const Pc& pc, int questions, std::vector<std::string>& names)
    {
        for (int k = 0; k < 4; ++k) {
            names.push_back("Атака-" + tag_ + "-" + std::to_string(k));
            ASSERT_TRUE(
                Admin()
                    ->PublishTest(QString::fromStdString(names.back()),
                                  QByteArray::fromStdString(guardtest::SampleTest(questions)))
                    .ok());
            ASSERT_TRUE(Eventually([&] { return pc.Has(names.back()); }, 5000));
        }
    }
    struct Pupils {
        std::vector<std::unique_ptr<LineClient>> clients;
        std::vector<std::string> replies;  // the last reply each had
    };
    // `count` pupils, accounts `first` on, each at the first question of `test`.
    static void BeginPupils(const Pc& pc, const std::string& test, int count, uid_t first,
                            Pupils& pupils)
    {
        for (int i = 0; i < count; ++i) {
            const Ids who{first + static_cast<uid_t>(i), first + static_cast<uid_t>(i)};
            pupils.clients.push_back(std::make_unique<LineClient>(pc.socket(), who));
            pupils.replies.push_back(
                Begin(*pupils.clients.back(), test, "Честнов" + std::to_string(i)));
            ASSERT_TRUE(Question(pupils.replies.back(), 1)) << pupils.replies.back();
        }
    }
    // Every pupil answers right at once, its `answered`th answer: how long each waited, in ms.
    static std::vector<double> AnswerAtOnce(Pupils& pupils, int answered)
    {
        const std::size_t count = pupils.clients.size();
        std::vector<double> each(count);
        std::vector<std::thread> answering;
        for (std::size_t i = 0; i < count; ++i) {
            answering.emplace_back([&, i] {
                const auto start = std::chrono::steady_clock::now();
                pupils.replies[i] = pupils.clients[i]->Ask(AnswerTo(pupils.replies[i], true));
                each[i] = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - start)
                              .count();
            });
        }
        for (std::thread& t : answering)
            t.join();
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(
                pupils.replies[i].rfind("answered 1 " + std::to_string(answered) + " running ", 0),
                0u)
                << i << ": " << pupils.replies[i];
        }
        return each;
    }
    static bool Refused(const std::string& reply, const std::string& part)
    {
        return reply.rfind("error limit ", 0) == 0 &&
               QByteArray::fromPercentEncoding(QByteArray::fromStdString(reply))
                       .toStdString()
                       .find(part) != std::string::npos;
    }

    static labnet::Network* net_;
    static labtest::LabServer* server_;
    static bool ready_;
    static std::string problem_;
    std::string tag_;
    std::vector<std::unique_ptr<Pc>> pcs_;
};

labnet::Network* Lab::net_ = nullptr;
labtest::LabServer* Lab::server_ = nullptr;
bool Lab::ready_ = false;
std::string Lab::problem_;

TEST_F(Lab, OneLiveTestPerAccountAcrossThePcs)
{
    Pc& first = AddPc(0);
    Pc& second = AddPc(1);
    const std::string test = Publish();
    {
        LineClient c(first.socket(), Pupil(1));
        const std::string reply = Begin(c, test, "Петров");
        ASSERT_TRUE(Question(reply, 1)) << reply;
        ASSERT_TRUE(Question(AnswerSome(c, reply, 3), 4));
    }
    // The same account on another PC: told where its test runs.
    LineClient elsewhere(second.socket(), Pupil(1));
    const std::string refused = Begin(elsewhere, test, "Петров");
    EXPECT_TRUE(Refused(refused, "уже идёт у вас на компьютере «" + first.name() + "»")) << refused;
    // On its own PC it goes on where it was.
    LineClient back(first.socket(), Pupil(1));
    EXPECT_TRUE(Question(Begin(back, test, "Петров"), 4));

    // Two PCs asked at the same moment: one test, on one of them.
    std::atomic<int> begun = 0;
    std::vector<std::thread> both;
    for (Pc* pc : {&first, &second}) {
        both.emplace_back([&, pc] {
            LineClient c(pc->socket(), Pupil(2));
            if (Question(Begin(c, test, "Сидоров"), 1))
                ++begun;
        });
    }
    for (std::thread& t : both)
        t.join();
    EXPECT_EQ(begun, 1);
}

TEST_F(Lab, APupilWhosePcDiesGoesOnOnAnotherAtTheSameQuestionAndTheOldPcIsRefused)
{
    const Setting lease(Lease(), 2, 30);
    ASSERT_TRUE(lease.ok());
    Pc& dying = AddPc(0);
    Pc& other = AddPc(1);
    const std::string test = Publish();
    const auto begun = std::chrono::steady_clock::now();
    {
        LineClient c(dying.socket(), Pupil(3));
        ASSERT_TRUE(Question(AnswerSome(c, Begin(c, test, "Орлова"), 5), 6));
    }
    dying.Kill9();
    // Past the lease the lab has not heard from it, and yet the test stays
    // there: to the lab a PC switched off looks the same as a cut cable.
    ::sleep(3);
    {
        LineClient c(other.socket(), Pupil(3));
        const std::string refused = Begin(c, test, "Орлова");
        EXPECT_TRUE(Refused(refused, "на компьютере «" + dying.name() + "»")) << refused;
        EXPECT_TRUE(Refused(refused, "попросите учителя освободить тест")) << refused;
    }
    const auto running = Running(test);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].computer.toStdString(), dying.name());
    EXPECT_TRUE(running[0].pcSilent);
    EXPECT_EQ(running[0].account, Login(3));
    // The teacher frees it; it goes on from the question the lab holds, with
    // the five right answers given there.
    ASSERT_TRUE(Admin()->FreeTest(Login(3), QString::fromStdString(test)).ok());
    // Tried as a pupil would, now and then (each try counts as a begin).
    std::string reply;
    for (int tries = 0; tries < 5; ++tries) {
        LineClient c(other.socket(), Pupil(3));
        reply = Begin(c, test, "Орлова");
        if (!Refused(reply, "уже идёт"))
            break;
        ::sleep(1);
    }
    ASSERT_TRUE(Question(reply, 6)) << reply;
    EXPECT_NE(reply.find(" 5 "), std::string::npos) << "the right count goes on: " << reply;
    {
        // The same deadline: the time the PC lay dead counts.
        LineClient c(other.socket(), Pupil(3));
        Begin(c, test, "Орлова");
        const long long away = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::steady_clock::now() - begun)
                                   .count();
        const QList<QByteArray> status = QByteArray::fromStdString(c.Ask("tick")).split(' ');
        ASSERT_GE(status.size(), 4) << status.join(' ').toStdString();
        EXPECT_GE(status[2].toInt() * 60 + status[3].toInt(), away - 1)
            << status.join(' ').toStdString();
    }
    {
        LineClient c(other.socket(), Pupil(3));
        EXPECT_EQ(AnswerSome(c, Begin(c, test, "Орлова"), kQuestions - 5),
                  "answered 1 " + std::to_string(kQuestions) + " answered");
    }
    ASSERT_TRUE(Eventually([&] { return LabRecordCount(test) == 1; }));

    // The old PC comes back with the state it had and tries to go on: the
    // lab refuses its writes, it drops its copy, nothing of it is merged.
    ASSERT_EQ(States(dying), 1);
    ASSERT_TRUE(dying.Start());
    LineClient back(dying.socket(), Pupil(3));
    std::string onOld = Begin(back, test, "Орлова");
    // Refused at once, or, while its link is not up yet, at an answer.
    for (int i = 0; i < 50 && Question(onOld, 6 + i); ++i) {
        onOld = AnswerSome(back, onOld, 1);
        ::usleep(100'000);
    }
    EXPECT_TRUE(Refused(onOld, "продолжен на другом компьютере")) << onOld;
    EXPECT_TRUE(Eventually([&] { return States(dying) == 0; }));
    const auto records = LabRecords(test);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, other.name());
    EXPECT_EQ(records[0].second.right, kQuestions);
    EXPECT_EQ(records[0].second.asked, kQuestions);
    EXPECT_EQ(records[0].second.computer.toStdString(), other.name());
    EXPECT_EQ(records[0].second.attempt, 1);
    // Taken again on the PC it went on at: the account's second of the lab,
    // though that PC began none before.
    {
        LineClient c(other.socket(), Pupil(3));
        EXPECT_EQ(AnswerSome(c, Begin(c, test, "Орлова"), kQuestions),
                  "answered 1 " + std::to_string(kQuestions) + " answered");
    }
    ASSERT_TRUE(Eventually([&] { return LabRecordCount(test) == 2; }));
    std::set<int> attempts;
    for (const auto& [computer, record] : LabRecords(test))
        attempts.insert(record.attempt);
    EXPECT_EQ(attempts, (std::set<int>{1, 2}));
}

TEST_F(Lab, ACableOutCostsThePupilsNoAnswerAndEverythingArrivesOnceWhenItIsBack)
{
    Pc& cut = AddPc(0);
    AddPc(1);
    const std::string test = Publish();
    LineClient pupil(cut.socket(), Pupil(4));
    std::string reply = AnswerSome(pupil, Begin(pupil, test, "Кузнецов"), 3);
    ASSERT_TRUE(Question(reply, 4));

    ASSERT_TRUE(net_->Cut(0));
    const QDateTime cutAt = QDateTime::currentDateTimeUtc();
    // The pupil goes on answering; each answer is committed on the PC.
    const auto before = std::chrono::steady_clock::now();
    reply = AnswerSome(pupil, reply, 10);
    EXPECT_TRUE(Question(reply, 14)) << reply;
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(8));
    // A begin needs the lab: refused in Russian, the test still listed.
    {
        LineClient other(cut.socket(), Pupil(5));
        EXPECT_TRUE(Refused(Begin(other, test, "Зайцев"), "Нет связи с базой класса"));
        EXPECT_NE(other.Ask("list").find(test), std::string::npos);
    }
    const std::string later = "Позже-" + tag_;
    ASSERT_TRUE(Admin()
                    ->PublishTest(QString::fromStdString(later),
                                  QByteArray::fromStdString(guardtest::SampleTest(5)))
                    .ok());
    EXPECT_EQ(AnswerSome(pupil, reply, kQuestions - 13),
              "answered 1 " + std::to_string(kQuestions) + " answered");
    // The record and its log line wait in the outbox.
    EXPECT_TRUE(Eventually([&] { return cut.Outboxed() == 2; }, 3000));
    EXPECT_EQ(LabRecordCount(test), 0);

    ASSERT_TRUE(net_->Restore(0));
    EXPECT_TRUE(Eventually([&] { return LabRecordCount(test) == 1 && cut.Outboxed() == 0; }));
    EXPECT_TRUE(Eventually([&] { return cut.Has(later); }));
    // What the teacher sees of it: one outage, the begin refused, the test
    // that went on without the lab.
    ASSERT_TRUE(Eventually([&] { return !OutagesOf(cut).empty(); }));
    {
        LineClient other(cut.socket(), Pupil(5));
        EXPECT_TRUE(Question(Begin(other, test, "Зайцев"), 1));
    }
    // Sent again after a reply that may have been lost, still once.
    ::sleep(3);
    const auto records = LabRecords(test);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].second.right, kQuestions);
    EXPECT_EQ(LabLogLines("Кузнецов Оценка 5"), 1);
    const auto outages = OutagesOf(cut);
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_EQ(outages[0].refusedBegins, 1);
    EXPECT_EQ(outages[0].offlineTests, 1);
    EXPECT_LT(outages[0].began, outages[0].ended);
    // From the first answer that went without the lab, not from when the
    // link saw its connection gone seconds later.
    EXPECT_LE(outages[0].began, cutAt.addMSecs(2000))
        << "the cut at " << cutAt.toString(Qt::ISODateWithMs).toStdString() << ", the outage from "
        << outages[0].began.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_TRUE(OutagesOf(*pcs_[1]).empty());
}

TEST_F(Lab, ATestThatRanWithoutTheDatabaseStaysOnItsPcUntilItHasCaughtUp)
{
    const Setting lease(Lease(), 2, 30);
    ASSERT_TRUE(lease.ok());
    Pc& cut = AddPc(0);
    Pc& other = AddPc(1);
    const std::string test = Publish();
    // One pupil finishes on the cut PC; the other moves once it has caught up.
    LineClient a(cut.socket(), Pupil(50));
    LineClient b(cut.socket(), Pupil(51));
    std::string ra = AnswerSome(a, Begin(a, test, "Ершов"), 3);
    std::string rb = AnswerSome(b, Begin(b, test, "Жукова"), 2);
    ASSERT_TRUE(Question(ra, 4) && Question(rb, 3)) << ra << rb;

    ASSERT_TRUE(net_->Cut(0));
    ra = AnswerSome(a, ra, 5);
    rb = AnswerSome(b, rb, 4);
    ASSERT_TRUE(Question(ra, 9) && Question(rb, 7)) << ra << rb;
    ::sleep(3);  // past the lease
    const auto running = Running(test);
    ASSERT_EQ(running.size(), 2u);
    for (const auto& t : running) {
        EXPECT_EQ(t.computer.toStdString(), cut.name());
        EXPECT_TRUE(t.pcSilent) << t.account.toStdString();
    }
    // The same accounts on another PC: told where the test runs, and not
    // given the lab's older state of it.
    const auto refusedElsewhere = [&](int pupil, const std::string& surname) {
        LineClient c(other.socket(), Pupil(pupil));
        const std::string reply = Begin(c, test, surname);
        return Refused(reply, "уже идёт у вас на компьютере «" + cut.name() + "»") &&
               Refused(reply, "освободить тест");
    };
    EXPECT_TRUE(refusedElsewhere(50, "Ершов"));
    EXPECT_TRUE(refusedElsewhere(51, "Жукова"));
    // Meanwhile on the cut PC the pupils answer on; one finishes.
    EXPECT_EQ(AnswerSome(a, ra, kQuestions - 8),
              "answered 1 " + std::to_string(kQuestions) + " answered");
    rb = AnswerSome(b, rb, 2);
    ASSERT_TRUE(Question(rb, 9)) << rb;
    EXPECT_TRUE(Eventually([&] { return cut.Outboxed() == 2; }, 3000));
    EXPECT_EQ(LabRecordCount(test), 0);
    EXPECT_TRUE(refusedElsewhere(50, "Ершов"));  // its record is not in the lab yet

    ASSERT_TRUE(net_->Restore(0));
    // Caught up: the finished test's record once, the other's every answer.
    EXPECT_TRUE(Eventually([&] { return LabRecordCount(test) == 1 && cut.Outboxed() == 0; }));
    EXPECT_TRUE(Eventually([&] { return LabSteps(Login(51), test) == 8; }));
    {
        const auto records = LabRecords(test);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].first, cut.name());
        EXPECT_EQ(records[0].second.login, Login(50));
        EXPECT_EQ(records[0].second.right, kQuestions);
    }
    // The finished one's next test of this name begins anywhere: its second.
    {
        LineClient c(other.socket(), Pupil(50));
        EXPECT_TRUE(Question(Begin(c, test, "Ершов"), 1));
    }
    // The running one stays while its PC is heard from; freed by the
    // teacher, it goes on at the same question with the answers given offline.
    EXPECT_TRUE(refusedElsewhere(51, "Жукова"));
    ASSERT_TRUE(Admin()->FreeTest(Login(51), QString::fromStdString(test)).ok());
    {
        LineClient c(other.socket(), Pupil(51));
        const std::string moved = Begin(c, test, "Жукова");
        ASSERT_TRUE(Question(moved, 9)) << moved;
        EXPECT_NE(moved.find(" 8 "), std::string::npos) << moved;
        EXPECT_EQ(AnswerSome(c, moved, kQuestions - 8),
                  "answered 1 " + std::to_string(kQuestions) + " answered");
    }
    EXPECT_TRUE(Refused(AnswerSome(b, rb, 1), "продолжен на другом компьютере"));
    EXPECT_TRUE(Eventually([&] { return LabRecordCount(test) == 2; }));
    ::sleep(2);  // anything sent twice would be in by now
    std::set<std::string> added;
    for (const auto& [computer, record] : LabRecords(test))
        added.insert(record.login.toStdString() + "@" + computer);
    EXPECT_EQ(added, (std::set<std::string>{Login(50).toStdString() + "@" + cut.name(),
                                            Login(51).toStdString() + "@" + other.name()}));
    EXPECT_EQ(LabRecordCount(test), 2);
    EXPECT_EQ(LabLogLines("Ершов Оценка 5"), 1);
}

TEST_F(Lab, BeginsPastThePcsRateAreRefusedInRussian)
{
    Pc& pc = AddPc(0);
    const std::string test = Publish(3);
    const Setting rate([](int n) { return Admin()->SetNewAttemptsPerMinute(n); }, 1, 120);
    ASSERT_TRUE(rate.ok());
    {
        LineClient c(pc.socket(), Pupil(52));
        EXPECT_TRUE(Question(Begin(c, test, "Первый"), 1));
    }
    {
        LineClient c(pc.socket(), Pupil(53));
        const std::string refused = Begin(c, test, "Второй");
        EXPECT_TRUE(Refused(refused, "Попробуйте ещё раз через минуту")) << refused;
    }
    // The test it has goes on all the same.
    LineClient c(pc.socket(), Pupil(52));
    EXPECT_EQ(AnswerSome(c, Begin(c, test, "Первый"), 3), "answered 1 3 answered");
}

// Minutes, not seconds: by then every connection and retry of the link has
// timed out many times over, and the lab counts the PC as silent.
TEST_F(Lab, TwoMinutesWithoutTheCableThePupilAnswersOnAndTheLabGetsEverythingOnce)
{
    constexpr int kLong = 40;
    constexpr auto kCut = std::chrono::seconds(120);
    Pc& cut = AddPc(0);
    Pc& other = AddPc(1);
    const std::string test = Publish(kLong);
    LineClient pupil(cut.socket(), Pupil(60));
    LineClient beside(other.socket(), Pupil(61));
    std::string reply = AnswerSome(pupil, Begin(pupil, test, "Долгов"), 2);
    std::string besideReply = AnswerSome(beside, Begin(beside, test, "Рядом"), 2);
    ASSERT_TRUE(Question(reply, 3) && Question(besideReply, 3)) << reply << besideReply;
    // The position the lab holds of a PC's live test: answers and hints
    // given, by the state's number.
    const auto labPosition = [&](const Pc& pc) {
        PGconn* conn = PQconnectdb(server_->adminConninfo().c_str());
        PGresult* r =
            PQexec(conn, ("SELECT seq / 100000 FROM velumar.attempts WHERE finished_at IS NULL AND "
                          "computer = '" +
                          pc.name() + "'")
                             .c_str());
        const int position = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                                 ? std::atoi(PQgetvalue(r, 0, 0))
                                 : -1;
        PQclear(r);
        PQfinish(conn);
        return position;
    };
    ASSERT_TRUE(Eventually([&] { return labPosition(cut) == 2; }));

    ASSERT_TRUE(net_->Cut(0));
    const auto cutAt = std::chrono::steady_clock::now();
    int answered = 2, besideAnswered = 2;
    std::chrono::steady_clock::duration worst{}, besideWorst{};
    const auto answer = [](LineClient& c, std::string& last,
                           std::chrono::steady_clock::duration& w) {
        const auto asked = std::chrono::steady_clock::now();
        last = AnswerSome(c, last, 1);
        w = std::max(w, std::chrono::steady_clock::now() - asked);
    };
    for (int round = 0; round < kLong && std::chrono::steady_clock::now() - cutAt < kCut; ++round) {
        answer(pupil, reply, worst);
        ASSERT_TRUE(Question(reply, ++answered + 1)) << "on the cut PC: " << reply;
        answer(beside, besideReply, besideWorst);
        ASSERT_TRUE(Question(besideReply, ++besideAnswered + 1)) << "beside it: " << besideReply;
        std::this_thread::sleep_until(cutAt + std::chrono::seconds(5) * (round + 1));
    }
    ASSERT_GE(std::chrono::steady_clock::now() - cutAt, kCut);
    // The PC beside it went on with the lab all along.
    EXPECT_TRUE(Eventually([&] { return labPosition(other) == besideAnswered; }, 5000));
    EXPECT_LT(labPosition(cut), answered);
    const auto ms = [](std::chrono::steady_clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    std::fprintf(
        stderr, "worst reply over %d answers without the cable: %lld ms; beside it: %lld ms\n",
        answered - 2, static_cast<long long>(ms(worst)), static_cast<long long>(ms(besideWorst)));
    EXPECT_LT(worst, std::chrono::seconds(2));
    EXPECT_LT(besideWorst, std::chrono::seconds(2));

    ASSERT_TRUE(net_->Restore(0));
    // The state of the last answer given offline reaches the lab, then the
    // rest of the test goes as usual.
    EXPECT_TRUE(Eventually([&] { return labPosition(cut) == answered; }, 15'000));
    EXPECT_EQ(AnswerSome(pupil, reply, kLong - answered),
              "answered 1 " + std::to_string(kLong) + " answered");
    EXPECT_EQ(AnswerSome(beside, besideReply, kLong - besideAnswered),
              "answered 1 " + std::to_string(kLong) + " answered");
    EXPECT_TRUE(Eventually([&] { return LabRecordCount(test) == 2 && cut.Outboxed() == 0; }));
    // Retries of replies lost in the cut add nothing.
    ::sleep(3);
    std::set<std::string> by;
    for (const auto& [computer, record] : LabRecords(test)) {
        by.insert(computer);
        EXPECT_EQ(record.right, kLong) << computer;
    }
    EXPECT_EQ(by, (std::set<std::string>{cut.name(), other.name()}));
    EXPECT_EQ(LabLogLines("Долгов Оценка 5"), 1);
    EXPECT_EQ(LabLogLines("Рядом Оценка 5"), 1);
    const auto outages = OutagesOf(cut);
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_EQ(outages[0].refusedBegins, 0);
    EXPECT_EQ(outages[0].offlineTests, 1);
    // Noticed within seconds of the cut, over within seconds of the cable's return.
    const qint64 lasted = outages[0].began.secsTo(outages[0].ended);
    EXPECT_GT(lasted, 100);
    EXPECT_LT(lasted, 140);
    EXPECT_TRUE(OutagesOf(other).empty());
}

TEST_F(Lab, AWithdrawnTestLeavesEveryPcOnceNoPupilThereIsInTheMiddleOfItAndComesBackWhenRepublished)
{
    Pc& idle = AddPc(0);
    Pc& busy = AddPc(1);
    Pc& third = AddPc(2);
    const std::string test = Publish(5);
    const auto listed = [&](const Pc& pc) {
        LineClient c(pc.socket(), Pupil(65));
        return c.Ask("hello 2") == "hello 2" && c.Ask("list").find(test) != std::string::npos;
    };
    std::string reply;
    {
        LineClient pupil(busy.socket(), Pupil(62));
        reply = AnswerSome(pupil, Begin(pupil, test, "Снятов"), 2);
        ASSERT_TRUE(Question(reply, 3)) << reply;
    }
    auto withdrawn = Admin()->WithdrawTest(QString::fromStdString(test));
    ASSERT_TRUE(withdrawn.ok() && withdrawn.value) << withdrawn.error.message.toStdString();
    EXPECT_TRUE(Eventually(
        [&] { return !idle.Has(test) && !third.Has(test) && !listed(idle) && !listed(third); },
        5000));
    // Where a pupil is in the middle of it, the file stays, for that pupil
    // alone: the link restarted meanwhile still knows it for the lab's.
    {
        LineClient other(busy.socket(), Pupil(63));
        EXPECT_TRUE(Refused(Begin(other, test, "Другой"), "Учитель снял этот тест"));
    }
    ASSERT_TRUE(busy.Stop());
    ASSERT_TRUE(busy.Start());
    ::sleep(3);
    EXPECT_TRUE(busy.Has(test));
    {
        LineClient pupil(busy.socket(), Pupil(62));
        reply = Begin(pupil, test, "Снятов");
        ASSERT_TRUE(Question(reply, 3)) << reply;
        EXPECT_EQ(AnswerSome(pupil, reply, 3), "answered 1 5 answered");
    }
    // Ended there: the record reaches the lab, and then the file goes.
    EXPECT_TRUE(Eventually([&] { return LabRecordCount(test) == 1 && !busy.Has(test); }));
    EXPECT_FALSE(listed(busy));
    EXPECT_EQ(LabLogLines("Снятов Оценка 5"), 1);

    ASSERT_TRUE(Admin()
                    ->PublishTest(QString::fromStdString(test),
                                  QByteArray::fromStdString(guardtest::SampleTest(5)))
                    .ok());
    for (const auto& pc : pcs_)
        EXPECT_TRUE(Eventually([&] { return listed(*pc); }, 5000)) << pc->name();
    {
        LineClient again(busy.socket(), Pupil(63));
        EXPECT_TRUE(Question(Begin(again, test, "Другой"), 1));
    }
}

TEST_F(Lab, AnOutageIsToldOnceFromItsBeginThoughThePcRestartedInTheMiddleOfIt)
{
    Pc& cut = AddPc(0);
    const std::string test = Publish();
    {
        LineClient pupil(cut.socket(), Pupil(66));
        std::string reply = AnswerSome(pupil, Begin(pupil, test, "Сбоев"), 2);
        ASSERT_TRUE(Question(reply, 3)) << reply;
        ASSERT_TRUE(net_->Cut(0));
        ASSERT_TRUE(Question(AnswerSome(pupil, reply, 2), 5));
    }
    const auto refusedBegin = [&](int pupil) {
        LineClient c(cut.socket(), Pupil(pupil));
        return Refused(Begin(c, test, "Новиков"), "Нет связи с базой класса");
    };
    EXPECT_TRUE(refusedBegin(67));
    ::sleep(3);
    const QDateTime restarted = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(cut.Stop());
    ASSERT_TRUE(cut.Start());
    EXPECT_TRUE(refusedBegin(68));
    ::sleep(3);
    ASSERT_TRUE(net_->Restore(0));
    ASSERT_TRUE(Eventually([&] { return !OutagesOf(cut).empty(); }, 15'000));
    ::sleep(3);
    const auto outages = OutagesOf(cut);
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_LT(outages[0].began, restarted);
    EXPECT_EQ(outages[0].refusedBegins, 2);
    EXPECT_EQ(outages[0].offlineTests, 1);
}

TEST_F(Lab, ARecordTriedAgainWhileThePcsJournalIsLockedReachesTheLabOnce)
{
    Pc& pc = AddPc(0);
    const std::string test = Publish(3);
    {
        LineClient c(pc.socket(), Pupil(40));
        ASSERT_EQ(AnswerSome(c, Begin(c, test, "Первый"), 3), "answered 1 3 answered");
    }
    ASSERT_TRUE(Eventually([&] { return pc.Has("Журнал.csv"); }));
    // A teacher's program holds the PC's own journal: the service tries the
    // record again every round, and hands it to the outbox every time.
    guardtest::HeldFile held(VELUMAR_LOCK_HOLDER, pc.In("Журнал.csv"));
    ASSERT_TRUE(held.held());
    {
        LineClient c(pc.socket(), Pupil(41));
        ASSERT_EQ(AnswerSome(c, Begin(c, test, "Второй"), 3), "answered 1 3 answered");
    }
    EXPECT_TRUE(Eventually([&] { return LabRecordCount(test) == 2; }));
    ::sleep(3);
    held.Release();
    const auto local = [&] {
        const std::string journal = guardtest::ReadAll(pc.In("Журнал.csv"));
        int lines = 0;
        for (std::size_t at = journal.find(";Второй;"); at != std::string::npos && lines < 100;
             at = journal.find(";Второй;", at + 1))
            ++lines;
        return lines;
    };
    EXPECT_TRUE(Eventually([&] { return local() == 1 && pc.Outboxed() == 0; }));
    EXPECT_EQ(LabRecordCount(test), 2);
    EXPECT_EQ(LabLogLines("Второй Оценка"), 1);
}

TEST_F(Lab, WhatTheLabIsSentIsWhatThePupilIsAtWhateverBecameOfThePcsFile)
{
    Pc& cut = AddPc(0);
    const std::string test = Publish();
    LineClient c(cut.socket(), Pupil(70));
    std::string reply = AnswerSome(c, Begin(c, test, "Яковлев"), 3);
    ASSERT_TRUE(Question(reply, 4)) << reply;
    ASSERT_TRUE(Eventually([&] { return LabSteps(Login(70), test) == 3; }));
    ASSERT_TRUE(net_->Cut(0));
    reply = AnswerSome(c, reply, 5);
    ASSERT_TRUE(Question(reply, 9)) << reply;
    // The state file on the PC is damaged while the lab is out of reach:
    // once it is back, it gets the test as the pupil left it all the same.
    Replace(cut, ".state", "x\n");
    ASSERT_TRUE(net_->Restore(0));
    EXPECT_TRUE(Eventually([&] { return LabSteps(Login(70), test) == 8; }));
    EXPECT_EQ(AnswerSome(c, reply, kQuestions - 8),
              "answered 1 " + std::to_string(kQuestions) + " answered");
    ASSERT_TRUE(Eventually([&] { return LabRecordCount(test) == 1 && cut.Outboxed() == 0; }));
    EXPECT_EQ(LabRecords(test)[0].second.right, kQuestions);
    EXPECT_EQ(LabLogLines("Яковлев Оценка 5"), 1);
}

TEST_F(Lab, AnAccountsTestsOfANameAreNumberedOnAcrossThePcsNoneSkipped)
{
    Pc& first = AddPc(0);
    Pc& second = AddPc(1);
    const std::string test = Publish(3);
    const auto take = [&](Pc& pc) {
        LineClient c(pc.socket(), Pupil(71));
        return AnswerSome(c, Begin(c, test, "Осипов"), 3) == "answered 1 3 answered";
    };
    const auto numbers = [&] {
        std::vector<int> found;
        for (const auto& [computer, record] : LabRecords(test))
            found.push_back(record.attempt);
        std::sort(found.begin(), found.end());
        return found;
    };
    // The second on the PC of the first; the third elsewhere; the fourth
    // back on a PC that counted two of them.
    ASSERT_TRUE(take(first));
    ASSERT_TRUE(take(first));
    ASSERT_TRUE(take(second));
    ASSERT_TRUE(take(first));
    ASSERT_TRUE(Eventually([&] { return LabRecordCount(test) == 4; }));
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4}));
    // A PC that counts more of them than the lab (its own before it
    // joined) goes on from its own count, and skips none of it.
    Replace(second, ".count", "7\n");
    ASSERT_TRUE(take(second));
    ASSERT_TRUE(Eventually([&] { return LabRecordCount(test) == 5; }));
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4, 8}));
}

TEST_F(Lab, TheDatabaseKilledOrRestartedMidTestLosesNothing)
{
    Pc& one = AddPc(0);
    Pc& two = AddPc(1);
    const std::string test = Publish();
    LineClient a(one.socket(), Pupil(6));
    LineClient b(two.socket(), Pupil(7));
    std::string ra = AnswerSome(a, Begin(a, test, "Антонов"), 5);
    std::string rb = AnswerSome(b, Begin(b, test, "Борисов"), 5);
    ASSERT_TRUE(Question(ra, 6) && Question(rb, 6)) << ra << rb;

    server_->Kill9();
    ra = AnswerSome(a, ra, 5);
    rb = AnswerSome(b, rb, 5);
    EXPECT_TRUE(Question(ra, 11) && Question(rb, 11)) << ra << rb;
    {
        LineClient c(one.socket(), Pupil(8));
        EXPECT_TRUE(Refused(Begin(c, test, "Власов"), "Нет связи с базой класса"));
    }
    ASSERT_TRUE(server_->Start());
    ra = AnswerSome(a, ra, 3);
    ASSERT_TRUE(Question(ra, 14)) << ra;
    // A clean restart in the middle of it.
    ASSERT_TRUE(server_->Stop());
    rb = AnswerSome(b, rb, kQuestions - 10);
    EXPECT_EQ(rb, "answered 1 " + std::to_string(kQuestions) + " answered");
    ASSERT_TRUE(server_->Start());
    EXPECT_EQ(AnswerSome(a, ra, kQuestions - 13),
              "answered 1 " + std::to_string(kQuestions) + " answered");
    EXPECT_TRUE(Eventually([&] { return LabRecordCount(test) == 2; }, 15'000));
    for (const auto& [computer, record] : LabRecords(test))
        EXPECT_EQ(record.right, kQuestions) << computer;
}

TEST_F(Lab, ThirtyPupilsOnThirtyPcsFinishingInTheSameSecondAreThirtyRecords)
{
    constexpr int kPcs = 30;
    for (int i = 0; i < kPcs; ++i)
        AddPc(i);
    const std::string test = Publish(5);
    std::vector<std::unique_ptr<LineClient>> pupils;
    std::vector<std::string> last;
    for (int i = 0; i < kPcs; ++i) {
        pupils.push_back(std::make_unique<LineClient>(pcs_[i]->socket(), Pupil(10 + i)));
        last.push_back(AnswerSome(*pupils[i], Begin(*pupils[i], test, "Ученик"), 4));
        ASSERT_TRUE(Question(last[i], 5)) << last[i];
    }
    std::atomic<int> waiting = kPcs;
    std::atomic<int> ended = 0;
    std::vector<std::thread> all;
    for (int i = 0; i < kPcs; ++i) {
        all.emplace_back([&, i] {
            --waiting;
            for (int spin = 0; spin < 1'000'000 && waiting > 0; ++spin)
                std::this_thread::yield();
            if (pupils[i]->Ask(AnswerTo(last[i], true)) == "answered 1 5 answered")
                ++ended;
        });
    }
    for (std::thread& t : all)
        t.join();
    EXPECT_EQ(ended, kPcs);
    ASSERT_TRUE(Eventually([&] { return LabRecordCount(test) >= kPcs; }, 15'000));
    ::sleep(2);
    std::set<std::string> logins;
    for (const auto& [computer, record] : LabRecords(test))
        logins.insert(record.login.toStdString());
    EXPECT_EQ(LabRecordCount(test), kPcs);
    EXPECT_EQ(static_cast<int>(logins.size()), kPcs);
}

}  // namespace

// A slow database (200 ms a round trip, through a proxy), sixteen pupils
// answering at once and one account answering as fast as it can on four tests: each pupil's reply
// waits for the database once, together with everybody else's, not behind each of theirs and the
// attacker's in turn; and every answer reaches the lab.
TEST_F(Lab, ASlowDatabaseAndAnAttackerCostEachReplyOneRoundTripNotOneAPupil)
{
    labnet::SlowProxy proxy(net_->databaseNetns(), labnet::Network::DatabaseAddress(),
                            server_->port());
    ASSERT_NE(proxy.port(), 0);
    Pc& pc = AddPc(0, proxy.port());
    const std::string test = Publish();
    std::vector<std::string> attackTests;
    ASSERT_NO_FATAL_FAILURE(PublishAttackTests(pc, 100, attackTests));
    constexpr int kPupils = 16;
    constexpr int kWaves = 4;
    constexpr uid_t kFirst = 64720;
    Pupils pupils;
    ASSERT_NO_FATAL_FAILURE(BeginPupils(pc, test, kPupils, kFirst, pupils));
    const std::string socket = pc.socket();
    std::vector<std::unique_ptr<guardtest::Background>> attack;
    for (const std::string& own : attackTests) {
        attack.push_back(std::make_unique<guardtest::Background>(
            Ids{64790, 64790}, [socket, own](const std::function<bool()>& going) {
                guardtest::AnswerAsFastAsItCan(socket, going, own);
            }));
    }
    proxy.SetDelayMs(100);
    ::usleep(500'000);  // under way
    std::vector<double> took;
    for (int wave = 0; wave < kWaves; ++wave) {
        const std::vector<double> each = AnswerAtOnce(pupils, wave + 1);
        took.insert(took.end(), each.begin(), each.end());
    }
    // Every answer in the lab, however slow it is.
    for (int i = 0; i < kPupils; ++i) {
        const passwd* pw = ::getpwuid(kFirst + static_cast<uid_t>(i));
        const QString login = pw ? QString::fromUtf8(pw->pw_name) : QString::number(kFirst + i);
        EXPECT_TRUE(Eventually([&] { return LabSteps(login, test) == kWaves; }, 10'000)) << i;
    }
    attack.clear();
    std::sort(took.begin(), took.end());
    // Behind everybody's round trip in turn, the median alone is seconds.
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers slow the service and the attacker's flood several times.
    constexpr double kMedianMs = 2500, kSlowestMs = 8000;
#else
    constexpr double kMedianMs = 1500, kSlowestMs = 3500;
#endif
    EXPECT_LT(took[took.size() / 2], kMedianMs) << "median, ms";
    EXPECT_LT(took.back(), kSlowestMs) << "slowest, ms";
    std::printf("a slow database and an attacker: median %.0f ms, slowest %.0f ms\n",
                took[took.size() / 2], took.back());
}

// The database's calls hang (a proxy that passes nothing on) while one
// account begins test after test: each begin is refused at once, without the
// database, and nobody's reply waits for a begin's claim to give up.
TEST_F(Lab, ADatabaseThatHangsKeepsNobodyWaitingWhileOneAccountFloodsBegins)
{
    auto proxy = std::make_unique<labnet::SlowProxy>(
        net_->databaseNetns(), labnet::Network::DatabaseAddress(), server_->port());
    ASSERT_NE(proxy->port(), 0);
    Pc& pc = AddPc(0, proxy->port());
    const std::string test = Publish();
    std::vector<std::string> attackTests;
    ASSERT_NO_FATAL_FAILURE(PublishAttackTests(pc, 3, attackTests));
    constexpr int kPupils = 6;
    constexpr uid_t kFirst = 64740;
    Pupils pupils;
    ASSERT_NO_FATAL_FAILURE(BeginPupils(pc, test, kPupils, kFirst, pupils));
    // Silent from now on; the first answers find out (within the 1 s bound).
    proxy->SetDelayMs(3'600'000);
    AnswerAtOnce(pupils, 1);
    ::usleep(1'500'000);
    const std::string socket = pc.socket();
    std::vector<std::unique_ptr<guardtest::Background>> attack;
    for (int c = 0; c < 2; ++c) {
        attack.push_back(std::make_unique<guardtest::Background>(
            Ids{64791, 64791}, [socket, attackTests](const std::function<bool()>& going) {
                LineClient a(socket);
                a.Ask("hello 2");
                for (int i = 0; i < 100'000 && going() && !a.closed(); ++i) {
                    a.Ask("open " + attackTests[static_cast<std::size_t>(i) % attackTests.size()]);
                    a.Ask("begin Атакин");
                }
            }));
    }
    ::usleep(300'000);  // under way
    std::vector<double> took;
    for (int w = 2; w <= 6; ++w) {
        const std::vector<double> each = AnswerAtOnce(pupils, w);
        took.insert(took.end(), each.begin(), each.end());
        ::usleep(300'000);
    }
    // Another pupil's begin is refused at once, in Russian.
    {
        LineClient late(pc.socket(), Ids{kFirst + kPupils, kFirst + kPupils});
        const auto start = std::chrono::steady_clock::now();
        const std::string refused = Begin(late, test, "Поздняков");
        EXPECT_TRUE(Refused(refused, "Нет связи с базой класса")) << refused;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    attack.clear();
    std::sort(took.begin(), took.end());
    std::printf("a hung database and a flood of begins: median %.0f ms, slowest %.0f ms\n",
                took[took.size() / 2], took.back());
    // Behind each begin's wait for the claim, the median alone is seconds.
    EXPECT_LT(took[took.size() / 2], 500) << "median, ms";
    EXPECT_LT(took.back(), 1500) << "slowest, ms";
    // Gone, the proxy closes the link's connection: the link ends well.
    proxy.reset();
}
