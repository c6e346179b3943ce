/*
 * Checks how COM numbers and device paths map to each other, by the kernel's device names and by
 * COM-named symbolic links in a ports folder, where a link wins over the kernel's rule for the
 * same number. Tests that need links build a folder of their own, or use the one a PtyPair has,
 * and pass it to each lookup, so links set up on the machine play no part.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/ComNames.h"
#include "support/PortTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Each kind of device has its own base: ttyS counts from 1, ttyUSB from 100, ttyACM from 200 and
// ttyAMA from 300, so ttyUSB12 is 100 + 12 = 112. ttyS98 takes 99, the last number before ttyUSB0;
// ttyS99 would collide with it at 100 and gets 0, which stands for no COM number.
TEST(ComNames, KernelDevicesMapBothWays) {
    const std::pair<const char*, int> cases[] = {
        {"ttyS0", 1},   {"ttyS3", 4},  {"ttyUSB0", 100}, {"ttyUSB12", 112}, {"ttyACM1", 201}, {"ttyAMA0", 300},
        {"ttyS98", 99}, {"ttyS99", 0}, {"ttyXRUSB0", 0}, {"ttyS", 0},       {"ttyUSBx", 0},   {"pts/3", 0},
    };
    for (const auto& [name, com] : cases) {
        EXPECT_EQ(platform::ComNumberForKernelDevice(name), com) << name;
        // Names that got 0 have no way back, so only real numbers make the round trip.
        if (com != 0) {
            EXPECT_EQ(platform::KernelDeviceForComNumber(com), std::string("/dev/") + name);
        }
    }
    EXPECT_FALSE(platform::KernelDeviceForComNumber(0));
    EXPECT_FALSE(platform::KernelDeviceForComNumber(400));
}

TEST(ComNames, PortLinksComeFirstAndResolveAgainstTheirFolder) {
    const fs::path dir = fs::temp_directory_path() / ("comnames-" + std::to_string(::getpid()));
    // A run that broke off may have left a folder under the same process id, and create_symlink
    // throws if the name already exists.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::create_symlink("/dev/pts/7", dir / "COM100");
    // Nothing creates this target: a link is judged by its name and its text, so it counts even
    // while it dangles.
    fs::create_symlink("relative-target", dir / "COM2");
    fs::create_symlink("/dev/null", dir / "notaport");
    std::ofstream(dir / "COM9");  // a plain file is no link

    const auto links = platform::ListPortLinks(dir.string());
    ASSERT_EQ(links.size(), 2u);
    // The order is that of the names as text, not of the numbers: "COM100" sorts before "COM2".
    EXPECT_EQ(links[0].name, "COM100");
    EXPECT_EQ(links[1].name, "COM2");

    // By the kernel's rule 100 would be /dev/ttyUSB0, but the link decides. 101 has no link and
    // falls back to that rule.
    EXPECT_EQ(platform::ResolveComNumber(100, dir.string()), "/dev/pts/7");
    EXPECT_EQ(platform::ResolveComNumber(2, dir.string()), (dir / "relative-target").string());
    EXPECT_EQ(platform::ResolveComNumber(101, dir.string()), "/dev/ttyUSB1");
    EXPECT_FALSE(platform::ResolveComNumber(0, dir.string()));
    // A missing ports folder counts as one without links, not as an error.
    EXPECT_EQ(platform::ResolveComNumber(1, (dir / "missing").string()), "/dev/ttyS0");
    fs::remove_all(dir);
}

// A port link may name a port on a serial server: its target is taken as it stands.
TEST(ComNames, PortLinkToASerialServerNamesItsAddress) {
    const fs::path dir = fs::temp_directory_path() / ("comnames-net-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::create_symlink("rfc2217://10.0.4.20:4001", dir / "COM7");
    fs::create_symlink("tcp://[fd00::7]:4002", dir / "COM8");
    EXPECT_EQ(platform::ResolveComNumber(7, dir.string()), "rfc2217://10.0.4.20:4001");
    EXPECT_EQ(platform::ResolveComNumber(8, dir.string()), "tcp://[fd00::7]:4002");
    // The way back compares the whole address, so another TCP port on the same host finds no link.
    EXPECT_EQ(platform::LinkedNetworkComNumber("tcp://[fd00::7]:4002", dir.string()), 8);
    EXPECT_FALSE(platform::LinkedNetworkComNumber("tcp://[fd00::7]:4003", dir.string()));
    EXPECT_EQ(platform::PortDevice(1001, "rfc2217://plant-a:4001", dir.string()), "rfc2217://plant-a:4001");
    fs::remove_all(dir);
}

// A path is named by the rules in their order: a port link to the same device first.
TEST(ComNames, DevicePathsResolveToTheirComNumber) {
    using Kind = platform::PathComNumber::Kind;
    const testsupport::PtyPair linked;
    const testsupport::PtyPair unlinked;
    linked.Link(5, linked.SlavePath());
    // This link lies beside the ports folder, not in it, so it is merely another path to the
    // terminal and not a port link.
    const fs::path through = fs::path(linked.PortsDir()).parent_path() / "by-id-like";
    fs::create_symlink(linked.SlavePath(), through);
    const std::string file = (fs::path(linked.PortsDir()).parent_path() / "plain-file").string();
    std::ofstream{file};
    // A terminal without a link is still a serial device, only without a number; a character
    // device such as /dev/null, a plain file and a missing path are not serial devices at all.
    const struct {
        std::string path;
        Kind kind;
        int com;
    } cases[] = {
        {linked.SlavePath(), Kind::ComPort, 5},
        {through.string(), Kind::ComPort, 5},
        {unlinked.SlavePath(), Kind::NoComNumber, 0},
        {"/dev/null", Kind::NoSerialDevice, 0},
        {file, Kind::NoSerialDevice, 0},
        {"/dev/no-such-device", Kind::NoSerialDevice, 0},
    };
    for (const auto& c : cases) {
        const auto named = platform::ComNumberForPath(c.path, linked.PortsDir());
        EXPECT_EQ(named.kind, c.kind) << c.path;
        EXPECT_EQ(named.comNumber, c.com) << c.path;
    }
    // The device reported is the one the path leads to, not the link that was passed in.
    EXPECT_EQ(platform::ComNumberForPath(through.string(), linked.PortsDir()).device, linked.SlavePath());
}

// A device path the user gave means that device; port links stand in only for a COM name. A
// stale COM1 link to another unit's pseudo-terminal must not take over /dev/ttyS0, which the
// kernel's rule calls COM1 too.
TEST(ComNames, APathGivenIsThatDeviceWhateverItsNumbersLinkSays) {
    const testsupport::PtyPair other;
    const testsupport::PtyPair given;
    other.Link(1, other.SlavePath());
    other.Link(5, other.SlavePath());
    const fs::path byId = fs::path(other.PortsDir()).parent_path() / "usb-by-id-like";
    fs::create_symlink(given.SlavePath(), byId);
    // With a path given, the number has no say: a link is followed to its device, and a missing
    // path comes back as it stands. With an empty path the number is resolved, first by port link
    // (1), then by the kernel's rule (101), and 0 yields nothing.
    const struct {
        int com;
        std::string givenPath;
        std::optional<std::string> device;
    } cases[] = {
        {1, "/dev/ttyS0", "/dev/ttyS0"},
        {5, byId.string(), given.SlavePath()},
        {5, given.SlavePath(), given.SlavePath()},
        {5, "/dev/no-such-device", "/dev/no-such-device"},
        {1, "", other.SlavePath()},
        {101, "", "/dev/ttyUSB1"},
        {0, "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::PortDevice(c.com, c.givenPath, other.PortsDir()), c.device) << c.com << " " << c.givenPath;
    }
}

TEST(ComNames, StableLinkIsTheFirstLinkToTheSameDevice) {
    const testsupport::PtyPair pty;
    const fs::path dir = fs::path(pty.PortsDir()).parent_path() / "by-id";
    fs::create_directories(dir);
    // Created in reverse order, so that the expected usb-A shows the choice goes by name. usb-0
    // sorts before both but leads to another device and has to be passed over.
    fs::create_symlink(pty.SlavePath(), dir / "usb-B");
    fs::create_symlink(pty.SlavePath(), dir / "usb-A");
    fs::create_symlink("/dev/null", dir / "usb-0");
    EXPECT_EQ(platform::StableLinkOf(pty.SlavePath(), dir.string()), (dir / "usb-A").string());
    EXPECT_FALSE(platform::StableLinkOf("/dev/zero", dir.string()));
    EXPECT_FALSE(platform::StableLinkOf(pty.SlavePath(), (dir / "missing").string()));
}

}  // namespace
