// The order in which an attempt's files reach the disk: whatever moment a
// crash or a failing disk picks, a test is either still running or has its
// record kept, and a saved state is replaced only by one that is on disk.
#include "attempt.h"
#include "fakes.h"
#include "rules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velumar;

namespace {

// Two scenarios run the saving code against a real temporary folder. In the first, an attempt
// gives its last answer while inotify records what happens in the hidden folder, and the order of
// the events is compared. In the second, a saved state is overwritten in a forked child whose
// fsync calls fail, and child and parent both check that the earlier state is still the one that
// loads.
const QString kTest = QStringLiteral("Физика");

std::unique_ptr<Attempt> BeginIn(ClassFolder& folder, const Clock& clock, Random& random)
{
    auto made = Attempt::Begin(folder, kTest, QStringLiteral("Иванов"), Taker{}, clock, random);
    if (auto* a = std::get_if<std::unique_ptr<Attempt>>(&made))
        return std::move(*a);
    ADD_FAILURE() << std::get<QString>(made).toStdString();
    return nullptr;
}

// Takes the number from the question's text, not from its position: the last word without its
// final character. The result is zero-based, so a text ending in "7?" gives (7 - 1) % 4 = 2.
int RightIndex(const Attempt& a)
{
    const int k = a.question().text.section(u' ', -1).chopped(1).toInt();
    return (k - 1) % 4;  // MakeTest's question k
}

TEST(CommitOrder, TheRecordIsKeptBeforeTheRunningStateGoes)
{
    fakes::WorkingFolder work;
    work.Write(kTest, fakes::MakeTest(fakes::Rights(30)));
    fakes::FakeClock clock;
    fakes::ScriptedRandom random;
    FolderByPath folder(work.path());
    std::unique_ptr<Attempt> a = BeginIn(folder, clock, random);
    ASSERT_TRUE(a);
    // Stops with question 30 on screen and unanswered. kMaxQuestions only bounds the loop, should
    // the position stop moving.
    for (int i = 0; i < kMaxQuestions && a->question().position < 30; ++i)
        a->Answer(RightIndex(*a));
    // The events of the hidden folder, in the order they happened.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    const QByteArray hidden = QFile::encodeName(work.filePath(kUnfinishedFolderName));
    // The watch starts this late so that the saves of the first 29 answers are not among the
    // events. A rename into place reports IN_MOVED_TO, a removal IN_DELETE.
    ASSERT_GE(::inotify_add_watch(watch, hidden.constData(), IN_MOVED_TO | IN_DELETE), 0);
    a->Answer(RightIndex(*a));  // the last answer
    ASSERT_EQ(a->ending(), Ending::AllAnswered);
    std::vector<std::string> events;
    alignas(inotify_event) char buffer[16384];
    // The descriptor is non-blocking, so read() fails once the queue is empty, and that ends the
    // loop.
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = e->len ? e->name : "";
            if (name.ends_with(".done") && (e->mask & IN_MOVED_TO))
                events.push_back("kept");
            // A state replaced by a rename would arrive as IN_MOVED_TO; only its removal counts
            // here.
            if (name.ends_with(".state") && (e->mask & IN_DELETE))
                events.push_back("state gone");
            // Records vary in length: a fixed header, then e->len bytes of padded name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    ::close(watch);
    EXPECT_EQ(events, (std::vector<std::string>{"kept", "state gone"}));
}

// fsync fails from now on in this process, as on a failing disk.
bool FailEverySync()
{
#if defined(__x86_64__)
    constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    // The architecture is compared first, because system call numbers differ between
    // architectures; a foreign one is let through. Then fsync falls through to the EIO return, and
    // other calls jump over it to ALLOW.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without no_new_privs the kernel refuses a filter from an unprivileged process.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(CommitOrder, AStateIsReplacedOnlyByOneOnDisk)
{
    fakes::WorkingFolder work;
    const QString owner = QStringLiteral("Иванов");
    SavedTest s;
    s.testName = kTest;
    s.fingerprint = QByteArray(64, 'a');
    s.surname = owner;
    s.order = {2, 0, 1};
    s.position = 2;
    s.answers = {1};
    s.savedAt = QDateTime(QDate(2027, 1, 3), QTime(8, 0), Qt::UTC);
    ASSERT_FALSE(AttemptStore(work.path()).Save(s));
    // In a child of its own: the filter stays with the process that set it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit() skips the destructors and exit handlers inherited from the parent, so the child
    // cleans up nothing that the parent still uses.
    if (child == 0) {
        if (!FailEverySync())
            ::_exit(3);
        SavedTest next = s;
        next.position = 3;
        next.answers = {1, 2};
        AttemptStore store(work.path());
        const SavedTestProblem p = store.Save(next);
        if (!p || p.error != EIO)
            ::_exit(4);  // a failed sync taken for success
        const SavedTestOrProblem back = store.Load(owner, kTest);
        ::_exit(back.ok() && back.value.position == 2 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "no system-call filter here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: the failure was not said; 5: the state was replaced";
    const SavedTestOrProblem after = AttemptStore(work.path()).Load(owner, kTest);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after.value.position, 2);
    // Hidden files are listed too, so a leftover whose name begins with a dot would also be
    // counted.
    EXPECT_TRUE(QDir(work.filePath(kUnfinishedFolderName))
                    .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                    .size() == 1)
        << "no half-written file left beside it";
}

}  // namespace
