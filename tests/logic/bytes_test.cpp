// The shared percent codec and UTF-8 check: one spelling per text, for the
// saved tests (blanks as themselves) and the protocol (blanks escaped).
#include "bytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <csignal>

using namespace velumar::bytes;

// Each text must either decode and encode back to the same bytes or be refused with a named fault.
// Two spellings of one text would let the same name pass as two different ones.
TEST(PercentCodec, OneSpellingPerText)
{
    struct Case {
        const char* what;
        std::string text;
        // The lowest byte that may stand as itself: 0x20 lets a blank through raw, 0x21 demands
        // "%20". The same input thus changes its verdict with this value, as the cases with a
        // blank show.
        unsigned char firstPlain;
        PercentFault fault;  // None: decodes, and encodes back to `text`
    } cases[] = {
        {"plain Cyrillic", "Иванов", 0x21, PercentFault::None},
        {"escaped blank", "%20%25%7F%0A", 0x21, PercentFault::None},
        {"a blank as itself in a saved test", "Иван Петров", 0x20, PercentFault::None},
        {"a blank as itself on the wire", "Иван Петров", 0x21, PercentFault::RawControl},
        {"an escaped blank in a saved test", "%20", 0x20, PercentFault::NeedlessEscape},
        {"lower-case hex", "%0a", 0x21, PercentFault::BadHex},
        {"a letter escaped", "%41", 0x21, PercentFault::NeedlessEscape},
        {"cut escape", "ab%2", 0x21, PercentFault::ShortEscape},
        {"raw line feed", "a\nb", 0x20, PercentFault::RawControl},
        {"a high byte escaped", "%C0%AF", 0x21, PercentFault::NeedlessEscape},
        {"an overlong slash", "\xC0\xAF", 0x21, PercentFault::NotUtf8},
        {"Windows-1251 bytes", "\xcf\xe5\xf2\xf0", 0x21, PercentFault::NotUtf8},
    };
    for (const Case& c : cases) {
        // Starts as a fault, so the good cases also prove that a successful decode sets it to None
        // and does not leave it as it was.
        PercentFault fault = PercentFault::ShortEscape;
        const std::optional<std::string> decoded = PercentDecode(c.text, c.firstPlain, &fault);
        EXPECT_EQ(fault, c.fault) << c.what;
        EXPECT_EQ(decoded.has_value(), c.fault == PercentFault::None) << c.what;
        if (decoded) {
            EXPECT_EQ(PercentEncode(*decoded, c.firstPlain), c.text) << c.what;
        }
    }
}

// Checks both sides of the rule: sequences of one, two and four bytes pass, while a lead byte
// without its continuation, or a continuation without a lead, is refused, as are forms that are
// complete but not allowed.
TEST(Utf8Check, RefusesEveryFormThatIsNotOneCharacter)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"ASCII", "abc", true},
        {"Cyrillic", "Ёж", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"overlong", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short", "\xD0", false},
        {"stray continuation", "\x80", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUtf8(c.bytes), c.utf8) << c.what;
}

namespace {

// Atomic because the handler adds to it on the writer thread while the test's thread reads it.
std::atomic<int> interrupted{0};

// Having a handler at all is what matters: SIGUSR1 would end the process by default, and an
// ignored signal would not break the sleeping write.
void CountSignal(int)
{
    interrupted.fetch_add(1);
}

// The kernel's state letter of thread `tid` of this process ('S': asleep).
char ThreadState(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold blanks or a ")", so the search
    // runs from the end. The state letter is two places on, after the blank; '?' means the line
    // was missing or too short.
    const auto paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

}  // namespace

TEST(WriteAll, GoesOnThroughSignals)
{
    // A full pipe: the write sleeps, and a signal without SA_RESTART breaks
    // the sleep with EINTR before a byte is written.
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    // Non-blocking only while filling: the first write that finds no room then fails and ends the
    // loop instead of sleeping for good. The flag is cleared afterwards so that WriteAll does
    // sleep.
    ASSERT_EQ(::fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
    const std::vector<char> chunk(4096, 'x');
    size_t prefilled = 0;
    for (int i = 0; i < 10000 && ::write(p[1], chunk.data(), chunk.size()) > 0; ++i)
        prefilled += chunk.size();
    ASSERT_EQ(::fcntl(p[1], F_SETFL, 0), 0);
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    // More than the usual 64 KiB of a Linux pipe, so even after the reader starts, the data cannot
    // go out in a single pass.
    const std::vector<char> data(100000, 'y');
    std::atomic<pid_t> writerTid{0};
    // A plain bool is enough: it is read only after `writer.join()`, which orders the two threads.
    bool written = false;
    std::thread writer([&] {
        writerTid = static_cast<pid_t>(::syscall(SYS_gettid));
        written = WriteAll(p[1], data.data(), data.size());
        ::close(p[1]);
    });
    // Waits up to 2.5 s for the writer to fall asleep in its write. Signals sent earlier could
    // arrive before the write began and would break nothing.
    for (int i = 0; i < 500 && (writerTid == 0 || ThreadState(writerTid) != 'S'); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < 5; ++i) {
        ::pthread_kill(writer.native_handle(), SIGUSR1);
        // The pause lets each signal be taken before the next: pending signals of this kind merge
        // into one, which is also why the count below asks for at least one.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    size_t got = 0;
    std::vector<char> buffer(65536);
    // Ends at 0, the end of the stream, which comes only because the writer thread closes its end.
    // Without that close this read would wait for ever.
    for (ssize_t n; (n = ::read(p[0], buffer.data(), buffer.size())) != 0;) {
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (errno != EINTR)
            break;
    }
    writer.join();
    ::close(p[0]);
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(interrupted.load(), 1);
    EXPECT_TRUE(written);
    // The exact sum shows that no byte was lost or sent twice when the write was broken off and
    // taken up again.
    EXPECT_EQ(got, prefilled + data.size());
}

// The one rule of what names a file inside the folder, and which of those a
// test is: the service's listing, its open, the saved states and the pupil's
// list all ask it.
TEST(FileNames, ABareNameAndATestsName)
{
    struct Case {
        // A std::string, not a char pointer, so that the last case can hold a zero byte: its
        // explicit length, 6 + 1 + 6 = 13 bytes, keeps the part after it.
        std::string name;
        bool bare;
        bool test;
    } cases[] = {
        {"Физика", true, true},      {"История 5 класс", true, true},
        {"Itog.mp3", true, false},   {".velumar-unfinished", true, false},
        {"Тест.txt", true, false},   {"", false, false},
        {".", false, false},         {"..", false, false},
        {"../Физика", false, false}, {"папка/Физика", false, false},
        {"/etc", false, false},      {std::string("Физ\0ика", 13), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBareName(c.name), c.bare) << c.name;
        // A test's name must be bare and more: a leading dot or an extension such as ".txt" keeps
        // a file out of the tests though it may be named inside the folder.
        EXPECT_EQ(IsTestName(c.name), c.test) << c.name;
    }
}
