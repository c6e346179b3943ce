/*
 * Converts raw transfer figures into the strings and the bar position that the progress window
 * shows. UpdateValues does the whole conversion in one pass, using the small formatters for names,
 * times and the percentage, which other code can also call alone. Nothing is kept between calls,
 * so the result depends on the figures passed in and nothing else.
 */
#include "transfer/ProgressTexts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace transfer {

namespace {

constexpr double kTicksPerSecond = 18.2;
constexpr std::size_t kShownNameLength = 18;

std::string Num(std::int64_t value) {
    return std::to_string(value);
}

std::string Printf(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Ticks to whole seconds, rounded: (ticks + 9) × 92 / 1675.
std::int32_t ElapsedSeconds(std::int64_t ticks) {
    // 1675 / 92 is about 18.2 ticks per second, and the 9 added is about half a second: 9 ticks
    // give 0, 10 ticks give 1, 182 ticks give 10.
    return static_cast<std::int32_t>((ticks + 9) * 92 / 1675);
}

}  // namespace

std::string FormatMinSec(std::int32_t seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d:%02d", seconds / 60, seconds % 60);
    std::string text = buffer;
    // 75 seconds becomes "  1:15"; a text of 6 or more characters, such as "100:00", is left as it
    // is.
    if (text.size() < 6) text.insert(0, 6 - text.size(), ' ');
    return text;
}

std::string ProtocolName(int protocolType) {
    static constexpr std::array<const char*, 10> kNames{"None",   "Xmodem",  "XmodemCRC", "Xmodem1K", "Xmodem1KG",
                                                        "Ymodem", "YmodemG", "Zmodem",    "Kermit",   "Ascii"};
    // An index outside the table falls back to its first entry, so an unknown type cannot read
    // past the end.
    return protocolType >= 0 && protocolType < static_cast<int>(kNames.size())
               ? kNames[static_cast<std::size_t>(protocolType)]
               : "None";
}

std::string CheckNameString(int blockCheckMethod) {
    static constexpr std::array<const char*, 6> kNames{"No check", "Checksum", "Checksum2",
                                                       "Crc16",    "Crc32",    "CrcKermit"};
    return blockCheckMethod >= 0 && blockCheckMethod < static_cast<int>(kNames.size())
               ? kNames[static_cast<std::size_t>(blockCheckMethod)]
               : "No check";
}

std::string DisplayFileName(const std::string& path) {
    // The colon counts as a separator too, so "C:file.txt" gives "file.txt".
    const auto slash = path.find_last_of("/\\:");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > kShownNameLength) name = name.substr(0, kShownNameLength) + "...";
    return name;
}

// The receiver acknowledges the last block with its padding, so `done` can pass `total`.
int ProgressPercent(std::int64_t done, std::int64_t total) {
    // An empty file would otherwise divide by zero.
    if (total == 0) return 0;
    done = std::min(done, total);
    // nearbyint follows the current rounding mode, by default halves to even: 1 of 8 (12.5) gives
    // 12, 3 of 8 (37.5) gives 38.
    return static_cast<int>(std::nearbyint(static_cast<double>(done) / static_cast<double>(total) * 100.0));
}

TStatusTexts UpdateValues(const TStatusFigures& f) {
    TStatusTexts t;
    const std::int64_t block = f.BlockLength;
    t.Protocol = ProtocolName(f.ProtocolType);
    t.BlockCheck = CheckNameString(f.BlockCheckMethod);
    t.FileName = DisplayFileName(f.FileName);
    t.FileSize = Num(f.FileLength);
    t.BlockSize = Num(block);
    t.TotalBlocks = block == 0 ? "0" : Num(f.FileLength / block);
    t.BytesTransferred = Num(f.BytesTransferred);
    t.BytesRemaining = Num(f.BytesRemaining);
    t.BlocksTransferred = block == 0 ? "0" : Num(f.BytesTransferred / block);
    // Rounded up, because a part block still has to be sent: 1500 bytes left in blocks of 1024 are
    // 2 blocks.
    t.BlocksRemaining = block == 0 ? "0" : Num((f.BytesRemaining + block - 1) / block);
    t.BlockErrors = Num(f.BlockErrors);
    t.TotalErrors = Num(f.TotalErrors);
    t.EstimatedTime = FormatMinSec(f.EstimatedSecs);
    t.ElapsedTime = FormatMinSec(ElapsedSeconds(f.ElapsedTicks));
    t.RemainingTime = FormatMinSec(f.RemainingSecs);

    // Bytes per second for this transfer alone: the part before InitialPosition is taken off. Zero
    // ticks give 0 instead of a division by zero.
    const double rate = f.ElapsedTicks > 0 ? static_cast<double>(f.BytesTransferred - f.InitialPosition) /
                                                 (static_cast<double>(f.ElapsedTicks) / kTicksPerSecond)
                                           : 0.0;
    // Ten line bits are counted per byte: at 9600 BPS the line carries 960 bytes per second, so a
    // rate of 480 shows as 50%.
    const std::int64_t lineCps = f.ActualBPS / 10;
    const double efficiency = lineCps != 0 ? rate / static_cast<double>(lineCps) * 100.0 : 0.0;
    t.Throughput = Printf("%5.0f CPS", rate);
    t.Efficiency = Printf("%3.0f", efficiency) + "%";
    t.KermitWindows = Num(f.KermitWindowsUsed);
    t.StatusMsg = f.StatusMsg;
    t.Progress = ProgressPercent(f.BytesTransferred, f.FileLength);
    return t;
}

}  // namespace transfer
