// The command-line upgrader keeps the computer from shutting down while its unit is at risk: the
// program as a child process against a simulated device, with a stand-in logind on a private bus
// that the child finds through DBUS_SYSTEM_BUS_ADDRESS.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "SimulatedFiles.h"
#include "peers/ChildProcess.h"
#include "peers/TempDir.h"
#include "support/PortTestSupport.h"
#include "support/PrivateBus.h"

namespace {

namespace fs = std::filesystem;

class CommandLineShutdownLock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
        fs::create_directories(Path("ports"));
        fs::create_directories(Path("out"));
        // The program reads its files beside itself.
        std::error_code ec;
        fs::create_hard_link(TQL772_UPGRADER, Path("tql772-upgrader-cli"), ec);
        if (ec) fs::copy_file(TQL772_UPGRADER, Path("tql772-upgrader-cli"));
        files = {{"dwl.dwl", e2e::RandomBytes(20 * 1024, 1)},
                 {"R7.46.0_Q24.dwl", e2e::RandomBytes(60 * 1024 + 17, 2)},
                 {"ads_WIPSoft_256KB.wpb.dwl", e2e::RandomBytes(40 * 1024 + 3, 3)}};
        for (const auto& [name, data] : files) std::ofstream(Path(name), std::ios::binary) << data;
        standIn = std::make_unique<peers::ChildProcess>(std::vector<std::string>{LOGIND_STAND_IN, Path("calls.log")});
        ASSERT_EQ(standIn->WaitFor("ready"), "ready");
        sim = std::make_unique<peers::ChildProcess>(
            std::vector<std::string>{TQL772_SIM, "--ports-dir", Path("ports"), "--com", "5", "--out-dir", Path("out"),
                                     "--c-interval-ms", "50", "--line-quiet-ms", "1000"});
        ASSERT_FALSE(sim->WaitFor("READY").empty());
    }

    std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    std::string Read(const std::string& name) const { return peers::ReadFile<std::string>(Path(name)); }

    pid_t Launch(const std::vector<std::string>& args) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        const std::string out = Path("stdout.txt");
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const pid_t pid = peers::Spawn(args, &actions);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    QTemporaryDir dir{QString::fromStdString(TQL_TEST_TMP "/shutdown-lock-XXXXXX")};
    testsupport::PrivateBus bus{dir.path().toStdString()};
    std::map<std::string, std::string> files;
    std::unique_ptr<peers::ChildProcess> standIn;
    std::unique_ptr<peers::ChildProcess> sim;
};

// Taken for the unit before the flash is cleared, let go once the last upload is in: the
// program is still in its pause before SUB then, so the release is its own, not its exit's.
TEST_F(CommandLineShutdownLock, IsHeldWhileTheUnitIsAtRiskAndLetGoBeforeTheEnd) {
    pid_t pid = Launch({Path("tql772-upgrader-cli"), "--port", "COM5", "--device-type", "III", "--yes",
                        "--test-timings", "3000,20,3000"});
    ASSERT_GT(pid, 0);
    const bool paused = testsupport::PollUntil(
        [this] { return Read("stdout.txt").find("Returning to TQL-772 mode") != std::string::npos; });
    EXPECT_TRUE(paused) << Read("stdout.txt");
    const std::string why = "Upgrading the firmware of the TQL-772 on COM5";
    const std::string calls =
        "Inhibit shutdown:sleep|TQL-772 Firmware Upgrader|" + why + "|block\nReleased " + why + "\n";
    EXPECT_TRUE(testsupport::PollUntil([&] { return Read("calls.log") == calls; })) << Read("calls.log");
    EXPECT_FALSE(peers::WaitForChild(pid, std::chrono::milliseconds(0))) << "ended before its pause was over";
    EXPECT_EQ(peers::WaitExit(pid, std::chrono::seconds(60)), 0) << Read("stdout.txt");
    EXPECT_TRUE(e2e::DeliveredUnchanged(Read("out/upload-2.bin"), files.at("R7.46.0_Q24.dwl")));
}

}  // namespace
