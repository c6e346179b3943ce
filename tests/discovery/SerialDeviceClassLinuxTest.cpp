/*
 * Checks how a directory of COM links and the kernel's serial devices become port names and
 * details on Linux. Each test fills a temporary directory through Link, builds a device class over
 * it and calls List, which also fills `details`. Most tests pass in a function that returns a
 * made-up device list, so their results do not depend on the computer; those that use the real
 * devices check only what holds on any machine.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "discovery/PortDiscovery.h"
#include "platform/SerialDeviceClassLinux.h"

namespace {

namespace fs = std::filesystem;
using platform::KernelSerialDevice;
using Names = std::vector<std::string>;

// The two adapters differ in every field, so details taken from the wrong device would be noticed.
const platform::UsbAdapter kFtdi{"FTDI", "FT232R USB UART", "A1B2C3", 0x0403, 0x6001};
const platform::UsbAdapter kModem{"Acme", "USB modem", "M0D3M", 0x1234, 0x5678};

class LinuxPortsClass : public ::testing::Test {
protected:
    // The target need not exist, and a relative one is resolved from the link's own directory, not
    // from the working directory. A failure to create the link throws and so fails the test.
    void Link(const std::string& name, const std::string& target) { fs::create_symlink(target, Path(name)); }
    std::string Path(const std::string& name) const { return (fs::path(dir.path().toStdString()) / name).string(); }

    // The list over the Linux serial device class and the Linux telephony service.
    Names List(platform::SerialDeviceClass& ports) {
        // Tests that compare the whole list rely on this service adding no names of its own.
        const auto telephony = platform::MakeSystemTelephony();
        Names list;
        discovery::ListComPorts(list, &details, ports, *telephony);
        return list;
    }

    QTemporaryDir dir;
    std::vector<discovery::ComPortInfo> details;
};

TEST_F(LinuxPortsClass, PortLinksComeFirstWithTheDevicesTheyPointTo) {
    // A pseudo-terminal gives the test a real terminal device without hardware. The master stays
    // open until the checks are done, because its terminal goes away when it is closed.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    // COM42 is linked before COM41 but expected after it: the order does not come from when the
    // links were made.
    Link("COM42", "/dev/null");
    Link("COM41", terminal);
    const auto ports = platform::MakeSystemSerialDeviceClass(dir.path().toStdString());

    const Names list = List(*ports);

    ASSERT_GE(list.size(), 2u);  // the machine's own serial devices follow
    EXPECT_EQ(list[0], "COM41");
    EXPECT_EQ(list[1], "COM42");
    ASSERT_EQ(details.size(), list.size());
    EXPECT_EQ(details[0].devicePath, terminal);
    EXPECT_EQ(details[1].devicePath, "/dev/null");
    ::close(master);
}

TEST_F(LinuxPortsClass, KernelDevicesFollowUnderTheirComNumbersUnlessALinkTakesIt) {
    std::ofstream(Path("acm9"));  // stands in for a device node
    Link("COM5", "/dev/null");
    Link("COM7", "acm9");
    platform::LinuxSerialDeviceClass ports(dir.path().toStdString(), [&] {
        return std::vector<KernelSerialDevice>{{"ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART", kFtdi},
                                               {"ttyXRUSB0", "/dev/ttyXRUSB0", "no COM number", std::nullopt},
                                               {"ttyS4", "/dev/ttyS4", "taken by the link COM5", std::nullopt},
                                               {"ttyACM9", Path("acm9"), "USB modem", kModem},
                                               {"ttyS0", "/dev/ttyS0", "", std::nullopt}};
    });

    // Links come first, then the kernel's devices in the order the function gave them. ttyUSB0
    // becomes COM100, ttyACM9 becomes COM209 and ttyS0 becomes COM1. ttyS4 would be COM5, which a
    // link already holds, and ttyXRUSB0 has no number, so both are left out. The modem appears
    // twice, as COM7 through its link and as COM209.
    EXPECT_EQ(List(ports), (Names{"COM5", "COM7", "COM100", "COM209", "COM1"}));
    ASSERT_EQ(details.size(), 5u);
    EXPECT_EQ(details[1].devicePath, Path("acm9"));
    EXPECT_EQ(details[1].description, "USB modem");  // the link points at that device
    ASSERT_TRUE(details[1].usb.has_value());
    EXPECT_EQ(details[1].usb->serialNumber, "M0D3M");
    EXPECT_EQ(details[2].devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(details[2].description, "FT232R USB UART");
    ASSERT_TRUE(details[2].usb.has_value());
    EXPECT_EQ(details[2].usb->vendorId, 0x0403);
    EXPECT_FALSE(details[4].usb.has_value());
}

// A link to the adapter's stable name keeps its COM number in any USB socket; the adapter's
// details come with it, and a link whose adapter is unplugged is still listed, by its path only.
TEST_F(LinuxPortsClass, ALinkThroughSerialByIdCarriesTheAdaptersDetails) {
    fs::create_directories(Path("by-id"));
    std::ofstream(Path("ttyUSB3"));  // stands in for the device node
    Link("by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "../ttyUSB3");
    // COM5 reaches the device in two steps, through the by-id link to ttyUSB3, so the adapter is
    // found only if the whole chain is followed.
    Link("COM5", Path("by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"));
    Link("COM6", Path("by-id/usb-unplugged-if00-port0"));
    platform::LinuxSerialDeviceClass ports(dir.path().toStdString(), [&] {
        return std::vector<KernelSerialDevice>{{"ttyUSB3", Path("ttyUSB3"), "FT232R USB UART", kFtdi}};
    });

    EXPECT_EQ(List(ports), (Names{"COM5", "COM6", "COM103"}));
    // The path shown is the link's direct target, not the ttyUSB3 at the end of the chain,
    // although the adapter's details come from there.
    EXPECT_EQ(details[0].devicePath, Path("by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"));
    ASSERT_TRUE(details[0].usb.has_value());
    EXPECT_EQ(details[0].usb->serialNumber, "A1B2C3");
    EXPECT_EQ(details[1].devicePath, Path("by-id/usb-unplugged-if00-port0"));
    EXPECT_FALSE(details[1].usb.has_value());
}

// A port name is read into seven bytes: a link with a longer name ends the list there.
TEST_F(LinuxPortsClass, LinkNameLongerThanSixCharactersEndsTheList) {
    Link("COM1", "/dev/null");
    Link("COM1000", "/dev/null");
    Link("COM5", "/dev/null");
    platform::LinuxSerialDeviceClass ports(dir.path().toStdString(), [] {
        return std::vector<KernelSerialDevice>{{"ttyS1", "/dev/ttyS1", "", std::nullopt}};
    });

    // The names are taken in text order, COM1, COM1000, COM5, so the long name also cuts off COM5;
    // by number COM5 would have come before it. The kernel's ttyS1, which would follow as COM2, is
    // lost too.
    EXPECT_EQ(List(ports), (Names{"COM1"}));
}

// Runs against the computer's own ports, which may be none, so only the pairing of names and
// details can be checked.
TEST(SystemPortList, GivesOneDetailPerName) {
    Names list{"stale"};
    std::vector<discovery::ComPortInfo> details;
    discovery::ListComPorts(list, &details);
    ASSERT_EQ(details.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(details[i].name, list[i]);
}

}  // namespace
