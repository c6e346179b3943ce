#include <gtest/gtest.h>

#include <filesystem>

#include "comms/ComPort.h"
#include "platform/ExecutableDir.h"

namespace {

// A test executable is never installed, so the program's folder is its own.
TEST(PortsFolder, DefaultsToPortsBesideTheExecutable) {
    const std::filesystem::path dir = platform::ExecutableDir();
    EXPECT_TRUE(std::filesystem::exists(dir / "ports_folder_test"));
    const comms::TApdComPort port;
    EXPECT_EQ(port.PortsDir(), (dir / "ports").string());
}

}  // namespace
