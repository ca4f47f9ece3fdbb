// A PC of the lab under a real systemd: the package in a booted Debian root
// whose only network is a PC's namespace of the test lab, joined with
// velumar-lab join, a pupil taking a published test there, and both
// services' sandboxes looked at (boot_lab_inside.sh). The server and the
// lab's network are the tests' own; the boot is tests/common/boot_run.sh.
#include "journalrecord.h"
#include "labdatabase.h"
#include "labnet.h"
#include "labserver.h"
#include "newlab.h"
#include "serviceprocess.h"

#include "mustrun.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

using velumar::lab::LabDatabase;

namespace {

TEST(LabBooted, APcJoinsTheLabAndItsServicesKeepTheirSandboxes)
{
    if (::geteuid() != 0) {
        VELUMAR_MUST_RUN_OR_SKIP("needs root: network namespaces and a booted root");
    }
    const labnet::BootRoot root = labnet::PackageRoot(VELUMAR_TESTS_DIR, VELUMAR_TEST_DEB);
    if (root.skip) {
        VELUMAR_MUST_RUN_OR_SKIP(root.problem);
    }
    ASSERT_EQ(root.problem, "");
    const std::string& rootPath = root.path;

    labnet::Network net(1);
    ASSERT_TRUE(net.ok()) << net.problem();
    labtest::LabServer server(net.DatabaseServer());
    ASSERT_EQ(server.problem(), "");
    auto admin = labtest::NewLab(server);
    ASSERT_TRUE(admin.ok());
    const QString computer = QStringLiteral("labpc-booted");
    const QString password = velumar::lab::RandomPassword();
    ASSERT_FALSE(admin.value->AddComputer(computer, password));
    const std::string test = "Лабораторный";
    ASSERT_TRUE(admin.value
                    ->PublishTest(QString::fromStdString(test),
                                  QByteArray::fromStdString(guardtest::SampleTest(3)))
                    .ok());

    // What the boot brings, laid over the root.
    guardtest::ScratchFolder files;
    const std::string up = files.path();
    ASSERT_EQ(labnet::Run({"mkdir", "-p", up + "/root", up + "/usr/local/bin"}), 0);
    ASSERT_EQ(labnet::Run({"cp", VELUMAR_TEST_DEB, up + "/root/velumar.deb"}), 0);
    ASSERT_EQ(labnet::Run({"cp", server.certificate(), up + "/root/server.crt"}), 0);
    ASSERT_EQ(labnet::Run({"install", "-m", "0755", VELUMAR_GUARD_PROBE,
                           up + "/usr/local/bin/guard-probe"}),
              0);
    const std::string db = labnet::Network::DatabaseAddress();
    std::ofstream(up + "/root/key") << computer.toStdString() << ":" << password.toStdString()
                                    << "@" << db << ":" << server.port() << "\n";
    std::ofstream(up + "/root/lab.env")
        << "DB=" << db << "\nPORT=" << server.port() << "\nTEST='" << test << "'\n";

    const std::string command = "VELUMAR_BOOT_NSPAWN='--network-namespace-path=" + net.pcNetns(0) +
                                "' bash " VELUMAR_TESTS_DIR "/common/boot_run.sh --files " + up +
                                " " + rootPath +
                                " " VELUMAR_TESTS_DIR "/lablink/boot_lab_inside.sh 300 2>&1";
    const auto [said, status] = labnet::Output(command);
    if (status == 125) {
        VELUMAR_MUST_RUN_OR_SKIP("no boot here: " << said);
    }
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("\nOK"), std::string::npos) << said;

    // The pupil's record is the lab's, once, from the booted PC.
    const auto rows = admin.value->JournalAfter(0);
    ASSERT_TRUE(rows.ok());
    int found = 0;
    for (const auto& row : rows.value) {
        const auto parsed =
            velumar::journal::ParseJournal(velumar::journal::JournalHeader() + row.line);
        for (const auto& record : parsed.records) {
            if (record.testName.toStdString() == test) {
                ++found;
                EXPECT_EQ(row.computer, computer);
                EXPECT_EQ(record.login.toStdString(), "labpc-uchenik");
            }
        }
    }
    EXPECT_EQ(found, 1) << said;
}

}  // namespace
