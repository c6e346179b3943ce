#include <gtest/gtest.h>

#include <filesystem>

#include "comms/ComPort.h"
#include "platform/ExecutableDir.h"

namespace {

TEST(PortsFolder, DefaultsToPortsBesideTheExecutable) {
    const std::filesystem::path dir = platform::ExecutableDir();
    EXPECT_TRUE(std::filesystem::exists(dir / "comms_unit_test"));
    const comms::TApdComPort port;
    EXPECT_EQ(port.PortsDir(), (dir / "ports").string());
}

}  // namespace
