/*
 * Pins down how a device's reply is parsed: tables pair reply texts with the release number or
 * hardware suffix expected from them, the latter also giving a firmware file name.
 */
#include <gtest/gtest.h>

#include "session/VersionCheck.h"

namespace {

TEST(ReleaseNumber, ReadsTheTwoCharactersAfterTheFirstR) {
    // Only two characters count, so "R7.46.0" reads "7." and gives 7; a lower-case r gives 0.
    const std::pair<const char*, int> cases[] = {
        {"R73 Q24 ", 73},       {"R7.46.0", 7}, {"R65b", 65}, {"no release", 0}, {"r73", 0},
        {"ATE1;I3\r\nR71", 71}, {"R", 0},       {"R 9", 9},   {"R-5", -5},       {"Rx1", 0},
    };
    for (const auto& [reply, number] : cases) EXPECT_EQ(session::ReleaseNumber(reply), number) << reply;
}

TEST(HardwareSuffix, TakesLettersAndDigitsUpToTheBlank) {
    // nullptr means no suffix: in "Q24\r\nOK " the line end comes before the blank.
    const std::pair<const char*, const char*> cases[] = {
        {"R7.3 Q24 2006", "24"}, {"r7 q2406B x", "2406B"}, {"Q24", nullptr},
        {"Q 24", nullptr},       {"no suffix ", nullptr},  {"Q2/4 x", nullptr},
        {"Q* x", nullptr},       {"Q../x y", nullptr},     {"Q24\r\nOK ", nullptr},
    };
    for (const auto& [reply, suffix] : cases) {
        const auto found = session::HardwareSuffix(reply);
        if (suffix == nullptr) {
            EXPECT_FALSE(found) << reply;
        } else {
            EXPECT_EQ(found, suffix) << reply;
        }
    }
    EXPECT_EQ(session::FirmwareFileName("24"), "R7.46.0_Q24.dwl");
}

}  // namespace
