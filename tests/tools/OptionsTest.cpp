/*
 * Feeds lists of command-line words through Parse to ParseOptions and checks both outcomes: a
 * filled `options` or an `error` text. The accepting tests assert `options` before they
 * dereference it, then compare single fields. The table at the end holds word lists that must be
 * refused, and compares the whole message.
 */
#include <gtest/gtest.h>

#include "Options.h"

namespace tqlsim {
namespace {

// Taking the vector by value lets a test write its words as a braced list. The views point at
// string literals, so they stay valid after the vector is gone.
ParsedOptions Parse(std::vector<std::string_view> args) {
    return ParseOptions(args);
}

TEST(Options, ReadsDeviceFaultsAndRun) {
    const auto parsed =
        Parse({"--ports-dir", "p", "--com", "5", "--device-type", "III", "--old-release", "--no-plugin", "--error-on",
               "AT+WOPEN=3", "--nak-every", "4", "--baud", "19200", "--expect-upgrade", "a,b,c", "--exit-after-sub"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const Options& o = *parsed.options;
    EXPECT_EQ(o.portsDir, "p");
    EXPECT_EQ(o.comNumber, 5);
    EXPECT_EQ(o.module.deviceType, DeviceType::III);
    EXPECT_EQ(o.module.release, "R65");
    EXPECT_FALSE(o.module.plugin);
    EXPECT_EQ(o.module.errorOn, std::vector<std::string>{"AT+WOPEN=3"});
    EXPECT_EQ(o.module.faults.nakEvery, 4);
    EXPECT_EQ(o.baud, 19200U);
    // The value "a,b,c" is split at its commas into three names; "a,b" is refused in the table
    // below.
    EXPECT_EQ(o.expectUpgrade.size(), 3U);
    EXPECT_TRUE(o.exitAfterSub);
}

TEST(Options, ReadsLineFaultsAndTimings) {
    const auto parsed = Parse({"--ports-dir", "p", "--com", "5", "--drop-byte-every", "7", "--duplicate-byte-every",
                               "9", "--noise-lines", "--nak-always", "--ack-delay-ms", "40", "--line-quiet-ms", "80"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const ModuleOptions& m = parsed.options->module;
    EXPECT_EQ(m.dropByteEvery, 7);
    EXPECT_EQ(m.duplicateByteEvery, 9);
    EXPECT_TRUE(m.noiseLines);
    EXPECT_TRUE(m.faults.nakAlways);
    EXPECT_EQ(m.faults.ackDelay, Ms{40});
    EXPECT_EQ(m.timing.lineQuiet, Ms{80});
}

TEST(Options, SampleFilesNeedNoPortAndTakeTheSuffix) {
    const auto parsed = Parse({"--sample-files", "samples", "--suffix", "31"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->sampleFilesDir, "samples");
    EXPECT_EQ(parsed.options->module.suffix, "31");
    // The version request still comes through although an unknown option follows it.
    EXPECT_TRUE(Parse({"--version", "--frobnicate"}).version);
}

struct BadCase {
    std::vector<std::string_view> args;
    const char* error;
};
// googletest finds this by argument-dependent lookup, so it must stay in BadCase's namespace; a
// failing case is then shown by its expected message.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.error;
}

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefusedWithAReason) {
    const auto parsed = Parse(GetParam().args);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.error, GetParam().error);
}

// "0" is below the minimum and "5x" has a character left after its number, yet both earn the same
// message.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptions,
    ::testing::Values(
        BadCase{{"--com", "5"}, "--ports-dir and --com are required"},
        BadCase{{"--ports-dir", "p", "--com", "0"}, "--com expects a whole number of at least 1"},
        BadCase{{"--ports-dir", "p", "--com", "5x"}, "--com expects a whole number of at least 1"},
        BadCase{{"--ports-dir", "p", "--com"}, "--com needs a value"},
        BadCase{{"--ports-dir", "p", "--com", "1", "--device-type", "IV"}, "--device-type expects II or III"},
        BadCase{{"--ports-dir", "p", "--com", "1", "--expect-upgrade", "a,b"}, "--expect-upgrade expects three files"},
        BadCase{{"--sample-files", "d", "--ports-dir", "p"}, "--sample-files plays no unit: no --ports-dir or --com"},
        BadCase{{"--frobnicate"}, "unknown option --frobnicate"}));

}  // namespace
}  // namespace tqlsim
