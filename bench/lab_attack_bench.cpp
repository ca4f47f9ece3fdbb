// A lab PC with a hostile pupil on it: honest pupils answer at a person's
// pace (every 0.5-1.5 s) on one lab PC, the real service and link in a
// network namespace on one real PostgreSQL, while one account floods
// answers and hints, floods begins of many tests, floods connections; while
// the database is slow (a proxy that holds every chunk, each way); while the
// link is stopped, and after it was killed. Every phase's round trips of
// the honest pupils' answers are printed. Needs root.
//
//   velumar_lab_attack_bench [PUPILS [SECONDS [DELAY_MS]]]   (15, 8 s a phase, 200 ms)
#include "labdatabase.h"
#include "labnet.h"
#include "labpc.h"
#include "labserver.h"
#include "newlab.h"
#include "serviceprocess.h"
#include "slowproxy.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using guardtest::Background;
using guardtest::Ids;
using guardtest::LineClient;

constexpr uid_t kHonest = 64700;
constexpr Ids kAttacker{64790, 64790};
constexpr int kAttackTests = 12;

std::string AttackTest(int k)
{
    return "Атака-" + std::to_string(k);
}

// Answers (and, with `hints`, hints) as fast as the service takes them,
// sixteen always on their way, a test after another.
void FloodAnswers(const std::string& socket, const std::function<bool()>& going,
                  const std::string& test, bool hints)
{
    for (int tests = 0; tests < 20 && going(); ++tests) {
        LineClient c(socket);
        c.Ask("hello 2");
        c.Ask("open " + test);
        if (c.Ask("begin Атакин").rfind("question ", 0) != 0)
            break;
        long sent = 0;
        const auto next = [&] { return hints && ++sent % 2 == 0 ? "hint\n" : "answer 0\n"; };
        for (int i = 0; i < 16; ++i)
            c.SendRaw(next());
        for (int i = 0; i < 1'000'000 && going() && !c.closed(); ++i) {
            const std::string reply = c.ReadReplyLine();
            if (reply.rfind("answered ", 0) == 0 && reply.find(" running ") == std::string::npos)
                break;
            c.SendRaw(next());
        }
    }
}

// Opens and begins one test after another, each begin a claim in the database.
void FloodBegins(const std::string& socket, const std::function<bool()>& going)
{
    LineClient c(socket);
    c.Ask("hello 2");
    for (int i = 0; i < 10'000'000 && going() && !c.closed(); ++i) {
        c.Ask("open " + AttackTest(i % kAttackTests + 1));
        c.Ask("begin Атакин");
    }
}

struct Phase {
    const char* what;
    std::function<std::vector<std::unique_ptr<Background>>()> attack;
    std::function<void()> before, after;
};

struct Figures {
    double p50 = 0, p99 = 0, worst = 0;
    int answers = 0, failed = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (::geteuid() != 0) {
        std::fprintf(stderr,
                     "velumar_lab_attack_bench needs root (network namespaces, accounts)\n");
        return 2;
    }
    const int pupils = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 40) : 15;
    const int seconds = argc > 2 ? std::clamp(std::atoi(argv[2]), 2, 60) : 8;
    const int delayMs = argc > 3 ? std::clamp(std::atoi(argv[3]), 0, 5000) : 200;
    labnet::Network net(1, "labattack");
    if (!net.ok()) {
        std::fprintf(stderr, "%s\n", net.problem().c_str());
        return 1;
    }
    labtest::LabServer server(net.DatabaseServer());
    if (!server.problem().empty()) {
        std::fprintf(stderr, "%s\n", server.problem().c_str());
        return 1;
    }
    auto admin = labtest::NewSchoolLab(server);
    if (!admin.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(admin.error.message));
        return 1;
    }
    labnet::SlowProxy proxy(net.databaseNetns(), labnet::Network::DatabaseAddress(), server.port());
    if (proxy.port() == 0) {
        std::fprintf(stderr, "the proxy does not listen\n");
        return 1;
    }
    const std::string honestTest = "Честный";
    const std::string bytes = guardtest::SampleTest(100);
    admin.value->PublishTest(QString::fromStdString(honestTest), QByteArray::fromStdString(bytes));
    for (int k = 1; k <= kAttackTests; ++k)
        admin.value->PublishTest(QString::fromStdString(AttackTest(k)),
                                 QByteArray::fromStdString(guardtest::SampleTest(100)));
    const std::string name = "labattack-pc";
    const QString password = velumar::lab::RandomPassword();
    admin.value->AddComputer(QString::fromStdString(name), password);
    std::string conninfo =
        server.tcpConninfo(velumar::lab::ComputerRole(QString::fromStdString(name)).toStdString(),
                           password.toStdString(), "velumar", labnet::Network::DatabaseAddress());
    const std::string direct = "port=" + std::to_string(server.port());
    conninfo.replace(conninfo.find(direct), direct.size(), "port=" + std::to_string(proxy.port()));
    labnet::Pc pc(name, net.pcNetns(0), conninfo);
    if (!pc.Start() || !labnet::Eventually([&] {
            return pc.Has(AttackTest(kAttackTests)) && pc.Has(honestTest);
        })) {
        std::fprintf(stderr, "%s\n", pc.Logs().c_str());
        return 1;
    }
    const std::string socket = pc.socket();

    // The honest pupils: connected and begun before any thread runs.
    std::vector<std::unique_ptr<LineClient>> clients;
    std::vector<std::string> replies;
    for (int i = 0; i < pupils; ++i) {
        const Ids who{kHonest + static_cast<uid_t>(i), kHonest + static_cast<uid_t>(i)};
        clients.push_back(std::make_unique<LineClient>(socket, who));
        clients.back()->Ask("hello 2");
        clients.back()->Ask("open " + honestTest);
        replies.push_back(clients.back()->Ask("begin Честнов" + std::to_string(i)));
        if (replies.back().rfind("question ", 0) != 0) {
            std::fprintf(stderr, "pupil %d: %s\n%s\n", i, replies.back().c_str(),
                         pc.Logs().c_str());
            return 1;
        }
    }
    std::atomic<int> phase = 0;
    std::atomic<bool> over = false;
    std::mutex mutex;
    std::vector<std::vector<double>> took;
    std::vector<int> failed;
    std::vector<std::thread> threads;
    const auto record = [&](int at, double ms, bool ok) {
        if (at < 0)
            return;
        std::lock_guard lock(mutex);
        if (at >= static_cast<int>(took.size())) {
            took.resize(static_cast<std::size_t>(at) + 1);
            failed.resize(static_cast<std::size_t>(at) + 1);
        }
        took[static_cast<std::size_t>(at)].push_back(ms);
        failed[static_cast<std::size_t>(at)] += ok ? 0 : 1;
    };
    for (int i = 0; i < pupils; ++i) {
        threads.emplace_back([&, i] {
            std::mt19937 random(static_cast<unsigned>(i));
            std::uniform_int_distribution<int> pause(500, 1500);
            std::string reply = replies[static_cast<std::size_t>(i)];
            for (int k = 0; k < 1000 && !over; ++k) {
                for (int slept = pause(random); slept > 0 && !over; slept -= 50)
                    ::usleep(50'000);
                const std::string answer = guardtest::AnswerTo(reply, k % 3 != 0);
                if (over || answer.empty())
                    break;
                const int at = phase;
                const auto start = Clock::now();
                reply = clients[static_cast<std::size_t>(i)]->Ask(answer);
                record(at, std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                       reply.rfind("answered ", 0) == 0);
            }
        });
    }
    const auto answers = [&](bool hints) {
        return [&, hints] {
            std::vector<std::unique_ptr<Background>> b;
            for (int i = 0; i < 8; ++i) {
                b.push_back(std::make_unique<Background>(
                    kAttacker, [&socket, i, hints](const std::function<bool()>& going) {
                        FloodAnswers(socket, going, AttackTest(i % 4 + 1), hints);
                    }));
            }
            return b;
        };
    };
    // An account of its own each time: the account's bound on begins a
    // minute would otherwise keep a later flood from reaching the link.
    const auto begins = [&](uid_t offset) {
        return [&, offset] {
            const Ids as{kAttacker.uid + offset, kAttacker.gid + offset};
            std::vector<std::unique_ptr<Background>> b;
            for (int i = 0; i < 8; ++i)
                b.push_back(std::make_unique<Background>(
                    as, [&socket](const auto& going) { FloodBegins(socket, going); }));
            return b;
        };
    };
    const auto connects = [&] {
        std::vector<std::unique_ptr<Background>> b;
        for (int i = 0; i < 8; ++i)
            b.push_back(std::make_unique<Background>(kAttacker, [&socket](const auto& going) {
                guardtest::FloodConnects(socket, going);
            }));
        return b;
    };
    const auto slow = [&] { proxy.SetDelayMs(delayMs); };
    const auto fast = [&] { proxy.SetDelayMs(0); };
    const std::string delay = std::to_string(delayMs) + " ms each way";
    const std::vector<Phase> phases{
        {"nobody else", nullptr, nullptr, nullptr},
        {"one account floods answers and hints (8 connections)", answers(true), nullptr, nullptr},
        {"one account floods opens and begins of 12 tests", begins(1), nullptr, nullptr},
        {"one account floods connect()", connects, nullptr, nullptr},
        {"nobody else, the database slow", nullptr, slow, fast},
        {"one account floods answers, the database slow", answers(false), slow, fast},
        {"one account floods begins, the database slow", begins(2), slow, fast},
        {"nobody else, the link stopped (SIGSTOP)", nullptr, [&] { ::kill(pc.linkPid(), SIGSTOP); },
         [&] { ::kill(pc.linkPid(), SIGCONT); }},
        {"nobody else, again", nullptr, nullptr, nullptr},
        // Calls that hang: nothing passes the proxy from here on.
        {"nobody else, the database silent", nullptr, [&] { proxy.SetDelayMs(3'600'000); },
         nullptr},
        {"one account floods begins, the database silent", begins(3), nullptr, nullptr},
        {"nobody else, the link killed -9", nullptr, [&] { ::kill(pc.linkPid(), SIGKILL); },
         nullptr},
    };
    std::printf(
        "1 lab PC, %d honest pupils answering every 0.5-1.5 s, %d s a phase; "
        "the slow database: %s\n",
        pupils, seconds, delay.c_str());
    for (std::size_t p = 0; p < phases.size(); ++p) {
        const Phase& ph = phases[p];
        if (ph.before)
            ph.before();
        auto running = ph.attack ? ph.attack() : std::vector<std::unique_ptr<Background>>();
        phase = static_cast<int>(p);
        ::sleep(static_cast<unsigned>(seconds));
        phase = -1;  // what is on its way when the attack ends counts nowhere
        running.clear();
        if (ph.after)
            ph.after();
        ::sleep(2);
    }
    over = true;
    for (std::thread& t : threads)
        t.join();
    for (std::size_t p = 0; p < phases.size(); ++p) {
        std::vector<double> all = p < took.size() ? took[p] : std::vector<double>();
        std::sort(all.begin(), all.end());
        Figures f;
        f.answers = static_cast<int>(all.size());
        f.failed = p < failed.size() ? failed[p] : 0;
        if (!all.empty()) {
            f.p50 = all[all.size() / 2];
            f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
            f.worst = all.back();
        }
        std::printf(
            "  %-58s p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  (%d answers, %d not "
            "answered)\n",
            phases[p].what, f.p50, f.p99, f.worst, f.answers, f.failed);
    }
    return 0;
}
