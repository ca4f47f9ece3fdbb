// The helper as a program, run by whoever runs the tests (no group of its
// own, so it may be pointed at a folder): what it lists and opens, what it
// leaves of the process it was started in, how it ends.
#include "classfolder.h"
#include "helperprocess.h"
#include "privileges.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velumar::guard;
using guardtest::HelperProcess;

namespace {

// Sets up a scratch class folder with one real test among look-alikes, then checks from two sides
// what can be opened there. One case calls ClassFolder inside this process to see the exact errno
// values; the others start the helper program and talk to it line by line through HelperProcess.
// gtest builds a new fixture for each case and runs SetUp first, so no case sees another's folder.
// A case that starts the helper ends with Finish, whose value is compared with the exit status
// expected for that ending.
class GuardFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::chmod(dir_.c_str(), 0750);
        guardtest::WriteFile(Path("Физика"), guardtest::SampleTest(30), 0640);
        guardtest::WriteFile(Path("Заметки.txt"), "не тест\r\n", 0640);
        guardtest::WriteFile(Path(".скрытый"), guardtest::SampleTest(30), 0640);
        // The link target is relative, so it resolves inside the scratch folder. It leads to a
        // valid test, so a refusal of this name can only be about the link and not about the
        // content behind it.
        ASSERT_EQ(::symlink("Физика", Path("Ссылка").c_str()), 0);
        ASSERT_EQ(::mkfifo(Path("Канал").c_str(), 0640), 0);
        ASSERT_EQ(::symlink("Канал", Path("НаКанал").c_str()), 0);
        ASSERT_EQ(::mkdir(Path("Папка").c_str(), 0750), 0);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    guardtest::ScratchFolder scratch_;
    // Initialised from scratch_, so it must stay declared after it: members are built in the order
    // of declaration.
    const std::string dir_ = scratch_.path();
};

TEST_F(GuardFolder, ListsAndOpensOnlyPlainTestFiles)
{
    HelperProcess helper(VELUMAR_GUARD_PROGRAM, {"--folder", dir_});
    EXPECT_EQ(helper.Ask("hello 1"), "hello 1");
    EXPECT_EQ(helper.Ask("list"), "tests Физика");
    // rfind with position 0 looks only at the start of the reply, so a result of 0 means "begins
    // with". The rest of the message is left free.
    for (const char* name : {"Ссылка", "НаКанал", "Канал", "Папка", ".скрытый", "Заметки.txt"})
        EXPECT_EQ(helper.Ask(std::string("open ") + name).rfind("error name", 0), 0u) << name;
    EXPECT_EQ(helper.Ask("open Физика").rfind("opened 30 ", 0), 0u);
    EXPECT_EQ(helper.Ask("quit"), "bye");
    EXPECT_EQ(helper.Finish(), 0);
}

TEST_F(GuardFolder, OpensNoLinkNoPipeNoPathEvenWhenAsked)
{
    const GroupAccess group;
    auto opened = ClassFolder::Open(dir_.c_str(), group);
    ASSERT_TRUE(std::holds_alternative<ClassFolder>(opened)) << std::get<std::string>(opened);
    const ClassFolder& folder = std::get<ClassFolder>(opened);
    struct Case {
        const char* name;
        int error;
    };
    // The second link leads to a pipe and still has to give ELOOP, so the link itself is refused
    // whatever it points at. ENOENT for the last name keeps "not there" apart from "there, but not
    // allowed".
    const Case cases[] = {
        {"Ссылка", ELOOP}, {"НаКанал", ELOOP},    {"Канал", EINVAL},
        {"Папка", EINVAL}, {"../Физика", EINVAL}, {"..", EINVAL},
        {".", EINVAL},     {"", EINVAL},          {"Нет", ENOENT},
    };
    const auto started = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        // Cleared for each name, so that a value left by the previous case cannot pass for this
        // one.
        errno = 0;
        EXPECT_EQ(folder.OpenForReading(c.name), -1) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
    // A pipe with no writer would have held the open for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    const int fd = folder.OpenForReading("Физика");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
    EXPECT_EQ(folder.ListTests(), std::vector<std::string>{"Физика"});
}

TEST_F(GuardFolder, RefusesAFolderAnybodyMayWrite)
{
    // chmod is not filtered by the umask, so the folder really becomes writable for others. The
    // sticky bit in 01777 does not make it acceptable.
    ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
    HelperProcess helper(VELUMAR_GUARD_PROGRAM, {"--folder", dir_});
    // Nothing has been sent yet: the refusal has to come at the start, before any request.
    const std::string first = helper.ReadReplyLine();
    EXPECT_EQ(first.rfind("error internal ", 0), 0u) << first;
    EXPECT_NE(first.find("anybody"), std::string::npos) << first;
    EXPECT_EQ(helper.Finish(), 1);
}

TEST_F(GuardFolder, LeavesNothingOfTheCallersProcess)
{
    const int stray = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stray, 0);
    // dup2 does not copy the close-on-exec flag, so descriptor 9 would live through an exec while
    // stray itself would not. That makes 9 the one the helper has to get rid of.
    ASSERT_EQ(::dup2(stray, 9), 9);
    HelperProcess helper(VELUMAR_GUARD_PROGRAM, {"--folder", dir_}, std::nullopt, 9);
    ::close(9);
    ::close(stray);
    // An answer shows that start-up is over, so the /proc checks below look at a settled process.
    ASSERT_EQ(helper.Ask("hello 1"), "hello 1");
    // The standard three and the class folder: nothing the caller left open.
    EXPECT_EQ(guardtest::OpenDescriptors(helper.pid()), (std::vector<int>{0, 1, 2, 3}));
    char target[4096] = {};
    const std::string link = "/proc/" + std::to_string(helper.pid()) + "/fd/3";
    // readlink adds no terminating zero. The zeroed buffer and the one byte held back supply it.
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), dir_);
    EXPECT_EQ(guardtest::ProcStatus(helper.pid(), "Umask:"), "\t0007");
    EXPECT_EQ(helper.Finish(), 0);
}

TEST_F(GuardFolder, EndsOnABrokenLineOrAStrangeStart)
{
    struct Case {
        std::vector<std::string> args;
        std::string send;
        std::string reply;  // what the last reply starts with
        int status;
    };
    const Case cases[] = {
        {{"--folder", dir_}, "hello 1\nopen ../Физика/../Физика\r\n", "error protocol", 2},
        {{"--folder", dir_}, "list\n", "error order", 2},
        {{"--folder", dir_}, "hello 0\n", "error version", 2},
        {{"--folder", dir_}, "hello 1\n", "hello 1", 0},  // then the input closes
        {{"--folder"}, "", "error internal usage", 64},
        {{"--dir", dir_}, "", "error internal usage", 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send);
        HelperProcess helper(VELUMAR_GUARD_PROGRAM, c.args);
        helper.SendRaw(c.send);
        helper.CloseInput();
        std::string last;
        // Keeps the last line that came before the output closed. In the first case "hello 1" is
        // read first and then replaced by the protocol error. The bound of five stops the loop if
        // the helper never closes its output.
        for (int i = 0; i < 5; ++i) {
            const std::string line = helper.ReadReplyLine();
            if (helper.closed())
                break;
            last = line;
        }
        EXPECT_EQ(last.rfind(c.reply, 0), 0u) << last;
        EXPECT_EQ(helper.Finish(), c.status);
    }
}

}  // namespace
