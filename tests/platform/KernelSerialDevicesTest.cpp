// The kernel's serial devices read from a tty class folder laid out as sysfs lays it out: links
// from the class folder to the devices, the serial core's `type`, a USB adapter's attributes on
// the USB device above its interface.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "peers/TempDir.h"
#include "platform/KernelSerialDevices.h"

namespace {

namespace fs = std::filesystem;

// Builds a small sysfs in a temporary folder: device folders below devices/, and class/tty with
// one link to each. AddTty returns the device's folder so that a test can write attributes into
// it.
class FakeSysfs {
public:
    // A tty at `devicePath` (below devices/), linked from the class folder as `name`.
    fs::path AddTty(const std::string& name, const std::string& devicePath) {
        // The name is appended to the path: ttyS0 under pnp0/00:00/tty becomes
        // devices/pnp0/00:00/tty/ttyS0.
        const fs::path device = dir_.Path() / "devices" / devicePath / name;
        fs::create_directories(device);
        // Succeeds if the folder is already there, so AddTty can be called repeatedly; a repeated
        // name, however, makes the link below throw.
        fs::create_directories(ClassFolder());
        fs::create_directory_symlink(device, fs::path(ClassFolder()) / name);
        return device;
    }
    // The line end is part of the imitation, as sysfs attributes end in one, and the reader has to
    // strip it. The folder must exist already, since a stream does not create it.
    static void Write(const fs::path& file, const std::string& line) { std::ofstream(file) << line << "\n"; }
    std::string ClassFolder() const { return (dir_.Path() / "class" / "tty").string(); }
    fs::path Devices() const { return dir_.Path() / "devices"; }

private:
    peers::TempDir dir_;
};

std::vector<std::string> Names(const std::vector<platform::KernelSerialDevice>& devices) {
    std::vector<std::string> names;
    for (const auto& device : devices) names.push_back(device.kernelName);
    return names;
}

// tty0 and ptmx are virtual and ttyS1 has type 0, a port with no hardware behind it, so all three
// are left out. ttyACM0 has no type file at all and stays: only a type that says 0 rules a device
// out.
TEST(KernelSerialDevices, AreTheHardwareTtysInComOrderWithoutTheUnfittedPorts) {
    FakeSysfs sysfs;
    sysfs.AddTty("tty0", "virtual/tty");
    sysfs.AddTty("ptmx", "virtual/tty");
    FakeSysfs::Write(sysfs.AddTty("ttyS0", "pnp0/00:00/tty") / "type", "4");
    FakeSysfs::Write(sysfs.AddTty("ttyS1", "platform/serial8250/tty") / "type", "0");
    FakeSysfs::Write(sysfs.AddTty("ttyS10", "platform/serial8250/tty") / "type", "4");
    FakeSysfs::Write(sysfs.AddTty("ttyS2", "platform/serial8250/tty") / "type", "4");
    sysfs.AddTty("ttyACM0", "pci0000:00/usb1/1-3/1-3:1.0/tty");

    const auto devices = platform::ListKernelSerialDevicesIn(sysfs.ClassFolder());
    // Order by COM number puts ttyS2 (3) before ttyS10 (11), where order by text would swap them;
    // ttyACM0 (200) comes last.
    EXPECT_EQ(Names(devices), (std::vector<std::string>{"ttyS0", "ttyS2", "ttyS10", "ttyACM0"}));
    EXPECT_EQ(devices[0].path, "/dev/ttyS0");
    EXPECT_EQ(devices[0].description, "");
    EXPECT_FALSE(devices[0].usb);
}

TEST(KernelSerialDevices, AUsbAdapterSaysWhatItIs) {
    FakeSysfs sysfs;
    const fs::path usb = sysfs.Devices() / "pci0000:00" / "usb1" / "1-1";
    // The tty lies several folders below 1-1, where the attributes go, so the reader has to climb
    // from the device to find them. This call also creates the 1-1 folder, so it must come before
    // the writes.
    sysfs.AddTty("ttyUSB0", "pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/tty");
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{{"idVendor", "0403"},
                                                                                      {"idProduct", "6001"},
                                                                                      {"manufacturer", "FTDI"},
                                                                                      {"product", "FT232R USB UART"},
                                                                                      {"serial", "A1B2C3"}}) {
        FakeSysfs::Write(usb / name, value);
    }

    const auto devices = platform::ListKernelSerialDevicesIn(sysfs.ClassFolder());
    ASSERT_EQ(devices.size(), 1U);
    EXPECT_EQ(devices[0].path, "/dev/ttyUSB0");
    // The description is the product text alone, without the manufacturer.
    EXPECT_EQ(devices[0].description, "FT232R USB UART");
    ASSERT_TRUE(devices[0].usb);
    EXPECT_EQ(devices[0].usb->manufacturer, "FTDI");
    EXPECT_EQ(devices[0].usb->product, "FT232R USB UART");
    EXPECT_EQ(devices[0].usb->serialNumber, "A1B2C3");
    // The ids are hexadecimal text without a prefix: "0403" is 0x0403, or 1027, not 403.
    EXPECT_EQ(devices[0].usb->vendorId, 0x0403);
    EXPECT_EQ(devices[0].usb->productId, 0x6001);
}

TEST(KernelSerialDevices, AreNoneWithoutTheClassFolder) {
    EXPECT_TRUE(platform::ListKernelSerialDevicesIn("/nonexistent/class/tty").empty());
}

}  // namespace
