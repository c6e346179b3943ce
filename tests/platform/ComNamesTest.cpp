#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ComNames.h"

namespace {

namespace fs = std::filesystem;

TEST(ComNames, KernelDevicesMapBothWays) {
    const std::pair<const char*, int> cases[] = {
        {"ttyS0", 1},   {"ttyS3", 4},  {"ttyUSB0", 100}, {"ttyUSB12", 112}, {"ttyACM1", 201}, {"ttyAMA0", 300},
        {"ttyS98", 99}, {"ttyS99", 0}, {"ttyXRUSB0", 0}, {"ttyS", 0},       {"ttyUSBx", 0},   {"pts/3", 0},
    };
    for (const auto& [name, com] : cases) {
        EXPECT_EQ(platform::ComNumberForKernelDevice(name), com) << name;
        if (com != 0) {
            EXPECT_EQ(platform::KernelDeviceForComNumber(com), std::string("/dev/") + name);
        }
    }
    EXPECT_FALSE(platform::KernelDeviceForComNumber(0));
    EXPECT_FALSE(platform::KernelDeviceForComNumber(400));
}

TEST(ComNames, PortLinksComeFirstAndResolveAgainstTheirFolder) {
    const fs::path dir = fs::temp_directory_path() / ("comnames-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::create_symlink("/dev/pts/7", dir / "COM100");
    fs::create_symlink("relative-target", dir / "COM2");
    fs::create_symlink("/dev/null", dir / "notaport");
    std::ofstream(dir / "COM9");  // a plain file is no link

    const auto links = platform::ListPortLinks(dir.string());
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].name, "COM100");
    EXPECT_EQ(links[1].name, "COM2");

    EXPECT_EQ(platform::ResolveComNumber(100, dir.string()), "/dev/pts/7");
    EXPECT_EQ(platform::ResolveComNumber(2, dir.string()), (dir / "relative-target").string());
    EXPECT_EQ(platform::ResolveComNumber(101, dir.string()), "/dev/ttyUSB1");
    EXPECT_FALSE(platform::ResolveComNumber(0, dir.string()));
    EXPECT_EQ(platform::ResolveComNumber(1, (dir / "missing").string()), "/dev/ttyS0");
    fs::remove_all(dir);
}

}  // namespace
