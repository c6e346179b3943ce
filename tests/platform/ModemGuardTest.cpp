// The warning for a ModemManager that will not leave a port alone, and where the adapter's ids
// come from.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ModemGuard.h"

namespace {

namespace fs = std::filesystem;

TEST(ModemServiceRefusal, GivesTheUdevRuleFilledInWithTheAdaptersIds) {
    EXPECT_EQ(platform::ModemServiceRefusal("/dev/ttyUSB0", "Not authorized", platform::UsbIds{"0403", "6001"}),
              "ModemManager would not leave /dev/ttyUSB0 alone (Not authorized) and may disturb the upgrade. Keep it "
              "off this adapter with the udev rule ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", "
              "ENV{ID_MM_DEVICE_IGNORE}=\"1\" in /etc/udev/rules.d/99-tql772-upgrader.rules, run \"sudo udevadm "
              "control --reload\" and plug the adapter in again.");
}

TEST(ModemServiceRefusal, SaysWhereTheIdsAreWhenTheyAreUnknown) {
    EXPECT_NE(platform::ModemServiceRefusal("/dev/ttyACM0", "Timeout", std::nullopt)
                  .find("ATTRS{idVendor}==\"<vendor id>\", ATTRS{idProduct}==\"<product id>\" (lsusb shows the ids), "
                        "ENV{ID_MM_DEVICE_IGNORE}=\"1\""),
              std::string::npos);
}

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
