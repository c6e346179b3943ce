// Network port names: the forms the command line and the port links accept, and the rest.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/NetworkPortName.h"

namespace {

using platform::NetworkPortName;
using platform::NetworkScheme;

// One input and what parsing must give: the scheme, host and port, or nullopt where the text must
// be refused.
struct NameCase {
    const char* text;
    std::optional<NetworkPortName> parsed;
};

// The prefix given at instantiation makes these tests run as
// NetworkPortNameTest/NetworkPortNameTest, a suite apart from the plain TESTs below that share the
// name.
class NetworkPortNameTest : public ::testing::TestWithParam<NameCase> {};

// Comparing whole optionals lets one check cover both outcomes: a refused name that parses fails
// just as a wrong port does.
TEST_P(NetworkPortNameTest, ParsesWellFormedNamesOnly) {
    EXPECT_EQ(platform::ParseNetworkPortName(GetParam().text), GetParam().parsed) << GetParam().text;
}

// Ports 1 and 65535 pass, 0 and 65536 do not. An IPv6 host needs brackets, since in fd00::7:4001
// the port could be part of the address; the parsed host drops them, and a plain name inside them
// is refused.
INSTANTIATE_TEST_SUITE_P(
    NetworkPortNameTest, NetworkPortNameTest,
    ::testing::Values(NameCase{"rfc2217://127.0.0.1:4001", NetworkPortName{NetworkScheme::Rfc2217, "127.0.0.1", 4001}},
                      NameCase{"tcp://plant-a.example:2000",
                               NetworkPortName{NetworkScheme::RawTcp, "plant-a.example", 2000}},
                      NameCase{"rfc2217://[fd00::7]:65535", NetworkPortName{NetworkScheme::Rfc2217, "fd00::7", 65535}},
                      NameCase{"tcp://[::1]:1", NetworkPortName{NetworkScheme::RawTcp, "::1", 1}},
                      NameCase{"rfc2217://host", std::nullopt}, NameCase{"rfc2217://host:", std::nullopt},
                      NameCase{"rfc2217://:4001", std::nullopt}, NameCase{"rfc2217://host:0", std::nullopt},
                      NameCase{"rfc2217://host:65536", std::nullopt}, NameCase{"rfc2217://host:+40", std::nullopt},
                      NameCase{"rfc2217://fd00::7:4001", std::nullopt}, NameCase{"rfc2217://[host]:4001", std::nullopt},
                      NameCase{"tcp://host:4001/x", std::nullopt}, NameCase{"tcp://ho st:4001", std::nullopt},
                      NameCase{"tcp://$(reboot):4001", std::nullopt}, NameCase{"socket://host:4001", std::nullopt},
                      NameCase{"/dev/ttyUSB0", std::nullopt}, NameCase{"COM5", std::nullopt}));

TEST(NetworkPortNameTest, SchemeAloneMakesANetworkName) {
    EXPECT_TRUE(platform::IsNetworkPortName("rfc2217://"));
    EXPECT_TRUE(platform::IsNetworkPortName("tcp://x"));
    EXPECT_FALSE(platform::IsNetworkPortName("/dev/tcp://x"));
    EXPECT_FALSE(platform::IsNetworkPortName("COM7"));
}

// The brackets that parsing removed come back, so the last colon again separates the port; IPv4
// stays bare.
TEST(NetworkPortNameTest, ServerAddressBracketsIpv6) {
    EXPECT_EQ(platform::ServerAddress({NetworkScheme::Rfc2217, "fd00::7", 4001}), "[fd00::7]:4001");
    EXPECT_EQ(platform::ServerAddress({NetworkScheme::RawTcp, "10.0.4.20", 2000}), "10.0.4.20:2000");
}

}  // namespace
