// Where a USB adapter's ids come from.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ModemGuard.h"

namespace {

namespace fs = std::filesystem;

// An interface of a USB device sits below the device that carries the ids.
TEST(FindUsbIds, WalksUpToTheUsbDevice) {
    const fs::path root = fs::temp_directory_path() / ("usbids-" + std::to_string(::getpid()));
    const fs::path device = root / "usb1" / "1-2";
    fs::create_directories(device / "1-2:1.0" / "ttyUSB0");
    std::ofstream(device / "idVendor") << "0403\n";
    std::ofstream(device / "idProduct") << "6001\n";

    for (const fs::path& start : {device, device / "1-2:1.0" / "ttyUSB0"}) {
        const auto ids = platform::FindUsbIds(start.string());
        ASSERT_TRUE(ids.has_value()) << start;
        EXPECT_EQ(ids->vendor, "0403");
        EXPECT_EQ(ids->product, "6001");
    }
    EXPECT_FALSE(platform::FindUsbIds((root / "usb1").string()));
    fs::remove_all(root);
}

}  // namespace
