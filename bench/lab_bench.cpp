// The answer's round trip in the lab: 30 PCs, each the real exam service and
// link in a network namespace of its own, on one real PostgreSQL, one pupil
// a PC, all answering at once as fast as the service replies. Every answer
// is committed on the PC and stored in the database before its reply. The
// same run on PCs that have not joined the lab is the comparison. The server
// syncs its commits to disk, as a school's does. Needs root.
//
//   velumar_lab_bench [PCS [ANSWERS]]     (30 PCs, 90 answers each)
#include "labdatabase.h"
#include "labnet.h"
#include "labpc.h"
#include "labserver.h"
#include "newlab.h"
#include "serviceprocess.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double p50 = 0, p99 = 0, worst = 0;
    int answers = 0;
};

Figures Run(labtest::LabServer& server, labnet::Network& net, int pcs, int answers, bool lab,
            int round)
{
    auto admin = velumar::lab::LabDatabase::Open(QString::fromStdString(server.adminConninfo()));
    const std::string test = "Замер-" + std::to_string(round);
    const std::string bytes = guardtest::SampleTest(100);
    if (lab)
        admin.value->PublishTest(QString::fromStdString(test), QByteArray::fromStdString(bytes));
    std::vector<std::unique_ptr<labnet::Pc>> computers;
    for (int i = 0; i < pcs; ++i) {
        const std::string name = "labpc-bench" + std::to_string(round) + "-" + std::to_string(i);
        const QString password = velumar::lab::RandomPassword();
        admin.value->AddComputer(QString::fromStdString(name), password);
        computers.push_back(std::make_unique<labnet::Pc>(
            name, net.pcNetns(i),
            server.tcpConninfo(
                velumar::lab::ComputerRole(QString::fromStdString(name)).toStdString(),
                password.toStdString(), "velumar", labnet::Network::DatabaseAddress())));
        if (!lab)
            computers.back()->Put(test, bytes);
        if (!computers.back()->Start(lab)) {
            std::fprintf(stderr, "%s\n", computers.back()->Logs().c_str());
            std::exit(1);
        }
    }
    for (auto& pc : computers) {
        if (!labnet::Eventually([&] { return pc->Has(test); }, 10'000))
            std::exit(1);
    }
    std::vector<std::vector<double>> took(pcs);
    std::atomic<int> ready = 0;
    std::vector<std::thread> pupils;
    for (int i = 0; i < pcs; ++i) {
        pupils.emplace_back([&, i] {
            guardtest::LineClient c(computers[i]->socket(),
                                    {static_cast<uid_t>(64300 + i), static_cast<gid_t>(64300 + i)});
            c.Ask("hello 2");
            c.Ask("open " + test);
            std::string reply = c.Ask("begin Замеров");
            ++ready;
            for (int spin = 0; spin < 10'000'000 && ready < pcs; ++spin)
                std::this_thread::yield();
            for (int k = 0; k < answers; ++k) {
                const std::string answer = guardtest::AnswerTo(reply, k % 3 != 0);
                if (answer.empty())
                    break;
                const auto start = Clock::now();
                reply = c.Ask(answer);
                took[i].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    }
    for (std::thread& t : pupils)
        t.join();
    std::vector<double> all;
    for (const auto& one : took)
        all.insert(all.end(), one.begin(), one.end());
    std::sort(all.begin(), all.end());
    Figures f;
    f.answers = static_cast<int>(all.size());
    if (!all.empty()) {
        f.p50 = all[all.size() / 2];
        f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
        f.worst = all.back();
    }
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (::geteuid() != 0) {
        std::fprintf(stderr, "velumar_lab_bench needs root (network namespaces, accounts)\n");
        return 2;
    }
    const int pcs = argc > 1 ? std::atoi(argv[1]) : 30;
    const int answers = argc > 2 ? std::min(std::atoi(argv[2]), 99) : 90;
    labnet::Network net(pcs);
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
    const Figures lab = Run(server, net, pcs, answers, true, 1);
    const Figures alone = Run(server, net, pcs, answers, false, 2);
    std::printf("%d PCs x 1 pupil, %d answers each, all at once\n", pcs, answers);
    std::printf(
        "  with the lab's database on the commit path: p50 %.2f ms, p99 %.2f ms, "
        "worst %.2f ms (%d answers)\n",
        lab.p50, lab.p99, lab.worst, lab.answers);
    std::printf(
        "  PCs without the lab (the folder only):      p50 %.2f ms, p99 %.2f ms, "
        "worst %.2f ms (%d answers)\n",
        alone.p50, alone.p99, alone.worst, alone.answers);
    return 0;
}
