/*
 * Pins down how the raw figures of an upload become the texts and the bar position shown to the
 * user. The formatters for time, names and percentage are checked alone first; the later tests
 * fill a TStatusFigures, leave its other fields at their defaults, and read the TStatusTexts that
 * UpdateValues builds from it. Elapsed time goes in as ticks, 18.2 to the second, and the strings
 * are compared exactly, padding blanks included.
 */
#include <gtest/gtest.h>

#include "transfer/ProgressTexts.h"

namespace {

using namespace transfer;

// Six is a minimum width: 754 s gives 12:34 with one blank in front, while 60000 s needs seven
// characters and is not cut.
TEST(FormatMinSec, PadsToSixCharacters) {
    EXPECT_EQ(FormatMinSec(5), "  0:05");
    EXPECT_EQ(FormatMinSec(754), " 12:34");
    EXPECT_EQ(FormatMinSec(7425), "123:45");
    EXPECT_EQ(FormatMinSec(60000), "1000:00");
    EXPECT_EQ(FormatMinSec(0), "  0:00");
}

TEST(Names, CoverEveryValueAndFallBack) {
    EXPECT_EQ(ProtocolName(3), "Xmodem1K");
    EXPECT_EQ(ProtocolName(0), "None");
    EXPECT_EQ(ProtocolName(9), "Ascii");
    EXPECT_EQ(ProtocolName(10), "None");
    EXPECT_EQ(CheckNameString(3), "Crc16");
    EXPECT_EQ(CheckNameString(1), "Checksum");
    EXPECT_EQ(CheckNameString(5), "CrcKermit");
    EXPECT_EQ(CheckNameString(0), "No check");
    EXPECT_EQ(CheckNameString(42), "No check");
}

// The directory goes first, then the name is cut: "ads_WIPSoft_256KB." is 18 characters and ends
// in a dot of its own, so three more make four. A name of exactly 18 stays whole.
TEST(DisplayFileName, CutsLongNamesAfterEighteenCharacters) {
    EXPECT_EQ(DisplayFileName("/opt/tql/ads_WIPSoft_256KB.wpb.dwl"), "ads_WIPSoft_256KB....");
    EXPECT_EQ(DisplayFileName("/x/123456789012345678"), "123456789012345678");
    EXPECT_EQ(DisplayFileName("dwl.dwl"), "dwl.dwl");
}

// The exact values are 0.5, 1.5 and 2.5 percent, which go to 0, 2 and 2. A total of zero gives 0
// instead of a division by zero.
TEST(ProgressPercent, RoundsHalvesToEven) {
    EXPECT_EQ(ProgressPercent(1024, 2048), 50);
    EXPECT_EQ(ProgressPercent(1, 200), 0);
    EXPECT_EQ(ProgressPercent(3, 200), 2);
    EXPECT_EQ(ProgressPercent(5, 200), 2);
    EXPECT_EQ(ProgressPercent(0, 0), 0);
}

// The receiver acknowledges the last block with its padding, so more bytes are acknowledged than
// the file holds; the bar cannot go past full.
TEST(ProgressPercent, EverythingAcknowledgedReadsFullAndNeverMore) {
    struct Case {
        std::int64_t done, total;
        int percent;
    };
    // 1995 of 2000 is 99.75 percent and rounds up to 100 before the end; 1989 is 99.45 and stays
    // at 99.
    for (const Case& c : {Case{2000, 2000, 100}, Case{2048, 2000, 100}, Case{1024, 3, 100}, Case{1995, 2000, 100},
                          Case{1989, 2000, 99}, Case{41 * 1024, 40 * 1024 + 3, 100}}) {
        EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << " of " << c.total;
    }
}

TEST(UpdateValues, LastBlockWithItsPaddingFillsTheBar) {
    TStatusFigures f;
    f.FileLength = 20 * 1024 + 17;
    f.BlockLength = 1024;
    f.BytesTransferred = 21 * 1024;
    EXPECT_EQ(UpdateValues(f).Progress, 100);
}

TEST(UpdateValues, BeforeTheHandshakeShowsZeroRates) {
    TStatusFigures f;
    f.ProtocolType = 3;
    f.BlockCheckMethod = 3;
    f.FileName = "/opt/tql/dwl.dwl";
    f.BlockLength = 1024;
    f.ActualBPS = 19200;
    const TStatusTexts t = UpdateValues(f);
    EXPECT_EQ(t.Throughput, "    0 CPS");
    EXPECT_EQ(t.Efficiency, "  0%");
    EXPECT_EQ(t.ElapsedTime, "  0:00");
    EXPECT_EQ(t.TotalBlocks, "0");
    EXPECT_EQ(t.Progress, 0);
    EXPECT_EQ(t.Protocol, "Xmodem1K");
    EXPECT_EQ(t.BlockCheck, "Crc16");
    EXPECT_EQ(t.FileName, "dwl.dwl");
}

TEST(UpdateValues, ComputesThroughputEfficiencyAndBlocks) {
    TStatusFigures f;
    f.FileLength = 300000;
    f.BlockLength = 1024;
    f.BytesTransferred = 9216;  // 921.6 characters per second over 10 s (182 ticks)
    f.BytesRemaining = 300000 - 9216;
    f.ElapsedTicks = 182;
    f.ActualBPS = 115200;
    const TStatusTexts t = UpdateValues(f);
    // 921.6 rounds to 922. The line carries 115200 / 10 = 11520 characters per second, so the
    // efficiency is 8%.
    EXPECT_EQ(t.Throughput, "  922 CPS");
    EXPECT_EQ(t.Efficiency, "  8%");
    // 300000 / 1024 is 292.97 and shows as 292, but the 283.97 blocks remaining show as 284, so 9
    // and 284 do not add up to the total.
    EXPECT_EQ(t.TotalBlocks, "292");
    EXPECT_EQ(t.BlocksTransferred, "9");
    EXPECT_EQ(t.BlocksRemaining, "284");
    EXPECT_EQ(t.ElapsedTime, "  0:10");
    EXPECT_EQ(t.Progress, 3);
}

TEST(UpdateValues, ElapsedTicksRoundToSeconds) {
    TStatusFigures f;
    // 18 / 18.2 is 0.99 s and shows as 1; 1092 / 18.2 is exactly 60 s.
    f.ElapsedTicks = 18;
    EXPECT_EQ(UpdateValues(f).ElapsedTime, "  0:01");
    f.ElapsedTicks = 1092;
    EXPECT_EQ(UpdateValues(f).ElapsedTime, "  1:00");
}

TEST(UpdateValues, ZeroBlockLengthShowsZeroBlocks) {
    TStatusFigures f;
    f.FileLength = 100;
    f.BytesRemaining = 100;
    const TStatusTexts t = UpdateValues(f);
    EXPECT_EQ(t.TotalBlocks, "0");
    EXPECT_EQ(t.BlocksTransferred, "0");
    EXPECT_EQ(t.BlocksRemaining, "0");
}

}  // namespace
