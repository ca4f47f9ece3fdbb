// Start-up of the pupil's program against a minimal Qt Widgets program: time
// from process start to the first painted window, and peak memory, measured
// side by side (runs alternate) on the offscreen platform.
// Usage: startup_bench VELUMAR_PROBE EMPTY_WINDOW_PROBE TEXT_WINDOW_PROBE [RUNS]
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Run {
    double ms;
    long maxRssKb;
};

long long NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

bool RunOnce(const char* program, Run* out)
{
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid;
    const long long start = NowNs();
    const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFd[1]);
    if (rc != 0) {
        close(pipeFd[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", program, std::strerror(rc));
        return false;
    }
    std::string text;
    char buffer[64];
    ssize_t n;
    while ((n = read(pipeFd[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(pipeFd[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        text.empty()) {
        std::fprintf(stderr, "%s did not report a painted window\n", program);
        return false;
    }
    out->ms = (std::atoll(text.c_str()) - start) / 1e6;
    out->maxRssKb = usage.ru_maxrss;
    return true;
}

// The value below which `share` of the runs lie.
template <class T>
T Quantile(std::vector<T> v, double share)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(share * static_cast<double>(v.size() - 1) + 0.5)];
}

template <class T>
T Median(std::vector<T> v)
{
    return Quantile(std::move(v), 0.5);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s VELUMAR_PROBE EMPTY_WINDOW_PROBE TEXT_WINDOW_PROBE [RUNS]\n",
                     argv[0]);
        return 2;
    }
    const int runs = argc > 4 ? std::max(3, std::atoi(argv[4])) : 21;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    constexpr int kPrograms = 3;
    const char* names[kPrograms] = {"velumar", "empty window", "window with text"};
    std::vector<double> ms[kPrograms];
    std::vector<long> kb[kPrograms];
    Run r{};
    // One warm-up each: the first start pays for a cold file cache.
    for (int p = 0; p < kPrograms; ++p) {
        if (!RunOnce(argv[1 + p], &r))
            return 1;
    }
    for (int i = 0; i < runs; ++i) {
        for (int p = 0; p < kPrograms; ++p) {
            if (!RunOnce(argv[1 + p], &r))
                return 1;
            ms[p].push_back(r.ms);
            kb[p].push_back(r.maxRssKb);
        }
    }
    double t[kPrograms];
    double fast[kPrograms];
    long m[kPrograms];
    std::printf("%d runs each, alternating; medians, and the fastest tenth's bound\n", runs);
    std::printf("%-18s %14s %14s %16s\n", "program", "to paint, ms", "fastest, ms",
                "peak RSS, KiB");
    for (int p = 0; p < kPrograms; ++p) {
        t[p] = Median(ms[p]);
        fast[p] = Quantile(ms[p], 0.1);
        m[p] = Median(kb[p]);
        std::printf("%-18s %14.1f %14.1f %16ld\n", names[p], t[p], fast[p], m[p]);
    }
    // The ratio of each round's neighbouring runs, then their median: a
    // machine that slows down for a while slows both sides of a round.
    for (int p = 1; p < kPrograms; ++p) {
        std::vector<double> paired;
        for (int i = 0; i < runs; ++i)
            paired.push_back(ms[0][i] / ms[p][i]);
        std::printf(
            "velumar / %-16s time %.2f (paired runs; medians %.2f, fastest %.2f)   memory %.2f\n",
            names[p], Median(paired), t[0] / t[p], fast[0] / fast[p],
            static_cast<double>(m[0]) / m[p]);
    }
    return 0;
}
