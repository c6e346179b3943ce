#include "session/UnitHints.h"

#include <cmath>

#include "session/VersionCheck.h"

namespace session {
namespace {

constexpr char kMayUnplug[] = " You may unplug the TQL-772.";
constexpr std::int64_t kBlockData = 1024;
constexpr std::int64_t kBlockOnLine = 1029;  // STX, number, its complement, data, CRC-16

std::string ComName(int comNumber) {
    return "COM" + std::to_string(comNumber);
}

int BitsPerByte(const comms::TLineSettings& line) {
    const int parity = line.Parity == comms::TParity::pNone ? 0 : 1;
    return 1 + line.DataBits + parity + line.StopBits;
}

// "45 s", "5 min 13 s"; rounded up, so that the estimate is never short.
std::string Duration(double seconds) {
    const auto whole = static_cast<long long>(std::ceil(seconds));
    if (whole < 60) return std::to_string(whole) + " s";
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

std::string FileFacts(const TPlannedFile& file) {
    return file.name + (file.size < 0 ? " (not found)" : " (" + std::to_string(file.size) + " bytes)");
}

}  // namespace

std::string VerdictText(const TVerdict& verdict) {
    const std::string releaseNow = verdict.releaseAfter.empty() ? std::string(kTargetRelease) : verdict.releaseAfter;
    switch (verdict.outcome) {
        case TUpgradeOutcome::UpToDate:
            return "Already up to date (" + releaseNow + ")." + kMayUnplug;
        case TUpgradeOutcome::Upgraded:
            return "Upgraded: " + verdict.releaseBefore + " \u2192 " + releaseNow + "." + kMayUnplug;
        case TUpgradeOutcome::Declined:
            return "Declined: nothing was changed.";
        case TUpgradeOutcome::Failed:
        case TUpgradeOutcome::Stopped:
            break;
    }
    const std::string how = verdict.outcome == TUpgradeOutcome::Stopped ? "Stopped" : "Failed";
    if (!verdict.flashTouched) return how + ": nothing was changed.";
    return how + " after the flash was cleared: the module may have no working firmware. Run the upgrade again.";
}

double UploadSeconds(const std::vector<TPlannedFile>& files, const comms::TLineSettings& line) {
    if (line.Baud <= 0) return 0;
    std::int64_t bytesOnLine = 0;
    for (const TPlannedFile& file : files) {
        if (file.size > 0) bytesOnLine += (file.size + kBlockData - 1) / kBlockData * kBlockOnLine;
    }
    return static_cast<double>(bytesOnLine) * BitsPerByte(line) / line.Baud;
}

std::string ConfirmationFacts(const TUploadPlan& plan) {
    std::string files;
    for (const TPlannedFile& file : plan.files) files += (files.empty() ? "" : ", ") + FileFacts(file);
    return "The TQL-772 on " + ComName(plan.comNumber) + " runs " +
           (plan.releaseNow.empty() ? "an unknown release" : plan.releaseNow) + ", " + std::string(kTargetRelease) +
           " is offered. Files: " + files + ". The uploads take about " +
           Duration(UploadSeconds(plan.files, plan.line)) + " at " + std::to_string(plan.line.Baud) +
           " bit/s; do not unplug during the upgrade.";
}

std::string ModeSwitchRetryNote(int comNumber, int attempt, int attempts, std::uint32_t waitMs) {
    return "The TQL-772 on " + ComName(comNumber) + " has not switched to COM-direct mode yet: trying again (attempt " +
           std::to_string(attempt) + " of " + std::to_string(attempts) + ", waiting up to " +
           Duration(static_cast<double>(waitMs) / 1000.0) + " for an answer).";
}

std::string NoAnswerAdvice(int comNumber, bool deviceTypeII) {
    const char* chosen = deviceTypeII ? "TQL-772 II" : "TQL-772 III";
    const char* other = deviceTypeII ? "TQL-772 III" : "TQL-772 II";
    return "No answer on " + ComName(comNumber) + ". Check the cable and that the unit is on " + ComName(comNumber) +
           ", that it is powered, and that it is a " + chosen + " as chosen (not a " + other +
           "). A unit still in COM-direct mode from an interrupted session may not answer this command: "
           "power it off and on, then connect again.";
}

std::string MissingFileHint(const std::string& missing, const std::string& folder,
                            const std::vector<std::string>& files) {
    std::string names;
    for (const std::string& file : files) names += (names.empty() ? "" : ", ") + file;
    return missing + " is not in " + folder + ". Put the firmware files there (" + names +
           "; the names are case-sensitive), then connect again.";
}

std::string StopQuestion(int comNumber) {
    return "Stop the upgrade of the TQL-772 on " + ComName(comNumber) +
           "?\n\nIts module will be left without working firmware. The upgrade can be run again "
           "afterwards.";
}

}  // namespace session
