// The facts behind a port that would not open, found on the real system: who holds a
// pseudo-terminal (a real second process), its group, a port link that leads nowhere, and the
// ports that exist instead.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/OpenFailureFacts.h"
#include "platform/PortHolders.h"
#include "platform/SerialDevice.h"
#include "support/HoldingProcess.h"
#include "support/PortTestSupport.h"

namespace {

using platform::OpenFailureKind;
using platform::PortHolder;
using testsupport::kTestCom;

std::vector<platform::KernelSerialDevice> OneUsbAdapter() {
    return {{"ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART", std::nullopt}};
}

TEST(PortHolders, FindsTheSecondProcessThatHasThePortOpen) {
    testsupport::PtyPair pty;
    const testsupport::HoldingProcess holder(pty.SlavePath(), false);
    ASSERT_GT(holder.Pid(), 0);
    const std::vector<PortHolder> expected{{holder.Pid(), "sleep"}};
    EXPECT_EQ(platform::FindPortHolders(pty.SlavePath()), expected);
    // The port link is another name of the same device.
    EXPECT_EQ(platform::FindPortHolders(pty.PortsDir() + "/COM7"), expected);
}

TEST(PortHolders, NobodyHoldsAPortNobodyOpened) {
    testsupport::PtyPair pty;
    EXPECT_TRUE(platform::FindPortHolders(pty.SlavePath()).empty());
    EXPECT_TRUE(platform::FindPortHolders("/no/such/device").empty());
}

TEST(PortHolders, FindsARunningProgramByName) {
    const testsupport::HoldingProcess sleeper("/dev/null", false);
    const auto found = platform::FindProgram("sleep");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->program, "sleep");
    EXPECT_FALSE(platform::FindProgram("no-such-program-runs"));
}

// The kernel cuts a command name to 15 bytes; the holder is named whole, from its arguments or
// its executable, where one of them completes the cut name.
TEST(PortHolders, NameTheProgramWholeWhereTheKernelCutIt) {
    using namespace std::string_literals;
    testsupport::PtyPair pty;
    const std::filesystem::path proc = std::filesystem::path(pty.PortsDir()).parent_path() / "proc";
    const struct {
        std::string comm;
        std::string cmdline;  // NUL-separated, as the kernel gives it
        std::string exe;      // empty: unreadable, as for another user's process
        std::string program;
    } cases[] = {
        {"tql772-upgrader", "/usr/bin/tql772-upgrader-cli\0--port\0COM5\0"s, "", "tql772-upgrader-cli"},
        {"tql772-upgrader", "", "/opt/tql/bin/tql772-upgrader-cli", "tql772-upgrader-cli"},
        {"tql772-upgrader", "tql772-upgrader\0"s, "/usr/bin/tql772-upgrader", "tql772-upgrader"},
        {"minicom", "minicom-with-a-long-name\0"s, "", "minicom"},
        {"sshd-session-ab", "sshd: tester [priv]\0"s, "", "sshd-session-ab"},
    };
    int pid = 100;
    for (const auto& c : cases) {
        const auto dir = proc / std::to_string(++pid);
        std::filesystem::create_directories(dir / "fd");
        std::filesystem::create_symlink(pty.SlavePath(), dir / "fd" / "3");
        std::ofstream(dir / "comm") << c.comm << "\n";
        std::ofstream(dir / "cmdline") << c.cmdline;
        if (!c.exe.empty()) std::filesystem::create_symlink(c.exe, dir / "exe");
        const std::vector<PortHolder> expected{{pid, c.program}};
        EXPECT_EQ(platform::FindPortHolders(pty.SlavePath(), proc.string()), expected) << c.comm << " " << c.cmdline;
        std::filesystem::remove_all(dir);
    }
}

TEST(PortHolders, ARealProcessWithALongNameIsNamedWhole) {
    testsupport::PtyPair pty;
    const auto sleep = std::filesystem::path("/usr/bin/sleep");
    const auto program = std::filesystem::path(pty.PortsDir()).parent_path() / "tql772-upgrader-cli";
    std::filesystem::create_symlink(std::filesystem::exists(sleep) ? sleep : "/bin/sleep", program);
    const testsupport::HoldingProcess holder(pty.SlavePath(), false, program.string());
    ASSERT_GT(holder.Pid(), 0);
    EXPECT_EQ(platform::FindPortHolders(pty.SlavePath()),
              (std::vector<PortHolder>{{holder.Pid(), "tql772-upgrader-cli"}}));
}

TEST(OpenFailureFacts, ALockedPortNamesItsHolder) {
    testsupport::PtyPair pty;
    const testsupport::HoldingProcess holder(pty.SlavePath(), true);
    ASSERT_GT(holder.Pid(), 0);
    int error = 0;
    ASSERT_EQ(platform::SerialDevice::Open(pty.SlavePath(), {}, error), nullptr);
    ASSERT_EQ(error, EBUSY);

    const auto facts = platform::GatherOpenFailureFacts(kTestCom, pty.PortsDir(), error);
    EXPECT_EQ(facts.kind, OpenFailureKind::Busy);
    EXPECT_EQ(facts.holders, (std::vector<PortHolder>{{holder.Pid(), "sleep"}}));
    EXPECT_FALSE(facts.heldHere);
}

// `cat /dev/ttyUSB0` takes no lock, yet it would take the unit's replies: the port is busy all the
// same, and the facts name the program.
TEST(OpenFailureFacts, APortOpenInAnotherProgramWithoutItsLockIsBusy) {
    testsupport::PtyPair pty;
    const testsupport::HoldingProcess holder(pty.SlavePath(), false);
    ASSERT_GT(holder.Pid(), 0);
    int error = 0;
    ASSERT_EQ(platform::SerialDevice::Open(pty.SlavePath(), {}, error), nullptr);
    ASSERT_EQ(error, EBUSY);
    const auto facts = platform::GatherOpenFailureFacts(kTestCom, pty.PortsDir(), error);
    EXPECT_EQ(facts.kind, OpenFailureKind::Busy);
    EXPECT_EQ(facts.holders, (std::vector<PortHolder>{{holder.Pid(), "sleep"}}));
}

// Whoever plays the far end of a pseudo-terminal (the simulator) holds its master side, another
// device: the slave side still opens.
TEST(OpenFailureFacts, APseudoTerminalWhoseMasterAnotherProgramHoldsOpens) {
    testsupport::PtyPair pty;
    const testsupport::HoldingProcess farEnd(pty.Master());
    ASSERT_GT(farEnd.Pid(), 0);
    int error = 0;
    EXPECT_NE(platform::SerialDevice::Open(pty.SlavePath(), {}, error), nullptr);
    EXPECT_EQ(error, 0);
}

TEST(OpenFailureFacts, APortOpenInThisProgramIsHeldHere) {
    testsupport::PtyPair pty;
    int error = 0;
    const auto device = platform::SerialDevice::Open(pty.SlavePath(), {}, error);
    ASSERT_NE(device, nullptr);
    const auto facts = platform::GatherOpenFailureFacts(kTestCom, pty.PortsDir(), EBUSY);
    EXPECT_TRUE(facts.heldHere);
    EXPECT_TRUE(facts.holders.empty());
}

// As root a real open is never refused, so the error is given; the group is the device's own.
TEST(OpenFailureFacts, APermissionErrorReadsTheGroupFromTheDevice) {
    testsupport::PtyPair pty;
    struct stat status {};
    ASSERT_EQ(::stat(pty.SlavePath().c_str(), &status), 0);
    const group* owner = ::getgrgid(status.st_gid);
    ASSERT_NE(owner, nullptr);
    const auto facts = platform::GatherOpenFailureFacts(kTestCom, pty.PortsDir(), EACCES);
    EXPECT_EQ(facts.kind, OpenFailureKind::Permission);
    EXPECT_EQ(facts.devicePath, pty.SlavePath());
    EXPECT_EQ(facts.group, owner->gr_name);
}

TEST(OpenFailureFacts, ALinkToAMissingDeviceNamesLinkAndTarget) {
    testsupport::PtyPair pty;
    const std::string target = "/dev/serial/by-id/usb-no-such-adapter-if00-port0";
    pty.Link(8, target);
    int error = 0;
    ASSERT_EQ(platform::SerialDevice::Open(target, {}, error), nullptr);
    const auto facts = platform::GatherOpenFailureFacts(8, pty.PortsDir(), error);
    EXPECT_EQ(facts.kind, OpenFailureKind::MissingLinkTarget);
    EXPECT_EQ(facts.linkPath, pty.PortsDir() + "/COM8");
    EXPECT_EQ(facts.devicePath, target);
}

// A unit given by its device path is that device, whatever a port link of its COM number says.
TEST(OpenFailureFacts, APortGivenByPathIsThatDeviceNotItsNumbersLink) {
    testsupport::PtyPair linked;
    testsupport::PtyPair given;
    const testsupport::HoldingProcess holder(given.SlavePath(), true);
    const auto facts = platform::GatherOpenFailureFacts(kTestCom, linked.PortsDir(), EBUSY, given.SlavePath());
    EXPECT_EQ(facts.devicePath, given.SlavePath());
    EXPECT_TRUE(facts.linkPath.empty());
    EXPECT_EQ(facts.holders, (std::vector<PortHolder>{{holder.Pid(), "sleep"}}));
}

TEST(OpenFailureFacts, ANumberWithoutADeviceListsThePortsThatExist) {
    testsupport::PtyPair pty;
    // /dev/ttyUSB49 is missing; COM500 and COM0 name no device at all.
    for (const auto& [comNumber, error] : {std::pair{149, ENOENT}, std::pair{500, 0}, std::pair{0, 0}}) {
        const auto facts = platform::GatherOpenFailureFacts(comNumber, pty.PortsDir(), error, {}, OneUsbAdapter);
        EXPECT_EQ(facts.kind, OpenFailureKind::NoDevice) << comNumber;
        EXPECT_EQ(facts.comName, "COM" + std::to_string(comNumber));
        EXPECT_EQ(facts.presentPorts, (std::vector<std::string>{"COM7", "COM100"}));
    }
}

}  // namespace
