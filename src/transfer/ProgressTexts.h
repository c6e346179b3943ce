#pragma once

// TStatusFigures, TStatusTexts: the progress window's texts.
//
// The texts of the transfer progress window, computed from the transfer's figures. Kept apart
// from the window so every rule can be checked without a display.

#include <cstdint>
#include <string>

namespace transfer {

// What the progress window reads from the transfer component at each update.
struct TStatusFigures {
    int ProtocolType = 0;
    int BlockCheckMethod = 0;
    std::string FileName;
    std::int64_t FileLength = 0;
    std::int64_t BlockLength = 0;
    std::int64_t BytesTransferred = 0;
    std::int64_t BytesRemaining = 0;
    std::int64_t BlockErrors = 0;
    std::int64_t TotalErrors = 0;
    std::int64_t ElapsedTicks = 0;
    std::int64_t InitialPosition = 0;
    std::int64_t ActualBPS = 0;
    std::int64_t KermitWindowsUsed = 0;
    std::int32_t EstimatedSecs = 0;  // EstimateTransferSecs(FileLength)
    std::int32_t RemainingSecs = 0;  // EstimateTransferSecs(BytesRemaining)
    std::string StatusMsg;
};

// The value labels and the progress bar position (0..100).
struct TStatusTexts {
    std::string Protocol, BlockCheck, FileName, FileSize, BlockSize, TotalBlocks;
    std::string BytesTransferred, BytesRemaining, BlocksTransferred, BlocksRemaining, BlockErrors, TotalErrors;
    std::string EstimatedTime, ElapsedTime, RemainingTime;
    std::string Throughput, Efficiency, KermitWindows, StatusMsg;
    int Progress = 0;
};

TStatusTexts UpdateValues(const TStatusFigures& f);

// "M:SS", padded on the left with blanks to 6 characters.
std::string FormatMinSec(std::int32_t seconds);
std::string ProtocolName(int protocolType);
std::string CheckNameString(int blockCheckMethod);
// The name part of a path, cut to 18 characters plus "..." when longer.
std::string DisplayFileName(const std::string& path);
// done / total × 100 rounded to the nearest whole number, halves to the even neighbour; never
// above 100.
int ProgressPercent(std::int64_t done, std::int64_t total);

}  // namespace transfer
