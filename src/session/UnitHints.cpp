/*
 * Builds the sentences a person reads about the unit as plain strings, keeping no state between
 * calls. VerdictText words the two good ends itself and passes every other outcome to
 * NotDoneVerdict, which picks its advice by how far the flash work got. ConfirmationFacts joins
 * the planned files and puts the result of UploadSeconds through Duration for the time estimate.
 * Each function only formats what its caller passes in, so a verdict is as accurate as the flags
 * in its TVerdict.
 */
#include "session/UnitHints.h"

#include <cmath>

#include "session/UpgradeOutcome.h"
#include "session/VersionCheck.h"

namespace session {
namespace {

// The leading space is needed because this is appended straight after a full stop. Only the
// UpToDate and Upgraded verdicts carry it.
constexpr char kMayUnplug[] = " You may unplug the TQL-772.";
// Belongs with the next constant: 1 + 2 + 1024 + 2 = 1029, so changing the block size means
// changing both.
constexpr std::int64_t kBlockData = 1024;
constexpr std::int64_t kBlockOnLine = 1029;  // STX, number, its complement, data, CRC-16

std::string ComName(int comNumber) {
    return "COM" + std::to_string(comNumber);
}

// The leading 1 is the start bit. With 8 data bits, no parity and 1 stop bit this gives 10; any
// parity setting other than pNone adds one more.
int BitsPerByte(const comms::TLineSettings& line) {
    const int parity = line.Parity == comms::TParity::pNone ? 0 : 1;
    return 1 + line.DataBits + parity + line.StopBits;
}

// "45 s", "5 min 13 s"; rounded up, so that the estimate is never short.
std::string Duration(double seconds) {
    // Rounding comes before the split into minutes, so the seconds never read as 60: 59.2 becomes
    // 60 and shows as "1 min 0 s".
    const auto whole = static_cast<long long>(std::ceil(seconds));
    if (whole < 60) return std::to_string(whole) + " s";
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

// Only a negative size means not found; an empty file shows as "(0 bytes)".
std::string FileFacts(const TPlannedFile& file) {
    return file.name + (file.size < 0 ? " (not found)" : " (" + std::to_string(file.size) + " bytes)");
}

// "2026-12-16 13:04:01" of a record's time stamp.
std::string StampToSeconds(const std::string& stamp) {
    // Without a '.', find returns npos and substr keeps the whole stamp.
    return stamp.substr(0, stamp.find('.'));
}

// Once the last upload is in, the module has the new firmware whatever comes after; it may
// still be in COM-direct mode when the return command never reached it.
std::string FirmwareWrittenVerdict(const TVerdict& verdict) {
    // A release text alone is not enough, since it may stem from a query made before the uploads;
    // readBack says the module was asked again afterwards.
    const std::string reported = verdict.readBack && !verdict.releaseAfter.empty()
                                     ? " (the module reports " + verdict.releaseAfter + ")"
                                     : std::string();
    const std::string next =
        verdict.returned
            ? "it was told to return to its own mode, but its start was not checked. Run the upgrade again to check it."
            : "the TQL-772 did not get the command to return to its own mode. Power it off and on, then run the "
              "upgrade again to check it.";
    return VerdictWord(verdict.outcome) + " after the new firmware was written" + reported + ": " + next;
}

// Declined, failed or stopped: what this session changed, or what an earlier one left.
std::string NotDoneVerdict(const TVerdict& verdict) {
    const std::string how = VerdictWord(verdict.outcome);
    // The order of these tests matters. Written firmware implies a cleared flash too, so it must
    // be tested first, or a finished upload would be reported as a module without firmware. What
    // an earlier run left is looked at last, when this run changed nothing.
    if (verdict.firmwareWritten) return FirmwareWrittenVerdict(verdict);
    if (verdict.flashTouched) {
        return how + " after the flash was cleared: the module may have no working firmware. Run the upgrade again.";
    }
    if (verdict.leftHalfDoneBy.empty()) return how + ": nothing was changed.";
    return how + ": nothing was changed by this run, but the run of " + StampToSeconds(verdict.leftHalfDoneBy) +
           " left the flash cleared: the module may have no working firmware. Power the TQL-772 off and on, then run "
           "the upgrade again.";
}

}  // namespace

// Only the sequence's own outcomes begin a verdict; any other would read as a failure.
std::string VerdictWord(TUpgradeOutcome outcome) {
    const char* how = WordsOf(outcome).verdict;
    // EndedEarly and Unfinished have no verdict text, so they take the one of Failed; a null
    // pointer must not reach the std::string.
    return how != nullptr ? how : WordsOf(TUpgradeOutcome::Failed).verdict;
}

std::string VerdictText(const TVerdict& verdict) {
    // When no release was read after the upgrade, the target release stands in for it.
    const std::string releaseNow = verdict.releaseAfter.empty() ? std::string(kTargetRelease) : verdict.releaseAfter;
    switch (verdict.outcome) {
        case TUpgradeOutcome::UpToDate:
            return VerdictWord(verdict.outcome) + " (" + releaseNow + ")." + kMayUnplug;
        case TUpgradeOutcome::Upgraded:
            // The release was there already: what was missing, and is there now, is the plug-in.
            if (verdict.releaseBefore == releaseNow) {
                return VerdictWord(verdict.outcome) + ": the plug-in was installed; the firmware stays " + releaseNow +
                       "." + kMayUnplug;
            }
            return VerdictWord(verdict.outcome) + ": " + verdict.releaseBefore + " \u2192 " + releaseNow + "." +
                   kMayUnplug;
        // Listed one by one without a default, so that a compiler can warn when a new outcome is
        // not handled here.
        case TUpgradeOutcome::Declined:
        case TUpgradeOutcome::Failed:
        case TUpgradeOutcome::Stopped:
        case TUpgradeOutcome::EndedEarly:
        case TUpgradeOutcome::Unfinished:
            break;
    }
    return NotDoneVerdict(verdict);
}

std::string LeftHalfDoneHint(int comNumber, const std::string& since) {
    return "The TQL-772 on " + ComName(comNumber) + " was left with its flash cleared by the run of " +
           StampToSeconds(since) +
           ", which did not finish the upgrade: the module may have no working firmware, and the unit may still be "
           "in COM-direct mode. If the switch to COM-direct mode gets no answer, power the TQL-772 off and on, then "
           "connect again.";
}

double UploadSeconds(const std::vector<TPlannedFile>& files, const comms::TLineSettings& line) {
    // Guards the division below; the estimate then reads "0 s".
    if (line.Baud <= 0) return 0;
    std::int64_t bytesOnLine = 0;
    for (const TPlannedFile& file : files) {
        // Rounds up to whole blocks before multiplying: 3000 bytes give (3000 + 1023) / 1024 = 3
        // blocks, or 3087 bytes on the line. Missing and empty files add nothing.
        if (file.size > 0) bytesOnLine += (file.size + kBlockData - 1) / kBlockData * kBlockOnLine;
    }
    // The cast comes first so that the division keeps its fraction: 3087 bytes of 10 bits at
    // 115200 bit/s take about 0.27 s.
    return static_cast<double>(bytesOnLine) * BitsPerByte(line) / line.Baud;
}

// Optional parts drop out whole when they are empty. With lineSetElsewhere the estimate still uses
// plan.line, but is worded as a condition.
std::string ConfirmationFacts(const TUploadPlan& plan) {
    std::string files;
    for (const TPlannedFile& file : plan.files) files += (files.empty() ? "" : ", ") + FileFacts(file);
    return "The TQL-772 on " + ComName(plan.comNumber) + " runs " +
           (plan.releaseNow.empty() ? "an unknown release" : plan.releaseNow) + ", " + std::string(kTargetRelease) +
           " is offered. Files: " + files + ". The uploads take about " +
           Duration(UploadSeconds(plan.files, plan.line)) +
           (plan.lineSetElsewhere ? " if the serial server's line runs at " : " at ") + std::to_string(plan.line.Baud) +
           " bit/s; do not unplug during the upgrade." +
           (plan.signer ? " Signed by " + SignerText(*plan.signer) + "." : std::string()) +
           (plan.notesLine.empty() ? std::string() : " Notes: " + plan.notesLine);
}

std::string ModeSwitchRetryNote(int comNumber, int attempt, int attempts, std::uint32_t waitMs) {
    // The wait is rounded up to whole seconds, so 1500 ms reads as "2 s".
    return "The TQL-772 on " + ComName(comNumber) + " has not switched to COM-direct mode yet: trying again (attempt " +
           std::to_string(attempt) + " of " + std::to_string(attempts) + ", waiting up to " +
           Duration(static_cast<double>(waitMs) / 1000.0) + " for an answer).";
}

std::string NoAnswerAdvice(int comNumber, bool deviceTypeII) {
    // Both models are named, so that a wrong choice of device type can be noticed from the
    // message.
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
    // The separator depends on what is already in the list, so the first name gets none.
    for (const std::string& file : files) names += (names.empty() ? "" : ", ") + file;
    return missing + " is not in " + folder + ". Put the firmware files there (" + names +
           "; the names are case-sensitive), then connect again.";
}

std::string StopQuestion(int comNumber) {
    // States the loss of firmware as a fact without checking any state, so whether it applies is
    // for the caller to decide.
    return "Stop the upgrade of the TQL-772 on " + ComName(comNumber) +
           "?\n\nIts module will be left without working firmware. The upgrade can be run again "
           "afterwards.";
}

}  // namespace session
