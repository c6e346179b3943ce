/*
 * Turns one snapshot of transfer figures into a line of text and decides which snapshots are due
 * one. The percentage and throughput come from UpdateValues, so they agree with the progress
 * window, while the time left is worked out here from the bytes moved and the elapsed time. Only
 * TProgressSteps keeps state between calls.
 */
#include "transfer/ProgressLine.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "platform/Clock.h"

namespace transfer {
namespace {

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::int64_t ElapsedMs(const TStatusFigures& figures) {
    return static_cast<std::int64_t>(platform::TicksToMs(static_cast<std::uint32_t>(figures.ElapsedTicks)));
}

// What is left at the pace seen since the upload began, rounded to whole seconds.
std::string TimeLeft(const TStatusFigures& figures) {
    const std::int64_t left = figures.FileLength - ProgressBytesDone(figures);
    if (left <= 0) return "0:00 left";
    // Bytes before InitialPosition were not moved by this upload, so they must not raise the pace.
    const std::int64_t moved = ProgressBytesDone(figures) - figures.InitialPosition;
    const std::int64_t elapsedMs = ElapsedMs(figures);
    if (moved <= 0 || elapsedMs <= 0) return "time left unknown";
    // Adding moved * 500, half the divisor, rounds to the nearest second: 10240 bytes left after
    // 10240 moved in 9600 ms is 9.6 s, shown as 0:10.
    const std::int64_t seconds = (left * elapsedMs + moved * 500) / (moved * 1000);
    return Trimmed(FormatMinSec(static_cast<std::int32_t>(seconds))) + " left";
}

}  // namespace

// The receiver acknowledges the last block with its padding, so the count can pass the length.
std::int64_t ProgressBytesDone(const TStatusFigures& figures) {
    return std::min(figures.BytesTransferred, figures.FileLength);
}

std::int64_t ProgressRate(const TStatusFigures& figures) {
    const std::int64_t moved = ProgressBytesDone(figures) - figures.InitialPosition;
    const std::int64_t elapsedMs = ElapsedMs(figures);
    return moved > 0 && elapsedMs > 0 ? moved * 1000 / elapsedMs : 0;
}

std::string ProgressLine(const TStatusFigures& figures) {
    const TStatusTexts texts = UpdateValues(figures);
    return std::filesystem::path(figures.FileName).filename().string() + " " + std::to_string(texts.Progress) + "% " +
           std::to_string(ProgressBytesDone(figures)) + "/" + std::to_string(figures.FileLength) + " bytes " +
           Trimmed(texts.Throughput) + " " + TimeLeft(figures);
}

bool TProgressSteps::Due(const TStatusFigures& figures) {
    // One above the step a rounded 100% gives: 9960 of 10000 bytes is step 10, all of them step
    // 11. An empty file is complete at once.
    constexpr int kComplete = 11;
    const int step = figures.BytesTransferred >= figures.FileLength
                         ? kComplete
                         : ProgressPercent(figures.BytesTransferred, figures.FileLength) / 10;
    // A jump from 12% to 47% gives one line, not three.
    if (step <= last_) return false;
    last_ = step;
    return true;
}

}  // namespace transfer
