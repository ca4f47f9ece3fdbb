// The guarded class folder as the package sets it up, with a throwaway
// pupil account: numeric ids only, nothing added to /etc/group. Needs root
// (to give files away and to take the pupil's ids); skipped otherwise, and
// failed where CI is set.
#include "guardmode.h"
#include "helperprocess.h"
#include "mustrun.h"
#include "protocol.h"
#include "savedtest.h"
#include "textcodec.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using guardtest::HelperProcess;
using guardtest::Ids;

namespace {

constexpr gid_t kClassGroup = 64123;
constexpr Ids kPupil{64124, 64124};
constexpr Ids kOtherPupil{64125, 64125};
constexpr Ids kTeacher{64126, 64126, kClassGroup};

// The answer request for the question a "question" or "answered" reply puts
// on screen; right or wrong as asked. Empty when the reply has none.
std::string AnswerTo(const std::string& reply, bool right)
{
    const auto parsed = velumar::guard::ReadReply(reply);
    const auto* r = std::get_if<velumar::guard::Reply>(&parsed);
    if (!r)
        return std::string();
    std::string text;
    if (const auto* q = std::get_if<velumar::guard::QuestionReply>(r))
        text = q->question.text;
    else if (const auto* a = std::get_if<velumar::guard::AnsweredReply>(r))
        text = a->next.text;
    const int key = guardtest::SampleKey(text);
    if (key == 0)
        return std::string();
    return "answer " + std::to_string(right ? key - 1 : key % 4);
}

std::string Cp1251(const char* text)
{
    QByteArray bytes;
    velumar::EncodeWindows1251(QString::fromUtf8(text), &bytes);
    return bytes.toStdString();
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every folder above `path` must let a stranger pass, or the pupil account
// cannot reach the helper's copy nor the helper the class folder.
bool PassableByAnybody(std::string path)
{
    for (int i = 0; i < 64 && path.size() > 1; ++i) {
        path = path.substr(0, path.rfind('/'));
        if (path.empty())
            path = "/";
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

class GuardedFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            VELUMAR_MUST_RUN_OR_SKIP(
                "needs root: the class folder is given to a group and the "
                "helper is run as a throwaway pupil account");
        folder_ = VELUMAR_GUARD_TEST_FOLDER;
        if (!PassableByAnybody(folder_))
            VELUMAR_MUST_RUN_OR_SKIP("a folder above " << folder_
                                                       << " is closed to other accounts");
        bin_ = folder_ + "-bin";
        Shell("rm -rf '" + folder_ + "' '" + bin_ + "'");

        ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder_.c_str(), 0, kClassGroup), 0);
        ASSERT_EQ(::chmod(folder_.c_str(), 02770), 0);
        Give("Физика", guardtest::SampleTest(30), 0640);
        Give("Itog.mp3", kOldLog, 0660);

        ASSERT_EQ(::mkdir(bin_.c_str(), 0755), 0);
        program_ = bin_ + "/velumar-guard";
        guardtest::WriteFile(program_, ReadAll(VELUMAR_GUARD_TEST_PROGRAM), 0755);
        ASSERT_EQ(::chown(program_.c_str(), 0, kClassGroup), 0);
        ASSERT_EQ(::chmod(program_.c_str(), 02755), 0);
    }
    void TearDown() override
    {
        if (!folder_.empty())
            Shell("rm -rf '" + folder_ + "' '" + bin_ + "'");
    }

    static void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0); }
    void Give(const std::string& name, const std::string& bytes, unsigned mode)
    {
        const std::string path = In(name);
        guardtest::WriteFile(path, bytes, mode);
        ASSERT_EQ(::chown(path.c_str(), 0, kClassGroup), 0);
    }
    std::string In(const std::string& name) const { return folder_ + "/" + name; }

    static constexpr const char* kOldLog = "Сидоров Оценка 4 Время 12 минут 5 секунд\r\n";
    std::string folder_;
    std::string bin_;
    std::string program_;
};

TEST_F(GuardedFolder, ThePupilCannotReachTestsOrLog)
{
    const std::string test = In("Физика");
    const std::string log = In("Itog.mp3");
    // Each attempt that succeeds sets its bit; the pupil must get none.
    const int got = guardtest::RunAs(kPupil, [&] {
        int bits = 0;
        const auto tried = [&](int bit, bool ok) { bits |= ok ? bit : 0; };
        tried(1, ::open(test.c_str(), O_RDONLY) >= 0);
        tried(2, ::opendir(folder_.c_str()) != nullptr);
        tried(4, ::open(log.c_str(), O_WRONLY | O_APPEND) >= 0);
        tried(8, ::open(log.c_str(), O_RDONLY) >= 0);  // a read lock needs an open file
        tried(16, ::truncate(log.c_str(), 0) == 0);
        tried(32, ::rename(log.c_str(), (log + ".old").c_str()) == 0);
        tried(64, ::unlink(log.c_str()) == 0);
        tried(128, ::open((folder_ + "/Новый").c_str(), O_WRONLY | O_CREAT, 0666) >= 0);
        return bits;
    });
    EXPECT_EQ(got, 0);
    EXPECT_EQ(ReadAll(log), kOldLog);
}

TEST_F(GuardedFolder, TheHelperServesThePupilWithTheGroupLowered)
{
    HelperProcess helper(program_, {}, kPupil);
    ASSERT_EQ(helper.Ask("hello 1"), "hello 1");
    // Real, effective, saved, file-system group: the class group only saved.
    EXPECT_EQ(guardtest::ProcStatus(helper.pid(), "Gid:"), "\t64124\t64124\t64123\t64124");
    EXPECT_EQ(guardtest::ProcStatus(helper.pid(), "Uid:"), "\t64124\t64124\t64124\t64124");
    EXPECT_EQ(helper.Ask("list"), "tests Физика");
    EXPECT_EQ(helper.Ask("open Физика").rfind("opened 30 ", 0), 0u);
    EXPECT_EQ(guardtest::ProcStatus(helper.pid(), "Gid:"), "\t64124\t64124\t64123\t64124");
    EXPECT_EQ(helper.Ask("quit"), "bye");
    EXPECT_EQ(helper.Finish(), 0);
}

TEST_F(GuardedFolder, ThePupilCannotPointTheHelperElsewhere)
{
    char other[] = "/tmp/velumar-pupil-XXXXXX";
    ASSERT_NE(::mkdtemp(other), nullptr);
    ASSERT_EQ(::chmod(other, 0755), 0);
    HelperProcess helper(program_, {"--folder", other}, kPupil);
    const std::string first = helper.ReadReplyLine();
    EXPECT_EQ(first.rfind("error internal --folder", 0), 0u) << first;
    EXPECT_EQ(helper.Finish(), 64);
    ::rmdir(other);
}

TEST_F(GuardedFolder, TheHelperFollowsNoLinkInTheFolder)
{
    // Only the group can write here; whoever plants a link, the helper
    // neither lists nor opens it.
    ASSERT_EQ(::symlink("/etc/shadow", In("Пароли").c_str()), 0);
    ASSERT_EQ(::symlink("Физика", In("Копия").c_str()), 0);
    ASSERT_EQ(::mkfifo(In("Канал").c_str(), 0660), 0);
    ASSERT_EQ(::chown(In("Канал").c_str(), 0, kClassGroup), 0);
    HelperProcess helper(program_, {}, kPupil);
    ASSERT_EQ(helper.Ask("hello 1"), "hello 1");
    EXPECT_EQ(helper.Ask("list"), "tests Физика");
    for (const char* name : {"Пароли", "Копия", "Канал", "../../etc/shadow", "/etc/shadow"})
        EXPECT_EQ(helper.Ask(std::string("open ") + name).rfind("error name", 0), 0u) << name;
    EXPECT_EQ(helper.Finish(), 0);
}

}  // namespace

namespace {

// A whole test through the helper as `who`: `right` of the 30 answered right.
// Every reply is checked for a right-answer line on the way.
std::string TakeTest(const std::string& program, Ids who, const std::string& surname, int right)
{
    HelperProcess helper(program, {}, who);
    EXPECT_EQ(helper.Ask("hello 1"), "hello 1");
    EXPECT_EQ(helper.Ask("open Физика"), "opened 30 4");
    std::string reply = helper.Ask("begin " + surname);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(reply.find("ключ"), std::string::npos) << reply;
        const std::string answer = AnswerTo(reply, i < right);
        EXPECT_FALSE(answer.empty()) << reply;
        reply = helper.Ask(answer);
    }
    EXPECT_EQ(reply.rfind("answered", 0), 0u) << reply;
    const std::string result = helper.Ask("result");
    EXPECT_EQ(helper.Ask("quit"), "bye");
    EXPECT_EQ(helper.Finish(), 0);
    return result;
}

TEST_F(GuardedFolder, EachPupilsTestIsLoggedAndTheLogStaysClosed)
{
    const std::string first = TakeTest(program_, kPupil, "Петров", 30);
    EXPECT_EQ(first.rfind("result answered 30 30 30 5 5 ", 0), 0u) << first;
    EXPECT_NE(first.find(" ok 0 "), std::string::npos) << first;
    const std::string second = TakeTest(program_, kOtherPupil, "Иванова", 14);
    EXPECT_EQ(second.rfind("result answered 30 30 14 2 2 ", 0), 0u) << second;

    const std::string log = ReadAll(In("Itog.mp3"));
    ASSERT_EQ(log.rfind(kOldLog, 0), 0u);
    const std::string added = log.substr(std::string(kOldLog).size());
    const std::string line1 = Cp1251("Петров Оценка 5 Время 0 минут ");
    const std::string line2 = Cp1251("Иванова Оценка 2 Время 0 минут ");
    EXPECT_EQ(added.rfind(line1, 0), 0u);
    const std::size_t next = added.find("\r\n") + 2;
    EXPECT_EQ(added.compare(next, line2.size(), line2), 0);
    EXPECT_EQ(added.size() - added.rfind(Cp1251(" секунд\r\n")), Cp1251(" секунд\r\n").size());

    struct stat st {};
    ASSERT_EQ(::stat(In("Itog.mp3").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, kClassGroup);
    const std::string logPath = In("Itog.mp3");
    EXPECT_EQ(guardtest::RunAs(kPupil, [&] { return ::open(logPath.c_str(), O_RDONLY) >= 0; }), 0);
}

TEST_F(GuardedFolder, ThePupilGetsNoKeyAndNoUnearnedScore)
{
    {
        HelperProcess helper(program_, {}, kPupil);
        ASSERT_EQ(helper.Ask("hello 1"), "hello 1");
        EXPECT_EQ(helper.Ask("result").rfind("error order", 0), 0u);
        ASSERT_EQ(helper.Ask("open Физика"), "opened 30 4");
        EXPECT_EQ(helper.Ask("relog").rfind("error order", 0), 0u);
        std::string reply = helper.Ask("begin Петров");
        // Four hints, each naming the question on screen; a fifth is refused.
        for (int i = 0; i < 4; ++i) {
            const std::string hint = helper.Ask("hint");
            EXPECT_EQ(hint.rfind("hint " + std::to_string(3 - i) + " ", 0), 0u) << hint;
            EXPECT_NE(hint.find("ключ"), std::string::npos) << hint;
            reply = helper.Ask(AnswerTo(reply, true));
            EXPECT_EQ(reply.find("ключ"), std::string::npos) << reply;
        }
        EXPECT_EQ(helper.Ask("hint").rfind("error order", 0), 0u);
        // Leaving in the middle logs nothing.
        EXPECT_EQ(helper.Ask("quit"), "bye");
        EXPECT_EQ(helper.Finish(), 0);
    }
    EXPECT_EQ(ReadAll(In("Itog.mp3")), kOldLog);
    {
        // Coming back gives neither the hints back nor a new order; an
        // answer that is no answer ends the helper, and nothing counts.
        HelperProcess helper(program_, {}, kPupil);
        ASSERT_EQ(helper.Ask("hello 1"), "hello 1");
        ASSERT_EQ(helper.Ask("open Физика"), "opened 30 4");
        const std::string again = helper.Ask("begin Петров");
        EXPECT_EQ(again.rfind("question 5 30 ", 0), 0u) << again;
        EXPECT_EQ(helper.Ask("hint").rfind("error order", 0), 0u);
        EXPECT_EQ(helper.Ask("answer 4").rfind("error protocol", 0), 0u);
        EXPECT_EQ(helper.Finish(), 2);
    }
    EXPECT_EQ(ReadAll(In("Itog.mp3")), kOldLog);
    const std::string wrong = TakeTest(program_, kPupil, "Кузнецов", 0);
    EXPECT_EQ(wrong.rfind("result answered 30 30 0 2 2 ", 0), 0u) << wrong;
}

TEST_F(GuardedFolder, TheHelperWritesThroughNoLink)
{
    const std::string outside = bin_ + "/чужой";
    struct Plant {
        const char* what;
        std::function<int(const std::string& log)> make;
    };
    const Plant plants[] = {
        {"symbolic link",
         [&](const std::string& log) { return ::symlink(outside.c_str(), log.c_str()); }},
        {"hard link", [&](const std::string& log) { return ::link(outside.c_str(), log.c_str()); }},
        {"pipe", [&](const std::string& log) { return ::mkfifo(log.c_str(), 0666); }},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.what);
        guardtest::WriteFile(outside, "не трогать\n", 0666);
        ::unlink(In("Itog.mp3").c_str());
        ASSERT_EQ(p.make(In("Itog.mp3")), 0);
        const std::string result = TakeTest(program_, kPupil, "Петров", 30);
        EXPECT_EQ(result.rfind("result answered 30 30 30 5 5 ", 0), 0u) << result;
        EXPECT_EQ(result.find(" ok 0 "), std::string::npos) << result;
        EXPECT_EQ(ReadAll(outside), "не трогать\n");
    }
}

}  // namespace

namespace {

TEST_F(GuardedFolder, TheTeacherWorksWithOrdinaryToolsAndThePupilIsGuarded)
{
    const std::string first = TakeTest(program_, kPupil, "Петров", 30);
    ASSERT_NE(first.find(" ok 0 "), std::string::npos) << first;
    const std::string test = In("Физика");
    const std::string log = In("Itog.mp3");
    ASSERT_EQ(::chmod(test.c_str(), 0660), 0);
    // The teacher, in the class group, reads the log and edits a test.
    EXPECT_EQ(
        guardtest::RunAs(kTeacher,
                         [&] {
                             const std::string read = ReadAll(log);
                             if (read.rfind(kOldLog, 0) != 0 || read.size() <= std::strlen(kOldLog))
                                 return 1;
                             const int fd = ::open(test.c_str(), O_WRONLY | O_APPEND);
                             if (fd < 0 || ::write(fd, "\r\n", 2) != 2)
                                 return 2;
                             ::close(fd);
                             return 0;
                         }),
        0);
    // The mode follows from who runs the program, never from a flag.
    const velumar::GuardSetup setup{QString::fromStdString(folder_),
                                    QString::fromStdString(program_)};
    EXPECT_EQ(guardtest::RunAs(kPupil, [&] { return velumar::GuardInForce(setup) ? 1 : 0; }), 1);
    EXPECT_EQ(guardtest::RunAs(kTeacher, [&] { return velumar::GuardInForce(setup) ? 1 : 0; }), 0);
    EXPECT_FALSE(velumar::GuardInForce(setup));  // root reads everything: the open mode
    const velumar::GuardSetup noHelper{setup.folder, QString::fromStdString(bin_ + "/нет")};
    EXPECT_EQ(guardtest::RunAs(kPupil, [&] { return velumar::GuardInForce(noHelper) ? 1 : 0; }), 0);
}

// The question a "question" or "answered" reply puts on screen, and the
// notice of a "question" reply.
struct Shown {
    velumar::guard::QuestionFields question;
    std::optional<velumar::guard::BeginNotice> notice;
};
Shown ShownBy(const std::string& reply)
{
    const auto parsed = velumar::guard::ReadReply(reply);
    const auto* r = std::get_if<velumar::guard::Reply>(&parsed);
    if (const auto* q = r ? std::get_if<velumar::guard::QuestionReply>(r) : nullptr)
        return {q->question, q->notice};
    if (const auto* a = r ? std::get_if<velumar::guard::AnsweredReply>(r) : nullptr)
        return {a->next, std::nullopt};
    ADD_FAILURE() << "no question in " << reply;
    return {};
}

class GuardedState : public GuardedFolder {
protected:
    std::string StatePath() const
    {
        return In(".velumar-unfinished/" +
                  velumar::SavedTestFileName(QStringLiteral("Петров"), QStringLiteral("Физика"))
                      .toStdString());
    }
    velumar::SavedTestOrProblem Saved() const
    {
        return velumar::ParseSavedTest(QByteArray::fromStdString(ReadAll(StatePath())));
    }
    // Begins the test as `who` and answers `answers` questions, every third
    // one wrong; the pupil's program then goes without a word, as when it
    // is killed: the helper reads the end of its input. The question texts
    // on screen, the last one not answered.
    std::vector<std::string> LeaveMidway(Ids who, int answers)
    {
        std::vector<std::string> seen;
        HelperProcess helper(program_, {}, who);
        EXPECT_EQ(helper.Ask("hello 1"), "hello 1");
        EXPECT_EQ(helper.Ask("open Физика"), "opened 30 4");
        std::string reply = helper.Ask("begin Петров");
        for (int i = 0; i < answers; ++i) {
            seen.push_back(ShownBy(reply).question.text);
            reply = helper.Ask(AnswerTo(reply, i % 3 != 0));
        }
        seen.push_back(ShownBy(reply).question.text);
        helper.CloseInput();
        EXPECT_EQ(helper.Finish(), 0);
        return seen;
    }
    static std::string TextAt(const std::vector<int>& order, int position)
    {
        return "Вопрос " + std::to_string(order.at(static_cast<std::size_t>(position - 1)) + 1);
    }
};

TEST_F(GuardedState, AKilledTestGoesOnAtTheSameQuestionInTheSameOrder)
{
    const std::vector<std::string> seen = LeaveMidway(kPupil, 12);
    const velumar::SavedTestOrProblem saved = Saved();
    ASSERT_TRUE(saved.ok()) << saved.problem.message.toStdString();
    EXPECT_EQ(saved.value.position, 13);
    EXPECT_EQ(saved.value.right, 8);
    for (int position = 1; position <= 13; ++position)
        EXPECT_EQ(seen[position - 1], TextAt(saved.value.order, position));
    EXPECT_EQ(ReadAll(In("Itog.mp3")), kOldLog);

    HelperProcess helper(program_, {}, kPupil);
    ASSERT_EQ(helper.Ask("hello 1"), "hello 1");
    ASSERT_EQ(helper.Ask("open Физика"), "opened 30 4");
    std::string reply = helper.Ask("begin Петров");
    const Shown first = ShownBy(reply);
    ASSERT_TRUE(first.notice.has_value()) << reply;
    EXPECT_EQ(first.notice->message,
              "Найден незаконченный тест «Физика»; продолжаем с вопроса № 13.");
    EXPECT_EQ(first.notice->right, 8);
    EXPECT_EQ(first.notice->hintsLeft, 4);
    for (int position = 13; position <= 30; ++position) {
        const Shown on = ShownBy(reply);
        ASSERT_EQ(on.question.position, position) << reply;
        EXPECT_EQ(on.question.text, TextAt(saved.value.order, position));
        reply = helper.Ask(AnswerTo(reply, true));
    }
    EXPECT_EQ(helper.Ask("result").rfind("result answered 30 30 26 ", 0), 0u);
    EXPECT_EQ(helper.Ask("quit"), "bye");
    EXPECT_EQ(helper.Finish(), 0);
    // The finish removes the state and logs the line once.
    struct stat st {};
    EXPECT_NE(::lstat(StatePath().c_str(), &st), 0);
    EXPECT_EQ(ReadAll(In("Itog.mp3")),
              kOldLog + Cp1251("Петров Оценка 4 Время 0 минут 0 секунд\r\n"));
    // And the journal record after it, in a file of the class group.
    const std::string journal = In("Журнал.csv");
    EXPECT_NE(ReadAll(journal).find(";Петров;"), std::string::npos) << ReadAll(journal);
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, kClassGroup);
    EXPECT_EQ(guardtest::RunAs(kPupil, [&] { return ::open(journal.c_str(), O_RDONLY) >= 0; }), 0);
}

TEST_F(GuardedState, ThePupilCannotReadWriteOrPlantTheSavedState)
{
    LeaveMidway(kPupil, 3);
    const std::string hidden = In(".velumar-unfinished");
    const std::string state = StatePath();
    const std::string before = ReadAll(state);
    ASSERT_FALSE(before.empty());
    struct stat st {};
    ASSERT_EQ(::stat(hidden.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02770u);
    EXPECT_EQ(st.st_gid, kClassGroup);
    ASSERT_EQ(::stat(state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, kClassGroup);
    for (const Ids& who : {kPupil, kOtherPupil}) {
        const int got = guardtest::RunAs(who, [&] {
            int bits = 0;
            const auto tried = [&](int bit, bool ok) { bits |= ok ? bit : 0; };
            tried(1, ::open(state.c_str(), O_RDONLY) >= 0);
            tried(2, ::open(state.c_str(), O_WRONLY) >= 0);
            tried(4, ::opendir(hidden.c_str()) != nullptr);
            tried(8, ::open((hidden + "/planted").c_str(), O_WRONLY | O_CREAT, 0666) >= 0);
            tried(16, ::symlink("/etc/passwd", (hidden + "/link").c_str()) == 0);
            tried(32, ::rename(state.c_str(), (state + ".old").c_str()) == 0);
            tried(64, ::unlink(state.c_str()) == 0);
            tried(128, ::chmod(state.c_str(), 0666) == 0);
            return bits;
        });
        EXPECT_EQ(got, 0) << who.uid;
    }
    EXPECT_EQ(ReadAll(state), before);
}

TEST_F(GuardedState, AStateTheTeacherDamagedIsRefusedAndTheTestStartsAfresh)
{
    const std::string outside = bin_ + "/чужой";
    struct Plant {
        const char* what;
        std::function<bool(const std::string& state)> make;
    };
    const Plant plants[] = {
        {"a byte changed",
         [](const std::string& state) {
             std::string bytes = ReadAll(state);
             bytes[bytes.size() / 2] ^= 1;
             const int fd = ::open(state.c_str(), O_WRONLY | O_TRUNC);
             const bool ok =
                 fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
             ::close(fd);
             return ok;
         }},
        {"a link",
         [&](const std::string& state) {
             return ::unlink(state.c_str()) == 0 && ::symlink(outside.c_str(), state.c_str()) == 0;
         }},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.what);
        LeaveMidway(kPupil, 5);
        guardtest::WriteFile(outside, ReadAll(StatePath()), 0644);
        const std::string state = StatePath();
        ASSERT_EQ(guardtest::RunAs(kTeacher, [&] { return p.make(state) ? 0 : 1; }), 0);

        HelperProcess helper(program_, {}, kPupil);
        ASSERT_EQ(helper.Ask("hello 1"), "hello 1");
        ASSERT_EQ(helper.Ask("open Физика"), "opened 30 4");
        const std::string reply = helper.Ask("begin Петров");
        const Shown first = ShownBy(reply);
        EXPECT_EQ(first.question.position, 1);
        ASSERT_TRUE(first.notice.has_value()) << reply;
        const std::string& m = first.notice->message;
        EXPECT_EQ(m.rfind("Найден незаконченный тест «Физика», но продолжить его нельзя: ", 0), 0u)
            << m;
        const std::string tail = ". Тест начнётся заново.";
        EXPECT_EQ(m.size() - m.rfind(tail), tail.size()) << m;
        EXPECT_EQ(first.notice->right, 0);
        EXPECT_EQ(first.notice->hintsLeft, 4);
        helper.CloseInput();
        EXPECT_EQ(helper.Finish(), 0);
        // The fresh test's own state replaces the planted one; nothing is
        // written through the link.
        const velumar::SavedTestOrProblem now = Saved();
        ASSERT_TRUE(now.ok()) << now.problem.message.toStdString();
        EXPECT_EQ(now.value.position, 1);
        struct stat st {};
        ASSERT_EQ(::lstat(state.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        const velumar::SavedTestOrProblem untouched =
            velumar::ParseSavedTest(QByteArray::fromStdString(ReadAll(outside)));
        ASSERT_TRUE(untouched.ok());
        EXPECT_EQ(untouched.value.position, 6);
    }
}

}  // namespace
