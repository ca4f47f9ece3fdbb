// The lab tried as its admin and teacher would, start to end: the tests' own
// PostgreSQL set up with velumar-lab as the admin's guide says, three booted
// Debian roots with the package joining it, the teacher publishing from the
// editor and watching the journal window, pupils taking the test through
// the installed service; one PC loses its power mid-test and its pupil goes
// on at another, one PC loses its cable and gets it back. The window must
// show every result once, each as it comes.
//
// Each PC is tests/common/boot_run.sh in the PC's network namespace, driven
// step by step through a folder bound into it (classroom_pc_inside.sh). The
// window and the editor run here, offscreen, as the teacher's role; the
// teacher's PC is the server itself, reaching it over its socket.
#include "editorwindow.h"
#include "journalrecord.h"
#include "journalwindow.h"
#include "labdatabase.h"
#include "labnet.h"
#include "labserver.h"
#include "labsource.h"
#include "protocol.h"
#include "publish.h"
#include "serviceprocess.h"
#include "tables.h"

#include "mustrun.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace g = velumar::guard;
using velumar::lab::LabDatabase;

namespace {

const QString kTest = QStringLiteral("Контрольная");
constexpr int kQuestions = 6;
const char kTeacher[] = "uchitel-e2e";

// The wall clock, which the boots share with this side.
double WallNow()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes `text` so that it appears whole or not at all.
bool WriteWhole(const std::string& path, const std::string& text)
{
    {
        std::ofstream out(path + ".tmp");
        out << text;
        if (!out)
            return false;
    }
    return std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

// A shell word.
std::string Quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Lets the windows live for `ms`.
void Pump(int ms)
{
    QTest::qWait(ms);
}

struct Ran {
    int status = -1;
    std::string out, err;
};

// A program of this side to its end (60 s at most), the windows living meanwhile.
Ran Command(const QStringList& argv, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(argv.first(), argv.mid(1));
    Ran ran;
    if (!p.waitForStarted(10'000))
        return ran;
    for (int i = 0; i < 6000 && !p.waitForFinished(0); ++i)
        Pump(10);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        return ran;
    }
    ran.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    ran.out = p.readAllStandardOutput().toStdString();
    ran.err = p.readAllStandardError().toStdString();
    return ran;
}

// A PC of the classroom: a booted root in its network namespace, and the
// folder through which this side hands it steps.
class BootedPc {
public:
    BootedPc(std::string name, std::string ctl) : name_(std::move(name)), ctl_(std::move(ctl)) {}
    ~BootedPc()
    {
        if (pid_ <= 0)
            return;
        // Whatever went wrong: the boot is killed, nothing is left running.
        ::kill(pid_, SIGTERM);
        if (!Reaped(30'000)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    BootedPc(const BootedPc&) = delete;
    BootedPc& operator=(const BootedPc&) = delete;

    const std::string& name() const { return name_; }
    // boot_run's exit status once it has ended, else -1.
    int status() const { return status_; }

    bool Boot(const std::string& root, const std::string& files, const std::string& netns)
    {
        if (::mkdir(ctl_.c_str(), 0700) != 0)
            return false;
        const std::string nspawn =
            "--network-namespace-path=" + netns + " --bind=" + ctl_ + ":/root/ctl";
        const std::string log = ctl_ + ".log";
        pid_ = ::fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            // Stopped with this side, however it ends: boot_run kills the boot.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (out < 0)
                ::_exit(126);
            ::dup2(out, 1);
            ::dup2(out, 2);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::setenv("VELUMAR_BOOT_NSPAWN", nspawn.c_str(), 1);
            const std::string run = VELUMAR_TESTS_DIR "/common/boot_run.sh";
            const std::string script = VELUMAR_TESTS_DIR "/lablink/classroom_pc_inside.sh";
            ::execlp("bash", "bash", run.c_str(), "--files", files.c_str(), root.c_str(),
                     script.c_str(), "480", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return true;
    }
    // What boot_run said so far, or after its end.
    std::string Log() const { return ReadFile(ctl_ + ".log"); }
    bool Running()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        return true;
    }
    // Whether the PC is up, its package installed and the pupils' accounts made.
    bool Booted(int waitMs, std::string* said)
    {
        for (int i = 0; i < waitMs / 10; ++i) {
            const std::string booted = ReadFile(ctl_ + "/booted");
            if (!booted.empty()) {
                *said = booted;
                return booted == "ok\n";
            }
            if (!Running())
                break;
            Pump(10);
        }
        *said = "no boot: " + Log();
        return false;
    }
    // Hands the PC its next step.
    int Step(const std::string& script)
    {
        ++steps_;
        WriteWhole(ctl_ + "/" + std::to_string(steps_) + ".sh", script + "\n");
        return steps_;
    }
    // The step's status and output, once it has run (`waitMs` at most);
    // -1 and why when it has not.
    Ran Await(int step, int waitMs = 60'000)
    {
        const std::string base = ctl_ + "/" + std::to_string(step);
        Ran ran;
        for (int i = 0; i < waitMs / 10; ++i) {
            const std::string rc = ReadFile(base + ".rc");
            if (!rc.empty()) {
                ran.status = std::atoi(rc.c_str());
                ran.out = ReadFile(base + ".out");
                return ran;
            }
            if (!Running()) {
                ran.out = name_ + " ended before step " + std::to_string(step) + ": " + Log();
                return ran;
            }
            Pump(10);
        }
        ran.out = name_ + ": step " + std::to_string(step) + " still runs: " + Log();
        return ran;
    }
    Ran Do(const std::string& script, int waitMs = 60'000) { return Await(Step(script), waitMs); }
    // The power goes: the boot is killed at once. Its status (137 from
    // boot_run), or -1 when it did not end.
    int PowerCut()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGUSR1);
        return Reaped(30'000) ? status_ : -1;
    }
    // The last step done: the PC shuts down. boot_run's status, -1 when it did not end.
    int End(int waitMs = 60'000)
    {
        WriteWhole(ctl_ + "/end", "");
        return Reaped(waitMs) ? status_ : -1;
    }

private:
    bool Reaped(int waitMs)
    {
        for (int i = 0; i < waitMs / 10; ++i) {
            if (!Running())
                return true;
            Pump(10);
        }
        return !Running();
    }

    std::string name_, ctl_;
    pid_t pid_ = -1;
    int status_ = -1;
    int steps_ = 0;
};

// The teacher's table watched as the window lives: when each surname first
// showed, and the most rows of each (and of all) ever shown at once.
class TableWatch {
public:
    explicit TableWatch(QTableView* table) : table_(table)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start(5);
    }
    void Look()
    {
        const QAbstractItemModel* model = table_->model();
        if (!model)
            return;
        const int rows = model->rowCount();
        mostRows = std::max(mostRows, rows);
        std::map<QString, int> shown;
        for (int r = 0; r < rows; ++r)
            ++shown[model->index(r, velumar::journal::kSurname).data().toString()];
        const double now = WallNow();
        for (const auto& [surname, times] : shown) {
            firstSeen.emplace(surname, now);
            mostTimes[surname] = std::max(mostTimes[surname], times);
        }
    }
    bool Shows(const QString& surname) const { return firstSeen.count(surname) > 0; }
    // Waits until the surname shows: when it first did, or 0.
    double Await(const QString& surname, int waitMs)
    {
        for (int i = 0; i < waitMs / 10 && !Shows(surname); ++i)
            Pump(10);
        return Shows(surname) ? firstSeen.at(surname) : 0.0;
    }

    std::map<QString, double> firstSeen;
    std::map<QString, int> mostTimes;
    int mostRows = 0;

private:
    QTableView* table_;
    QTimer timer_;
};

// The replies a step's sittings got, one a line, after the probe's "peer".
std::vector<std::string> Replies(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    for (int i = 0; i < 1000 && std::getline(in, line); ++i)
        if (line.rfind("peer ", 0) != 0 && line.rfind("from ", 0) != 0)
            lines.push_back(line);
    return lines;
}

std::optional<g::Reply> Parse(const std::string& line)
{
    const auto parsed = g::ReadReply(line);
    if (const auto* r = std::get_if<g::Reply>(&parsed))
        return *r;
    return std::nullopt;
}

// The question the pupil has on screen after `line`, 0 when none.
int OnScreen(const std::string& line)
{
    const auto r = Parse(line);
    if (!r)
        return 0;
    if (const auto* q = std::get_if<g::QuestionReply>(&*r))
        return q->question.position;
    if (const auto* a = std::get_if<g::AnsweredReply>(&*r))
        return a->ending == g::Ending::Running ? a->next.position : 0;
    return 0;
}

// The pupil's right answers so far after `line`, -1 when it does not say
// (a begin says it only when it goes on with a test).
int RightSoFar(const std::string& line)
{
    const auto r = Parse(line);
    if (!r)
        return -1;
    if (const auto* a = std::get_if<g::AnsweredReply>(&*r))
        return a->rightCount;
    if (const auto* q = std::get_if<g::QuestionReply>(&*r))
        return q->notice ? q->notice->right : -1;
    return -1;
}

// The clock the test window shows (seconds since the begin), -1 when not a status.
int Clock(const std::string& line)
{
    const auto r = Parse(line);
    const auto* s = r ? std::get_if<g::StatusReply>(&*r) : nullptr;
    return s ? s->minutes * 60 + s->seconds : -1;
}

bool Finished(const std::string& line)
{
    const auto r = Parse(line);
    const auto* a = r ? std::get_if<g::AnsweredReply>(&*r) : nullptr;
    return a && a->ending == g::Ending::AllAnswered;
}

// The right answers of a test that ended with `line`, -1 when it did not.
int RightAtEnd(const std::string& line)
{
    return Finished(line) ? RightSoFar(line) : -1;
}

// When a sitting began and when its last reply came ("from T0 at T1").
std::pair<double, double> Times(const std::string& out)
{
    const std::size_t at = out.rfind("from ");
    double from = 0, to = 0;
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at, "from %lf at %lf", &from, &to);
    return {from, to};
}

// One sitting at a PC: the pupil's program connects, opens the test, begins
// (or goes on with) it, gives `answers` answers (the first shown each time),
// and asks the clock when `tick`.
std::string Sitting(const std::string& login, const QString& surname, int answers,
                    bool tick = false)
{
    std::string s = "t0=$(now)\nprobe " + login + " 'hello 2' " +
                    Quoted("open " + kTest.toStdString()) + " " +
                    Quoted("begin " + surname.toStdString());
    for (int i = 0; i < answers; ++i)
        s += " 'answer 0'";
    if (tick)
        s += " tick";
    return s + "\necho \"from $t0 at $(now)\"";
}

struct Pupil {
    std::string login;
    QString surname;
};

class Classroom : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (!HasFailure())
            return;
        for (auto& pc : pcs) {
            if (!pc->Running())
                continue;
            const Ran logs = pc->Do("logs; ls -la $dir $dir/.velumar-lab/outbox", 20'000);
            std::fprintf(stderr, "--- %s:\n%s\n", pc->name().c_str(), logs.out.c_str());
        }
    }

    // The boots' files and control folders: gone after the boots are.
    struct Scratch {
        std::string path;
        Scratch()
        {
            char name[] = "/tmp/velumar-e2e-XXXXXX";
            if (::mkdtemp(name))
                path = name;
        }
        ~Scratch()
        {
            if (!path.empty() && std::system(("rm -rf " + Quoted(path)).c_str()) != 0)
                std::fprintf(stderr, "%s is left behind\n", path.c_str());
        }
    } scratch;
    std::vector<std::unique_ptr<BootedPc>> pcs;
};

TEST_F(Classroom, ThreePcsJoinAPupilMovesAfterAPowerCutACableComesBackAndTheTeacherSeesAll)
{
    QElapsedTimer whole;
    whole.start();
    if (::geteuid() != 0) {
        VELUMAR_MUST_RUN_OR_SKIP("needs root: network namespaces and booted roots");
    }
    const labnet::BootRoot made = labnet::PackageRoot(VELUMAR_TESTS_DIR, VELUMAR_TEST_DEB);
    if (made.skip) {
        VELUMAR_MUST_RUN_OR_SKIP(made.problem);
    }
    ASSERT_EQ(made.problem, "");
    const std::string& root = made.path;
    const QProcessEnvironment host = QProcessEnvironment::systemEnvironment();

    // --- The server, as the admin's guide sets it up.
    labnet::Network net(3, "e2e");
    ASSERT_TRUE(net.ok()) << net.problem();
    labtest::LabServer server(net.DatabaseServer());
    ASSERT_EQ(server.problem(), "");
    // What "sudo -u postgres" gives on the server: its superuser over its socket.
    QProcessEnvironment admin = host;
    admin.insert(QStringLiteral("PGHOST"), QString::fromStdString(server.folder() + "/socket"));
    admin.insert(QStringLiteral("PGPORT"), QString::number(server.port()));
    admin.insert(QStringLiteral("PGUSER"), QStringLiteral("postgres"));
    const auto lab = [&](const QStringList& args, const QProcessEnvironment& env) {
        return Command(QStringList{QStringLiteral(VELUMAR_LAB_TOOL)} + args, env);
    };
    const Ran init = lab({QStringLiteral("init")}, admin);
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_NE(init.out.find("База создана."), std::string::npos) << init.out;
    const std::string db = labnet::Network::DatabaseAddress();
    std::vector<std::string> joins;
    for (int i = 1; i <= 3; ++i) {
        const Ran added = lab({QStringLiteral("add-computer"), QStringLiteral("e2e-pc%1").arg(i),
                               QStringLiteral("--server"),
                               QString::fromStdString(db + ":" + std::to_string(server.port()))},
                              admin);
        ASSERT_EQ(added.status, 0) << added.err;
        // The command it says to type on the PC, with where the certificate was put.
        const std::string says = "velumar-lab join --ca СЕРТИФИКАТ_СЕРВЕРА ";
        const std::size_t at = added.out.find(says);
        ASSERT_NE(at, std::string::npos) << added.out;
        const std::size_t key = at + says.size();
        joins.push_back("velumar-lab join --ca /root/server.crt " +
                        Quoted(added.out.substr(key, added.out.find('\n', key) - key)));
    }
    const Ran teacher = lab({QStringLiteral("add-teacher"), QString::fromLatin1(kTeacher)}, admin);
    ASSERT_EQ(teacher.status, 0) << teacher.err;
    // The teacher works on the server's own PC: by the socket, no password.
    const QString teacherDb = QStringLiteral("host=%1 port=%2 dbname=velumar user=%3")
                                  .arg(QString::fromStdString(server.folder() + "/socket"))
                                  .arg(server.port())
                                  .arg(QString::fromLatin1(kTeacher));
    QProcessEnvironment teaching = host;
    teaching.insert(QStringLiteral("VELUMAR_LAB_DB"), teacherDb);
    qputenv("VELUMAR_LAB_DB", teacherDb.toUtf8());

    // --- The teacher's journal window over the lab, open the whole lesson.
    velumar::journal::JournalWindow window;
    window.OpenSource(
        std::make_unique<velumar::journal::LabSource>(qEnvironmentVariable("VELUMAR_LAB_DB")));
    window.show();
    auto* table = window.findChild<QTableView*>(QStringLiteral("results"));
    ASSERT_TRUE(table);
    TableWatch watch(table);
    Pump(100);
    ASSERT_EQ(table->model()->rowCount(), 0);

    // --- Three PCs booted at once, the same pupils' accounts on each.
    ASSERT_FALSE(scratch.path.empty());
    const std::string base = scratch.path;
    const std::vector<Pupil> pupils = {{"e2e-uchenik1", QStringLiteral("Иванова")},
                                       {"e2e-uchenik2", QStringLiteral("Петров")},
                                       {"e2e-uchenik3", QStringLiteral("Сидорова")},
                                       {"e2e-uchenik4", QStringLiteral("Орлов")}};
    const std::string files = base + "/files";
    ASSERT_EQ(labnet::Run({"mkdir", "-p", files + "/root", files + "/usr/local/bin"}), 0);
    ASSERT_EQ(labnet::Run({"cp", VELUMAR_TEST_DEB, files + "/root/velumar.deb"}), 0);
    ASSERT_EQ(labnet::Run({"cp", server.certificate(), files + "/root/server.crt"}), 0);
    ASSERT_EQ(labnet::Run({"install", "-m", "0755", VELUMAR_GUARD_PROBE,
                           files + "/usr/local/bin/guard-probe"}),
              0);
    {
        std::ofstream accounts(files + "/root/accounts");
        for (const Pupil& p : pupils)
            accounts << p.login << "\n";
    }
    for (int i = 0; i < 3; ++i) {
        pcs.push_back(std::make_unique<BootedPc>("e2e-pc" + std::to_string(i + 1),
                                                 base + "/pc" + std::to_string(i + 1)));
        ASSERT_TRUE(pcs.back()->Boot(root, files, net.pcNetns(i)));
    }
    const double bootsFrom = WallNow();
    for (auto& pc : pcs) {
        std::string said;
        const bool booted = pc->Booted(240'000, &said);
        if (!booted && pc->status() == 125) {
            VELUMAR_MUST_RUN_OR_SKIP("no boot here: " << said);
        }
        ASSERT_TRUE(booted) << pc->name() << ": " << said;
    }
    const double booted = WallNow() - bootsFrom;
    BootedPc& pc1 = *pcs[0];
    BootedPc& pc2 = *pcs[1];
    BootedPc& pc3 = *pcs[2];

    // --- Each PC joins with the command add-computer gave for it.
    {
        std::vector<int> steps;
        for (int i = 0; i < 3; ++i)
            steps.push_back(pcs[i]->Step(joins[static_cast<std::size_t>(i)] +
                                         " && waitfor 20 systemctl is-active --quiet "
                                         "velumar-lab-link.service"));
        for (int i = 0; i < 3; ++i) {
            const Ran joined = pcs[i]->Await(steps[static_cast<std::size_t>(i)]);
            ASSERT_EQ(joined.status, 0) << pcs[i]->name() << ": " << joined.out;
            EXPECT_NE(joined.out.find("подключён к лаборатории"), std::string::npos) << joined.out;
        }
    }

    // --- The teacher publishes the test from the editor; every PC gets it.
    QTemporaryDir desk;
    const QString path = desk.filePath(kTest);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(guardtest::SampleTest(kQuestions)));
    }
    double arrived = 0;
    {
        editor::EditorWindow editor(desk.path(), desk.path());
        ASSERT_TRUE(editor.OpenFile(path));
        editor.SetPublisher([](const QString& name, const QByteArray& bytes) {
            return editor::PublishInLab(editor::LabConninfo(), name, bytes);
        });
        editor.show();
        auto* publish = editor.findChild<QAction*>(QStringLiteral("publish"));
        ASSERT_TRUE(publish);
        EXPECT_EQ(publish->text().remove(u'&'), QStringLiteral("Опубликовать в классе…"));
        const double published = WallNow();
        publish->trigger();
        std::vector<int> steps;
        const std::string listed = "waitfor 20 test -f \"$dir/" + kTest.toStdString() + "\"" +
                                   " || { echo not here; exit 1; }\necho \"arrived $(now)\"\nprobe "
                                   "e2e-uchenik1 'hello 2' list";
        for (auto& pc : pcs)
            steps.push_back(pc->Step(listed));
        for (std::size_t i = 0; i < pcs.size(); ++i) {
            const Ran got = pcs[i]->Await(steps[i]);
            ASSERT_EQ(got.status, 0) << pcs[i]->name() << ": " << got.out;
            const std::size_t list = got.out.find("\ntests ");
            EXPECT_NE(got.out.find(" " + kTest.toStdString(), list), std::string::npos) << got.out;
            const std::size_t at = got.out.find("arrived ");
            if (at != std::string::npos)
                arrived = std::max(arrived, std::atof(got.out.c_str() + at + 8) - published);
        }
    }

    // --- Three pupils begin, one at each PC, and answer part way.
    const Pupil& moving = pupils[0];   // at PC1, whose power goes
    const Pupil& staying = pupils[1];  // at PC2 throughout
    const Pupil& cabled = pupils[2];   // at PC3, whose cable goes
    const int s1 = pc1.Step(Sitting(moving.login, moving.surname, 3, true));
    const int s2 = pc2.Step(Sitting(staying.login, staying.surname, 2));
    const int s3 = pc3.Step(Sitting(cabled.login, cabled.surname, 2));
    const Ran begun1 = pc1.Await(s1), begun2 = pc2.Await(s2), begun3 = pc3.Await(s3);
    for (const Ran* r : {&begun1, &begun2, &begun3})
        ASSERT_EQ(r->status, 0) << r->out;
    const std::vector<std::string> on1 = Replies(begun1.out);
    ASSERT_GE(on1.size(), 7u) << begun1.out;
    ASSERT_EQ(OnScreen(on1[2]), 1) << begun1.out;
    const std::string before = on1[on1.size() - 2];
    ASSERT_EQ(OnScreen(before), 4) << begun1.out;
    const int rightBefore = RightSoFar(before);
    const auto [begunAt, leftAt] = Times(begun1.out);
    ASSERT_EQ(OnScreen(Replies(begun2.out).back()), 3) << begun2.out;
    ASSERT_EQ(OnScreen(Replies(begun3.out).back()), 3) << begun3.out;

    // --- PC1's power goes while its pupil sits at question 4.
    ASSERT_EQ(pc1.PowerCut(), 137) << pc1.Log();
    EXPECT_EQ(pc1.Log().find("\nOK"), std::string::npos);
    // The pupil walks over to PC2: long enough that a clock stopped while
    // PC1 lay dead would show.
    Pump(4000);
    // What the admin sees meanwhile: the test still on the PC that went dark.
    {
        const Ran status = lab({QStringLiteral("status")}, teaching);
        ASSERT_EQ(status.status, 0) << status.err;
        const std::size_t row = status.out.find("  e2e-pc1  " + moving.login + "  ");
        EXPECT_NE(row, std::string::npos) << status.out;
    }
    // At PC2 the pupil is refused while the lab has the test on PC1 (the
    // words are the lab's rule's, not this test's).
    {
        const Ran refused = pc2.Do(Sitting(moving.login, moving.surname, 0));
        ASSERT_EQ(refused.status, 0) << refused.out;
        const std::vector<std::string> r = Replies(refused.out);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.back().rfind("error ", 0), 0u) << refused.out;
    }
    // The teacher frees it; the pupil goes on at PC2 at the same question,
    // with the answers given at PC1 and the clock of the begin there.
    const Ran released =
        lab({QStringLiteral("release"), QString::fromStdString(moving.login), kTest}, teaching);
    ASSERT_EQ(released.status, 0) << released.err;
    EXPECT_NE(released.out.find("e2e-pc1"), std::string::npos) << released.out;
    const Ran resumed = pc2.Do(Sitting(moving.login, moving.surname, 0, true));
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    {
        const std::vector<std::string> r = Replies(resumed.out);
        ASSERT_GE(r.size(), 4u) << resumed.out;
        EXPECT_EQ(OnScreen(r[2]), 4) << resumed.out;
        EXPECT_EQ(RightSoFar(r[2]), rightBefore) << resumed.out;
        const auto [from, at] = Times(resumed.out);
        const int clock = Clock(r[3]);
        EXPECT_GE(clock, static_cast<int>(from - leftAt) - 1) << "the time PC1 lay dead counts";
        EXPECT_LE(clock, static_cast<int>(at - begunAt) + 1) << resumed.out;
    }
    const Ran finished1 = pc2.Do(Sitting(moving.login, moving.surname, kQuestions - 3));
    ASSERT_EQ(finished1.status, 0) << finished1.out;
    ASSERT_TRUE(Finished(Replies(finished1.out).back())) << finished1.out;
    const double lastAnswer1 = Times(finished1.out).second;
    const double shown1 = watch.Await(moving.surname, 30'000);
    ASSERT_GT(shown1, 0) << "the moved pupil's result never showed";

    // --- PC3's cable goes; its pupil goes on answering and finishes without it.
    ASSERT_TRUE(net.Cut(2));
    const double cutAt = WallNow();
    const Ran offline = pc3.Do(Sitting(cabled.login, cabled.surname, 2));
    ASSERT_EQ(offline.status, 0) << offline.out;
    EXPECT_EQ(OnScreen(Replies(offline.out).back()), 5) << offline.out;
    const Ran finished3 =
        pc3.Do(Sitting(cabled.login, cabled.surname, kQuestions - 4) +
               "\nwaitfor 10 test \"$(outboxed)\" -gt 0; echo \"outbox $(outboxed)\"");
    ASSERT_EQ(finished3.status, 0) << finished3.out;
    const std::vector<std::string> r3 = Replies(finished3.out);
    ASSERT_GE(r3.size(), 2u) << finished3.out;
    EXPECT_TRUE(Finished(r3[r3.size() - 2])) << finished3.out;
    EXPECT_EQ(r3.back().rfind("outbox ", 0), 0u);
    EXPECT_NE(r3.back(), "outbox 0") << "the record did not wait for the cable";
    const double lastAnswer3 = Times(finished3.out).second;
    // Meanwhile the lab goes on: PC2's pupil finishes and shows.
    const Ran finished2 = pc2.Do(Sitting(staying.login, staying.surname, kQuestions - 2));
    ASSERT_EQ(finished2.status, 0) << finished2.out;
    ASSERT_TRUE(Finished(Replies(finished2.out).back())) << finished2.out;
    const double lastAnswer2 = Times(finished2.out).second;
    const double shown2 = watch.Await(staying.surname, 30'000);
    ASSERT_GT(shown2, 0) << "PC2's pupil's result never showed";
    // Out two seconds past the last answer, and long enough that the link
    // sees the cut (it notices in about three), so that status shows it.
    const double outUntil = std::max(lastAnswer3 + 2, cutAt + 6);
    Pump(std::max(0, static_cast<int>((outUntil - WallNow()) * 1000)));
    EXPECT_FALSE(watch.Shows(cabled.surname)) << "a result came over a cut cable";
    const double cutFor = WallNow() - cutAt;
    // Answers without the lab wait for it a moment at most, not for the cable.
    const double offlineFor = Times(offline.out).second - Times(offline.out).first;
    const double offlineEnd = Times(finished3.out).second - Times(finished3.out).first;
    EXPECT_LT(offlineFor, 8.0);
    EXPECT_LT(offlineEnd, 8.0);

    // --- The cable back: the waiting result arrives, once.
    ASSERT_TRUE(net.Restore(2));
    const double restoredAt = WallNow();
    const double shown3 = watch.Await(cabled.surname, 60'000);
    ASSERT_GT(shown3, 0) << "the result that waited for the cable never showed";
    const Ran emptied =
        pc3.Do("waitfor 20 test \"$(outboxed)\" -eq 0; echo \"outbox $(outboxed)\"");
    EXPECT_NE(emptied.out.find("outbox 0"), std::string::npos) << emptied.out;

    // --- The fourth result: a pupil at PC3 once its cable is back, who
    // begins as soon as the lab lets a begin through again.
    const Ran fourth = pc3.Do("for try in $(seq 30); do\n  probe " + pupils[3].login +
                              " 'hello 2' " + Quoted("open " + kTest.toStdString()) + " " +
                              Quoted("begin " + pupils[3].surname.toStdString()) +
                              " | grep -q '^question' && break\n  sleep 1\ndone\n" +
                              Sitting(pupils[3].login, pupils[3].surname, kQuestions));
    ASSERT_EQ(fourth.status, 0) << fourth.out;
    ASSERT_TRUE(Finished(Replies(fourth.out).back())) << fourth.out;
    const double lastAnswer4 = Times(fourth.out).second;
    const double shown4 = watch.Await(pupils[3].surname, 30'000);
    ASSERT_GT(shown4, 0) << "the fourth result never showed";

    std::map<QString, int> rightAtEnd = {
        {moving.surname, RightAtEnd(Replies(finished1.out).back())},
        {staying.surname, RightAtEnd(Replies(finished2.out).back())},
        {cabled.surname, RightAtEnd(r3[r3.size() - 2])},
        {pupils[3].surname, RightAtEnd(Replies(fourth.out).back())}};
    EXPECT_GE(rightAtEnd[moving.surname], rightBefore);

    // --- Four results, each once, the lab's as well as the window's: a
    // record sent again would show within a few seconds.
    Pump(3000);
    watch.Look();
    EXPECT_EQ(table->model()->rowCount(), 4);
    EXPECT_EQ(watch.mostRows, 4);
    for (const Pupil& p : pupils)
        EXPECT_EQ(watch.mostTimes[p.surname], 1) << p.surname.toStdString();
    // Each at the PC where it ended, as the lab knows it.
    std::map<QString, QString> shownAt;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        shownAt[table->model()->index(row, velumar::journal::kSurname).data().toString()] =
            table->model()->index(row, velumar::journal::kComputer).data().toString();
    const std::map<QString, QString> endedAt = {{moving.surname, QStringLiteral("e2e-pc2")},
                                                {staying.surname, QStringLiteral("e2e-pc2")},
                                                {cabled.surname, QStringLiteral("e2e-pc3")},
                                                {pupils[3].surname, QStringLiteral("e2e-pc3")}};
    EXPECT_EQ(shownAt, endedAt);
    auto journal = LabDatabase::Open(QString::fromStdString(server.adminConninfo()));
    ASSERT_TRUE(journal.ok());
    const auto rows = journal.value->JournalAfter(0);
    ASSERT_TRUE(rows.ok());
    std::map<QString, std::pair<QString, int>> records;  // surname: the PC, how many
    for (const auto& row : rows.value) {
        const auto parsed =
            velumar::journal::ParseJournal(velumar::journal::JournalHeader() + row.line);
        for (const auto& record : parsed.records) {
            EXPECT_EQ(record.testName, kTest);
            EXPECT_EQ(record.asked, kQuestions) << record.surname.toStdString();
            // What the pupil was told at the end is what the teacher reads.
            EXPECT_EQ(record.right, rightAtEnd[record.surname]) << record.surname.toStdString();
            auto& r = records[record.surname];
            r.first = row.computer;
            ++r.second;
        }
    }
    std::map<QString, std::pair<QString, int>> once;
    for (const auto& [surname, computer] : endedAt)
        once[surname] = {computer, 1};
    EXPECT_EQ(records, once);
    // What the admin sees: the three PCs, no test left running.
    const Ran status = lab({QStringLiteral("status")}, teaching);
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("Компьютеры лаборатории: 3"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("Идут тесты: 0"), std::string::npos) << status.out;
    // The cable's outage, told by PC3 once back, with the test that went on
    // without the lab; PC2 never lost it.
    const std::size_t outage = status.out.find("\n  e2e-pc3  с ");
    ASSERT_NE(outage, std::string::npos) << status.out;
    EXPECT_NE(status.out.substr(outage, status.out.find('\n', outage + 1) - outage)
                  .find("тестов шло без связи: 1"),
              std::string::npos)
        << status.out;
    EXPECT_EQ(status.out.find("\n  e2e-pc2  с "), std::string::npos) << status.out;

    // --- The lesson over: the two PCs still on shut down well.
    for (BootedPc* pc : {&pc2, &pc3}) {
        EXPECT_EQ(pc->End(), 0) << pc->Log();
        EXPECT_NE(pc->Log().find("OK after"), std::string::npos) << pc->Log();
    }

    // Last answer to the teacher's window, as measured here.
    std::printf(
        "classroom: boots %.1f s, published to every list %.1f s, cable out %.1f s "
        "(two sittings of two answers without it: %.2f s, %.2f s)\n",
        booted, arrived, cutFor, offlineFor, offlineEnd);
    std::printf(
        "classroom: last answer to the window: moved pupil %.2f s, PC2's %.2f s, "
        "fourth %.2f s; the cut-off one %.2f s after the cable was back (%.1f s after "
        "its last answer)\n",
        shown1 - lastAnswer1, shown2 - lastAnswer2, shown4 - lastAnswer4, shown3 - restoredAt,
        shown3 - lastAnswer3);
    std::printf("classroom: the whole road %.1f s\n", static_cast<double>(whole.elapsed()) / 1000);
    // Bounds for a loaded machine; the goal (a second) is the benchmark's.
    EXPECT_LT(shown1 - lastAnswer1, 5.0);
    EXPECT_LT(shown2 - lastAnswer2, 5.0);
    EXPECT_LT(shown4 - lastAnswer4, 5.0);
    EXPECT_LT(shown3 - restoredAt, 30.0);
}

}  // namespace
