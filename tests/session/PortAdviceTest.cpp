// The advice under a port that would not open, and for a ModemManager that will not leave a
// port alone: the words for each case.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "session/PortAdvice.h"

namespace {

using platform::OpenFailureFacts;
using platform::OpenFailureKind;

// The name becomes part of the GoogleTest test name, so it must be unique and made of letters,
// digits and underscores.
struct HintCase {
    const char* name;
    OpenFailureFacts facts;
    const char* hint;
};

// Common start for the builders below, which overwrite only what their case needs. Fields left
// alone keep their defaults, so a hint that wrongly used one would show up in the compared text.
OpenFailureFacts Facts(OpenFailureKind kind) {
    OpenFailureFacts facts;
    facts.kind = kind;
    facts.comName = "COM100";
    facts.devicePath = "/dev/ttyUSB0";
    return facts;
}

// An empty group stands for one that could not be found out.
OpenFailureFacts WithGroup(const char* group) {
    OpenFailureFacts facts = Facts(OpenFailureKind::Permission);
    facts.group = group;
    return facts;
}

// Covers the different kinds of a busy port. The holders are the processes known to have it open,
// heldHere says this program has it open itself, and modemManager tells of a running ModemManager
// even when no holder is known.
OpenFailureFacts HeldBy(std::vector<platform::PortHolder> holders, bool heldHere = false,
                        std::optional<platform::PortHolder> modemManager = std::nullopt) {
    OpenFailureFacts facts = Facts(OpenFailureKind::Busy);
    facts.holders = std::move(holders);
    facts.heldHere = heldHere;
    facts.modemManager = std::move(modemManager);
    return facts;
}

OpenFailureFacts MissingLinkTarget() {
    OpenFailureFacts facts = Facts(OpenFailureKind::MissingLinkTarget);
    facts.comName = "COM5";
    // The link and its target are both set, because the hint has to name both.
    facts.linkPath = "/opt/tql/ports/COM5";
    facts.devicePath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    return facts;
}

// The ports present are passed in, so the text does not depend on the machine that runs the test.
OpenFailureFacts NoDevice(std::vector<std::string> present) {
    OpenFailureFacts facts = Facts(OpenFailureKind::NoDevice);
    facts.comName = "COM12";
    facts.devicePath = "/dev/ttyS11";
    facts.presentPorts = std::move(present);
    return facts;
}

// Used both as a holder and as the running service: the first makes the hint certain, the second
// alone only "probably".
const platform::PortHolder kModemManager{612, "ModemManager"};

class OpenFailureHintCases : public ::testing::TestWithParam<HintCase> {};

TEST_P(OpenFailureHintCases, TellsWhatToDo) {
    // The whole text is compared, so any change of wording must be made in the table too. All of
    // these cases use the window's wording.
    EXPECT_EQ(session::OpenFailureHint(GetParam().facts, session::THintFront::Window), GetParam().hint);
}

// The group "root" is treated like an unknown one, since joining it would give far more than
// access to a port. For a busy port the order of the cases matters: ModemManager among the holders
// gets its own remedy even when "screen" is listed before it. With no holder known, the hint turns
// to this program's own windows, then to a running ModemManager, and last to the fuser command.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureHintCases,
    ::testing::Values(
        HintCase{"PermissionNamesTheGroupAndTheCommand", WithGroup("dialout"),
                 "You may not use /dev/ttyUSB0. It belongs to the group \"dialout\": add yourself to it with "
                 "\"sudo usermod -aG dialout $USER\", then log out and in again."},
        HintCase{"PermissionUsesTheDevicesOwnGroup", WithGroup("uucp"),
                 "You may not use /dev/ttyUSB0. It belongs to the group \"uucp\": add yourself to it with "
                 "\"sudo usermod -aG uucp $USER\", then log out and in again."},
        HintCase{"PermissionNeverSuggestsTheRootGroup", WithGroup("root"),
                 "You may not use /dev/ttyUSB0: ask the administrator for access to it."},
        HintCase{"PermissionWithAnUnknownGroup", WithGroup(""),
                 "You may not use /dev/ttyUSB0: ask the administrator for access to it."},
        HintCase{"BusyNamesTheHolder", HeldBy({{4242, "minicom"}}),
                 "/dev/ttyUSB0 is in use by minicom (process 4242): close that program, then open the port "
                 "again."},
        HintCase{"BusyNamesEveryHolder", HeldBy({{17, "screen"}, {4242, "minicom"}}),
                 "/dev/ttyUSB0 is in use by screen (process 17), minicom (process 4242): close that program, "
                 "then open the port again."},
        HintCase{"BusyByModemManagerGivesItsRemedy", HeldBy({{17, "screen"}, kModemManager}, false, kModemManager),
                 "/dev/ttyUSB0 is in use by ModemManager (process 612). ModemManager probes serial ports for "
                 "modems: stop it with \"sudo systemctl stop ModemManager\", or keep it off this adapter with a "
                 "udev rule that sets ID_MM_DEVICE_IGNORE."},
        HintCase{"BusyInAnotherSessionWindow", HeldBy({}, true),
                 "/dev/ttyUSB0 is already open in another session window."},
        HintCase{"BusyWithAHiddenHolderWhileModemManagerRuns", HeldBy({}, false, kModemManager),
                 "/dev/ttyUSB0 is in use, probably by ModemManager (process 612). ModemManager probes serial "
                 "ports for modems: stop it with \"sudo systemctl stop ModemManager\", or keep it off this "
                 "adapter with a udev rule that sets ID_MM_DEVICE_IGNORE."},
        HintCase{"BusyWithAHiddenHolder", HeldBy({}),
                 "/dev/ttyUSB0 is in use by another program; \"sudo fuser -v /dev/ttyUSB0\" names it."},
        HintCase{"MissingLinkTargetNamesLinkAndTarget", MissingLinkTarget(),
                 "The port link /opt/tql/ports/COM5 points to "
                 "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0, which does not exist: the "
                 "device is not plugged in."},
        HintCase{"NoDeviceListsThePortsThatExist", NoDevice({"COM1", "COM100", "COM5"}),
                 "COM12 names no serial device on this computer. Ports present: COM1, COM100, COM5."},
        HintCase{"NoDeviceAndNoPorts", NoDevice({}),
                 "COM12 names no serial device on this computer. No serial ports are present."},
        HintCase{"OtherErrorsHaveNoHint", Facts(OpenFailureKind::Other), ""}),
    [](const ::testing::TestParamInfo<HintCase>& param) { return std::string(param.param.name); });

// The console's run holds the other port itself: another unit names the same device.
TEST(OpenFailureHint, APortHeldByThisProgramIsWordedForTheFrontEnd) {
    // Same facts as the "BusyInAnotherSessionWindow" case; only the front end differs, and with it
    // the words.
    EXPECT_EQ(session::OpenFailureHint(HeldBy({}, true), session::THintFront::Console),
              "/dev/ttyUSB0 is already open for another unit of this run.");
}

struct NetworkCase {
    const char* port;
    // An errno value.
    int error;
    const char* hint;
};

// Each way a connection to a serial server fails names the host, the port and the cause.
TEST(NetworkOpenFailureHint, NamesHostPortAndCause) {
    // EPROTO has opposite meanings by scheme: for rfc2217 the server did not speak the protocol
    // and tcp is suggested, for tcp it did and rfc2217 is suggested. An IPv6 address loses its
    // brackets when the host stands alone, as in "fd00::7 did not answer", and keeps them before a
    // port number. ECONNRESET has no advice of its own and falls back to the system's error text.
    const NetworkCase cases[] = {
        {"rfc2217://plant-a:4001", ENOENT,
         "The host name \"plant-a\" is not known: check its spelling, or give the server's address instead."},
        {"rfc2217://10.0.4.20:4001", ECONNREFUSED,
         "10.0.4.20 refused the connection on port 4001: no serial server listens there. Check the port number and "
         "that the server runs."},
        {"tcp://10.0.4.20:4002", EHOSTUNREACH,
         "10.0.4.20 cannot be reached from this computer (No route to host): check the address and the network."},
        {"rfc2217://[fd00::7]:4001", ETIMEDOUT,
         "fd00::7 did not answer on port 4001 within 5 s: check the address, the network and any firewall between."},
        {"rfc2217://[fd00::7]:4001", EBUSY,
         "The serial server at [fd00::7]:4001 closed the connection at once: its port is in use by another client. "
         "Close that client, then open the port again."},
        {"rfc2217://10.0.4.20:4002", EPROTO,
         "10.0.4.20:4002 did not answer as an RFC 2217 server within 2 s: if it is a raw TCP port, name it "
         "tcp://10.0.4.20:4002."},
        {"tcp://10.0.4.20:4001", EPROTO,
         "10.0.4.20:4001 speaks telnet: name it rfc2217://10.0.4.20:4001 (as a raw port it would corrupt the "
         "upload's 0xFF bytes)."},
        {"tcp://10.0.4.20:4001", ECONNRESET, "The connection to 10.0.4.20:4001 failed: Connection reset by peer."},
    };
    for (const NetworkCase& c : cases) {
        // The port and errno are printed on failure because several cases share one or the other.
        EXPECT_EQ(session::NetworkOpenFailureHint(c.port, c.error), c.hint) << c.port << " " << c.error;
    }
}

// A port link to a serial server is described as the server, not as a missing device.
TEST(NetworkOpenFailureHint, PortLinkToAServerIsDescribedAsTheServer) {
    const std::string dir = testing::TempDir() + "port-advice-links";
    // Clears what an aborted run may have left; create_symlink() would throw if the link were
    // still there.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // A symbolic link may hold any text as its target, so the server's address is stored in it
    // directly. No file of that name exists, which is why such a link could be mistaken for one to
    // an unplugged device.
    std::filesystem::create_symlink("rfc2217://10.0.4.20:4001", dir + "/COM7");
    // Port number 7 leads to the link COM7 in the given folder. The expected text comes from the
    // function for network ports, so its wording is fixed only in the table above.
    EXPECT_EQ(session::DescribeOpenFailure(7, dir, ECONNREFUSED, session::THintFront::Window),
              session::NetworkOpenFailureHint("rfc2217://10.0.4.20:4001", ECONNREFUSED));
    std::filesystem::remove_all(dir);
}

TEST(RawLineNotice, SaysTheLineIsTheServers) {
    EXPECT_EQ(session::RawLineNotice(1001, "tcp://10.0.4.20:4002"),
              "COM1001 is the raw TCP port 10.0.4.20:4002: its line speed and framing are the serial server's; this "
              "program's line settings do not reach it.");
}

TEST(ModemServiceAdvice, GivesTheUdevRuleFilledInWithTheAdaptersIds) {
    // The vendor id comes first and the product id second, as in the rule. Both are quoted hex
    // strings without a 0x prefix, the form in which udev compares these attributes.
    EXPECT_EQ(session::ModemServiceAdvice({"/dev/ttyUSB0", "Not authorized", platform::UsbIds{"0403", "6001"}}),
              "ModemManager would not leave /dev/ttyUSB0 alone (Not authorized) and may disturb the upgrade. Keep it "
              "off this adapter with the udev rule ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", "
              "ENV{ID_MM_DEVICE_IGNORE}=\"1\" in /etc/udev/rules.d/99-tql772-upgrader.rules, run \"sudo udevadm "
              "control --reload\" and plug the adapter in again.");
}

TEST(ModemServiceAdvice, SaysWhereTheIdsAreWhenTheyAreUnknown) {
    // Without ids the rule keeps its shape, with placeholders to fill in and a pointer to lsusb.
    // Only this part is searched for, since the previous test already fixes the full sentence.
    EXPECT_NE(session::ModemServiceAdvice({"/dev/ttyACM0", "Timeout", std::nullopt})
                  .find("ATTRS{idVendor}==\"<vendor id>\", ATTRS{idProduct}==\"<product id>\" (lsusb shows the ids), "
                        "ENV{ID_MM_DEVICE_IGNORE}=\"1\""),
              std::string::npos);
}

}  // namespace
