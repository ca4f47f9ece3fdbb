// A class of pupils on one exam service, as real accounts: each takes a whole
// test at a person's pace (the window's tick every 250 ms, an answer every
// second or so), all 40 begin within the same second; once quiet, once with
// one account flooding answers, connections and lines, once with three
// accounts of eight connections flooding lines. Prints, per run, the honest
// pupils' answer round trips (p50, p99, worst), the begins, and the
// service's peak memory.
//
//   velumar_class_bench [--program PATH] [--pupils N] [--pace-ms MS]
//       starts PATH (the build's service by default) on a folder of its own
//   velumar_class_bench --socket PATH --unit NAME --test NAME [--run quiet|one|three]
//       a service already running (the installed one under systemd), whose
//       main process systemd names
// Run as root: the pupils are throwaway accounts.
#include "serviceprocess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using guardtest::Background;
using guardtest::Ids;
using guardtest::LineClient;

namespace {

// Bounds the per-pupil arrays in Figures and the --pupils option. It also keeps accounts apart
// within a run: pupils take base + 0 to base + 63 at most, the flooders base + 90 and up.
constexpr int kMaxPupils = 64;
// Pupil stops at this many answers, so its writes stay inside its row of answerUs.
constexpr int kMaxAnswers = 100;

// Microseconds of the monotonic clock, which all processes on the machine share, so a stamp taken
// by a pupil can be subtracted from one taken here. 2 s and 500,000,000 ns give 2,500,000.
long long NowUs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// Shared between the pupils' processes and this one.
struct Figures {
    // The moment pupil 0 begins. Run sets it before any pupil is started, and the pupils only read
    // it.
    long long startUs;
    long long beginSentUs[kMaxPupils];
    long long beginDoneUs[kMaxPupils];
    // Round trips in microseconds. Only the first answers[i] entries of row i hold a figure. Each
    // pupil writes its own index alone, so the arrays need no lock, and Run reads them after
    // waiting for all the pupils.
    long long answerUs[kMaxPupils][kMaxAnswers];
    int answers[kMaxPupils];
    int failed[kMaxPupils];
};

struct Options {
    std::string program = VELUMAR_GUARD_PROGRAM;
    // Empty means that each run starts a service of its own; otherwise the running service behind
    // this path is measured and unit must name it.
    std::string socket;
    std::string unit;
    std::string test = "Тест";
    std::string only;
    int pupils = 40;
    // The middle of the pause between answers. Pupil multiplies it by 500 to 1499 to get
    // microseconds, so 1000 gives about 0.5 to 1.5 s, counted from the reply before it.
    int paceMs = 1000;
};

// The body of one pupil's process. Starts are spread evenly over a second: of 40 pupils, number 10
// begins 250 ms after startUs. A refusal sets failed and ends the pupil, while a test that comes
// to its end leaves failed at 0.
void Pupil(const Options& o, const std::string& socket, Figures* f, int i,
           const std::function<bool()>& going)
{
    // All begin within the same second.
    const long long at = f->startUs + static_cast<long long>(i) * 1'000'000 / o.pupils;
    while (NowUs() < at)
        ::usleep(static_cast<useconds_t>(std::min(at - NowUs(), 100'000LL)));
    // Stamped before connecting, so the begin figure covers the connection, the greeting and the
    // opening of the test as well.
    f->beginSentUs[i] = NowUs();
    LineClient c(socket);
    std::string reply = c.Ask("hello 2");
    reply = c.Ask("open " + o.test);
    reply = c.Ask("begin Ученик" + std::to_string(i));
    f->beginDoneUs[i] = NowUs();
    if (reply.rfind("question ", 0) != 0) {
        f->failed[i] = 1;
        std::fprintf(stderr, "pupil %d: %s\n", i, reply.c_str());
        return;
    }
    // A fixed seed for each pupil makes its draws for answers and pauses the same sequence in
    // every run, while the pupils differ from one another.
    unsigned seed = static_cast<unsigned>(i) * 7919u + 1;
    long long nextAnswer = NowUs() + o.paceMs * 1000LL;
    long long nextTick = NowUs() + 250'000;
    for (int step = 0; step < 100'000 && going() && f->answers[i] < kMaxAnswers; ++step) {
        // One connection serves both ticks and answers, so the pupil sleeps until whichever is due
        // first.
        const long long wake = std::min(nextAnswer, nextTick);
        if (wake > NowUs())
            ::usleep(static_cast<useconds_t>(wake - NowUs()));
        if (NowUs() >= nextTick) {
            c.Ask("tick");
            // Moved on from the last due time, not from now, so a late tick does not lower the
            // average rate of four a second.
            nextTick += 250'000;
        }
        if (NowUs() < nextAnswer)
            continue;
        const long long sent = NowUs();
        reply = c.Ask("answer " + std::to_string(rand_r(&seed) % 4));
        // Recorded before the reply is checked, so a refused answer's time counts too.
        f->answerUs[i][f->answers[i]++] = NowUs() - sent;
        if (std::getenv("VELUMAR_BENCH_SLOW") && NowUs() - sent > 50'000)
            std::fprintf(stderr, "slow answer: pupil %d at %.3f s: %.1f ms\n", i,
                         static_cast<double>(sent - f->startUs) / 1e6,
                         static_cast<double>(NowUs() - sent) / 1e3);
        if (reply.rfind("answered", 0) != 0) {
            f->failed[i] = 1;
            std::fprintf(stderr, "pupil %d: %s\n", i, reply.c_str());
            return;
        }
        if (reply.find(" running ") == std::string::npos)
            return;  // the test is over
        // A person: half a pace to one and a half.
        nextAnswer = NowUs() + o.paceMs * (500LL + rand_r(&seed) % 1000);
    }
}

long PeakOf(pid_t pid)
{
    return guardtest::PeakMemoryKiB(pid);
}

// Gives -1 when the command cannot be started, and 0 when it prints nothing or no number.
pid_t MainPidOf(const std::string& unit)
{
    const std::string command = "systemctl show -p MainPID --value " + unit;
    FILE* p = ::popen(command.c_str(), "r");
    char line[64] = {};
    if (!p)
        return -1;
    if (!std::fgets(line, sizeof line, p))
        line[0] = '\0';
    ::pclose(p);
    return static_cast<pid_t>(std::atol(line));
}

// The value in milliseconds at index p * n of the sorted copy. With 200 values p = 0.5 takes index
// 100, and p = 1.0 would give 200, which is cut to 199, the largest. An empty list returns early
// because size() - 1 would wrap around.
double Percentile(std::vector<long long> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t at =
        std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return static_cast<double>(v[at]) / 1000.0;
}

void Run(const Options& o, const std::string& what, uid_t base)
{
    std::unique_ptr<guardtest::ServiceSite> site;
    // Declared after site and so destroyed before it: the process object goes before the site
    // whose socket and tests it uses.
    std::unique_ptr<guardtest::ServiceProcess> own;
    std::string socket = o.socket;
    if (socket.empty()) {
        site = std::make_unique<guardtest::ServiceSite>();
        site->Put(o.test, guardtest::SampleTest(30));
        // The answer flood of run "one" opens these four by name, one for each of its processes.
        for (int k = 1; k <= 4; ++k)
            site->Put("Длинный" + std::to_string(k), guardtest::SampleTest(100));
        own = site->Start(o.program);
        if (!own->ready()) {
            std::fprintf(stderr, "the service did not start\n");
            std::exit(1);
        }
        socket = site->socket;
    } else {
        LineClient wake(socket);  // started by its socket, if it was not
        wake.Ask("hello 2");
    }
    // Asked only after the greeting above: a service started by its socket has no main process
    // before the first connection.
    const pid_t service = own ? own->pid() : MainPidOf(o.unit);

    // A shared mapping made before the pupils start stays common to them and this process. In
    // ordinary memory each child would fill its own copy and the figures would be lost.
    auto* f = static_cast<Figures*>(::mmap(nullptr, sizeof(Figures), PROT_READ | PROT_WRITE,
                                           MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    std::memset(f, 0, sizeof *f);
    // The 1.5 s lead leaves time for the flood and the pupils' processes to start before the first
    // begin is due.
    f->startUs = NowUs() + 1'500'000;

    std::vector<std::unique_ptr<Background>> flood;
    const std::string test = o.test;
    // Which of the flood's parts, for a look at each alone.
    const char* parts = std::getenv("VELUMAR_BENCH_FLOOD");
    // Matches by substring: "answers,lines" leaves out the connects, and an unset variable turns
    // on all three. Only run "one" consults it.
    const auto part = [&](const char* name) {
        return parts == nullptr || std::strstr(parts, name) != nullptr;
    };
    if (what == "one") {
        // All eight processes of this flood, 4 + 3 + 1, share one account, so limits kept per
        // account apply to them together.
        const Ids hostile{base + 90, base + 90};
        for (int k = 0; k < 4 && part("answers"); ++k) {
            flood.push_back(std::make_unique<Background>(
                hostile,
                [&socket, k](const std::function<bool()>& going) {
                    guardtest::AnswerAsFastAsItCan(socket, going,
                                                   "Длинный" + std::to_string(k + 1));
                },
                600'000));
        }
        for (int k = 0; k < 3 && part("lines"); ++k) {
            flood.push_back(std::make_unique<Background>(
                hostile,
                [&socket](const std::function<bool()>& going) {
                    guardtest::FloodLines(socket, going);
                },
                600'000));
        }
        if (part("connects")) {
            flood.push_back(std::make_unique<Background>(
                hostile,
                [&socket](const std::function<bool()>& going) {
                    guardtest::FloodConnects(socket, going);
                },
                600'000));
        }
    } else if (what == "three") {
        for (uid_t a = base + 90; a < base + 93; ++a) {
            for (int k = 0; k < 8; ++k) {
                flood.push_back(std::make_unique<Background>(
                    Ids{a, a},
                    [&socket](const std::function<bool()>& going) {
                        guardtest::FloodLines(socket, going);
                    },
                    600'000));
            }
        }
    }
    {
        std::vector<std::unique_ptr<Background>> pupils;
        for (int i = 0; i < o.pupils; ++i) {
            const uid_t uid = base + static_cast<uid_t>(i);
            // The index is copied because the loop moves on, while what is captured by reference
            // outlives this block.
            pupils.push_back(std::make_unique<Background>(
                Ids{uid, uid},
                [&, i](const std::function<bool()>& going) { Pupil(o, socket, f, i, going); },
                600'000));
        }
        // Each ends with its test.
        for (auto& p : pupils)
            p->Wait();
    }
    // Read after the last pupil but before the burst below, so that burst is not part of the
    // figure.
    const long peak = PeakOf(service);
    // Dropped only after every pupil was waited for, so the last answers are timed under the flood
    // too.
    flood.clear();
    // The flooding account once more: eight connections full of requests
    // it never reads, closed; how soon it is let in again.
    double backInMs = 0;
    if (what == "one") {
        const Ids hostile{base + 90, base + 90};
        {
            Background held(hostile, [&socket](const std::function<bool()>&) {
                std::vector<std::unique_ptr<LineClient>> open;
                std::string burst = "hello 2\n";
                // With the greeting this makes 200,008 bytes of requests for each connection.
                for (int k = 0; k < 40'000; ++k)
                    burst += "list\n";
                for (int k = 0; k < 8; ++k) {
                    open.push_back(std::make_unique<LineClient>(socket));
                    ::fcntl(open.back()->fd(), F_SETFL, O_NONBLOCK);
                    // With O_NONBLOCK a send into a full socket buffer returns instead of waiting,
                    // which matters because nobody reads the replies here.
                    open.back()->SendRaw(burst);
                }
                ::usleep(500'000);
            });
        }
        const long long closed = NowUs();
        bool in = false;
        // Tries until the first proper greeting, for at most 1000 tries or 10 s; -1 is printed if
        // none succeeds.
        for (int k = 0; k < 1000 && !in && NowUs() - closed < 10'000'000; ++k) {
            in = guardtest::RunAs(hostile, [&socket] {
                     LineClient c(socket);
                     return c.Ask("hello 2") == "hello 2" ? 1 : 0;
                 }) == 1;
        }
        backInMs = in ? static_cast<double>(NowUs() - closed) / 1000.0 : -1;
    }

    std::vector<long long> answers;
    long long lastBegin = 0;
    long long slowestBegin = 0;
    int failed = 0;
    for (int i = 0; i < o.pupils; ++i) {
        failed += f->failed[i];
        // Counted from the common start, so it includes the spread: with 40 pupils the last begins
        // at 975 ms, and the figure cannot be lower. slowestBegin is counted from each pupil's own
        // start.
        lastBegin = std::max(lastBegin, f->beginDoneUs[i] - f->startUs);
        slowestBegin = std::max(slowestBegin, f->beginDoneUs[i] - f->beginSentUs[i]);
        for (int k = 0; k < f->answers[i]; ++k)
            answers.push_back(f->answerUs[i][k]);
    }
    std::printf(
        "%-6s pupils %d  answers %zu  p50 %.1f ms  p99 %.1f ms  worst %.1f ms  "
        "slowest begin %.1f ms  last begin done %.1f ms after the first was sent  "
        "peak memory %.1f MiB  failed %d",
        what.c_str(), o.pupils, answers.size(), Percentile(answers, 0.5), Percentile(answers, 0.99),
        Percentile(answers, 1.0), static_cast<double>(slowestBegin) / 1000.0,
        static_cast<double>(lastBegin) / 1000.0, static_cast<double>(peak) / 1024.0, failed);
    if (what == "one")
        std::printf("  flooder back in %.1f ms after closing", backInMs);
    std::printf("\n");
    // Text left in the buffer would be inherited by the processes the next run forks and could be
    // printed twice.
    std::fflush(stdout);
    ::munmap(f, sizeof *f);
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    // Options come as pairs of key and value. The pupil count is clamped to the size of the shared
    // arrays: 100 becomes 64, and a value that is no number becomes 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--program")
            o.program = value;
        else if (key == "--socket")
            o.socket = value;
        else if (key == "--unit")
            o.unit = value;
        else if (key == "--test")
            o.test = value;
        else if (key == "--run")
            o.only = value;
        else if (key == "--pupils")
            o.pupils = std::clamp(std::atoi(value.c_str()), 1, kMaxPupils);
        else if (key == "--pace-ms")
            o.paceMs = std::max(1, std::atoi(value.c_str()));
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 64;
        }
    }
    if (::geteuid() != 0) {
        std::fprintf(stderr, "run it as root: the pupils are throwaway accounts\n");
        return 64;
    }
    if (!o.socket.empty() && o.unit.empty()) {
        std::fprintf(stderr, "--socket needs --unit, the service's unit\n");
        return 64;
    }
    uid_t base = 64500;
    for (const char* what : {"quiet", "one", "three"}) {
        if (o.only.empty() || o.only == what)
            Run(o, what, base);
        // Moved on even when a run is skipped, so each run keeps its own accounts: "three" starts
        // at 64700 alone or after the others. No run inherits what a lasting service has counted
        // against an earlier run's accounts.
        base += 100;
    }
    return 0;
}
