/*
 * Checks the first pass of ListComPorts over a scripted serial device class, with telephony either
 * unavailable or expected to stay unasked. One group of cases varies the devices and compares the
 * names; the other takes away one thing the pass needs and expects an empty list. Both begin with
 * a stale entry, which ListComPorts has to clear, and both ask AllReleased(), so a pass that ends
 * early must still give back what it took. The last test checks that the details stay in step with
 * the names.
 */
#include <gtest/gtest.h>

#include <functional>

#include "FakeSerialDeviceClass.h"
#include "FakeTelephony.h"
#include "discovery/PortDiscovery.h"

namespace {

using testsupport::FakePortDevice;
using testsupport::FakeSerialDeviceClass;
using testsupport::FakeTelephony;
using testsupport::Port;
using testsupport::PortWithoutKey;
using testsupport::PortWithoutName;
using Names = std::vector<std::string>;

// `name` becomes part of the test's name, so it must be unique within the suite and hold only
// letters, digits and underscores.
struct FirstPassCase {
    const char* name;
    std::vector<FakePortDevice> devices;
    Names expected;
};

class FirstPass : public ::testing::TestWithParam<FirstPassCase> {};

// No telephony service here, so the list is what the first pass found.
TEST_P(FirstPass, ListsTheDevicesUpToTheFirstUnusableOne) {
    FakeSerialDeviceClass ports;
    ports.devices = GetParam().devices;
    FakeTelephony telephony({}, /*available=*/false);
    Names list{"stale entry"};

    discovery::ListComPorts(list, nullptr, ports, telephony);

    EXPECT_EQ(list, GetParam().expected);
    EXPECT_TRUE(ports.AllReleased());
    // A first pass that stops at an unusable device is not a failure: the modem pass still follows
    // and tries to initialize telephony once.
    EXPECT_EQ(telephony.Record().initializeCalls, 1);
}

// A device is listed, skipped or ends the pass. Names that do not begin with "COM" in any case,
// such as "LPT1" or "CO", are skipped. After "COM" the number is read as atoi would: " 5", "+7"
// and "9x" give 5, 7 and 9 and are listed as spelled, while "", "X9", "0" and "-1" give nothing
// above zero and end the pass. So does a name over six characters: "COM123" fits, "COM1234" does
// not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstPass,
    ::testing::Values(FirstPassCase{"enumeration_order_and_spelling_kept",
                                    {Port("COM2"), Port("com12"), Port("COM123")},
                                    {"COM2", "com12", "COM123"}},
                      FirstPassCase{"no_port_name_stops", {Port("COM1"), PortWithoutName(), Port("COM3")}, {"COM1"}},
                      FirstPassCase{"seven_characters_stop", {Port("COM1"), Port("COM1234"), Port("COM3")}, {"COM1"}},
                      FirstPassCase{"unopenable_key_stops", {Port("COM1"), PortWithoutKey(), Port("COM3")}, {"COM1"}},
                      FirstPassCase{"other_names_skipped",
                                    {Port("LPT1"), Port("COM2"), Port("CO"), Port(""), Port("Com4")},
                                    {"COM2", "Com4"}},
                      FirstPassCase{"com0_stops", {Port("COM1"), Port("COM0"), Port("COM3")}, {"COM1"}},
                      FirstPassCase{"com_and_no_digit_stops", {Port("COM1"), Port("COMX9"), Port("COM3")}, {"COM1"}},
                      FirstPassCase{"bare_com_stops", {Port("COM"), Port("COM3")}, {}},
                      FirstPassCase{"negative_number_stops", {Port("COM-1"), Port("COM3")}, {}},
                      FirstPassCase{"leading_zero_listed_as_spelled", {Port("COM03")}, {"COM03"}},
                      FirstPassCase{"number_read_as_c_library_does",
                                    {Port("COM 5"), Port("COM+7"), Port("COM9x")},
                                    {"COM 5", "COM+7", "COM9x"}},
                      FirstPassCase{"no_devices", {}, {}}),
    [](const auto& tc) { return tc.param.name; });

struct PreconditionCase {
    const char* name;
    std::function<void(FakeSerialDeviceClass&)> breakIt;
};

class MissingPrecondition : public ::testing::TestWithParam<PreconditionCase> {};

// The devices include a usable COM1 and telephony offers COM5, so an empty list can only come from
// the one thing `breakIt` took away. Unlike an unusable device, a missing precondition ends the
// whole listing before the modem pass.
TEST_P(MissingPrecondition, LeavesTheListEmptyAndDoesNotAskTelephony) {
    FakeSerialDeviceClass ports;
    ports.devices = {Port("COM1")};
    GetParam().breakIt(ports);
    FakeTelephony telephony({testsupport::Modem("Modem", "COM5")});
    Names list{"stale entry"};

    discovery::ListComPorts(list, nullptr, ports, telephony);

    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(ports.AllReleased());
    EXPECT_EQ(telephony.Record().initializeCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingPrecondition,
    ::testing::Values(PreconditionCase{"no_class_guid", [](auto& p) { p.guidCount = 0; }},
                      PreconditionCase{"guids_not_delivered", [](auto& p) { p.guidsFail = true; }},
                      PreconditionCase{"no_device_set", [](auto& p) { p.noDeviceSet = true; }},
                      PreconditionCase{"no_configuration_manager", [](auto& p) { p.noConfigManager = true; }},
                      PreconditionCase{"no_key_function", [](auto& p) { p.noOpenKeyFunction = true; }}),
    [](const auto& tc) { return tc.param.name; });

// LPT1 sits between the two ports so that a skipped device which still left a detail would shift
// the second entry. The stale detail has to go as well, or the size would be 3.
TEST(PortDetails, OneEntryPerListedNameInListOrder) {
    FakeSerialDeviceClass ports;
    ports.devices = {{"COM3", true, "/dev/ttyS2", "16550A UART"},
                     {"LPT1", true, "/dev/lp0", "printer"},
                     {"COM100", true, "/dev/ttyUSB0", "FT232R USB UART"}};
    FakeTelephony telephony({}, /*available=*/false);
    Names list;
    std::vector<discovery::ComPortInfo> details{{"stale", "", "", std::nullopt, {}}};

    discovery::ListComPorts(list, &details, ports, telephony);

    // The asserts end the test here if a size is wrong, before details[1] is read.
    ASSERT_EQ(list, (Names{"COM3", "COM100"}));
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0].name, "COM3");
    EXPECT_EQ(details[0].devicePath, "/dev/ttyS2");
    EXPECT_EQ(details[0].description, "16550A UART");
    EXPECT_EQ(details[1].name, "COM100");
    EXPECT_EQ(details[1].devicePath, "/dev/ttyUSB0");
}

}  // namespace
