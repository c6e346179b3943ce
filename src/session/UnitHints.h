#pragma once

// TVerdict, TUploadPlan, VerdictWord, VerdictText, LeftHalfDoneHint, ConfirmationFacts, ModeSwitchRetryNote,
// NoAnswerAdvice, MissingFileHint, StopQuestion: what a person reads about the unit beyond the
// status and error lines.
//
// Worded once here for every front end (the window's hint line, the console's lines, the
// record): the facts beside the confirmation, that the mode switch is being tried again, the
// advice when the unit does not answer, where
// the files to send belong, the question before an upgrade is stopped, that the unit is being
// returned to its own mode, and the verdict once it has been.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comms/PortInterface.h"
#include "session/FirmwareSignature.h"
#include "session/SessionUi.h"

namespace session {

// From the answer Yes until the return to the TQL-772's own mode.
inline constexpr char kUpgradingHint[] = "Upgrade in progress \u2014 do not unplug the TQL-772";
inline constexpr char kReturningHint[] = "Returning the TQL-772 to its own mode \u2014 do not unplug yet";

// How a session ended, as far as the unit is concerned.
struct TVerdict {
    TUpgradeOutcome outcome = TUpgradeOutcome::Failed;
    bool flashTouched = false;     // the flash-clear command was sent
    bool firmwareWritten = false;  // ... and every upload after it has finished
    bool readBack = false;         // ... and the module was asked for its release again
    bool returned = true;          // the TQL-772 got (or gets) the command back to its own mode
    std::string releaseBefore{};   // "R73"; empty when never read
    std::string releaseAfter{};    // as read by the last version query
    // The start ("yyyy-MM-dd HH:mm:ss...") of an earlier run that left this unit with its flash
    // cleared; empty when none did.
    std::string leftHalfDoneBy{};
};

// The word a verdict begins with ("Upgraded", "Failed"), which also marks a finished session.
std::string VerdictWord(TUpgradeOutcome outcome);
// "Upgraded: R73 → R7.46.0. You may unplug the TQL-772.", or what else fits the end: what this
// session changed, what an earlier one left, and what to do about it.
std::string VerdictText(const TVerdict& verdict);

// Shown as a session starts on a unit an earlier run (`since`, its start) left with its flash
// cleared: the switch to COM-direct mode may get no answer, and what to do then.
std::string LeftHalfDoneHint(int comNumber, const std::string& since);

// A file the upgrade will send, with its size (negative: not found).
struct TPlannedFile {
    std::string name;
    std::int64_t size = -1;
};

// What the confirmation is about.
struct TUploadPlan {
    int comNumber = 0;
    std::string releaseNow;  // as the module reports it
    std::vector<TPlannedFile> files;
    comms::TLineSettings line;
    bool lineSetElsewhere = false;    // a serial server's line: its speed is not known here
    std::optional<TSigner> signer{};  // who signed the files, when a keyring vouches for it
    std::string notesLine{};          // the first line of the release notes of their manifest
};

// Seconds the uploads of `files` take on `line`: every 1024 bytes (the last block padded) go
// as a 1029-byte block, every byte with its start, data, parity and stop bits. Waits for the
// module's replies are not counted.
double UploadSeconds(const std::vector<TPlannedFile>& files, const comms::TLineSettings& line);

// One line for the time of the confirmation: the unit, the releases, the files, the expected
// time at the line's speed, not to unplug, and the signer and the notes' first line when known.
std::string ConfirmationFacts(const TUploadPlan& plan);

// Said while the switch to COM-direct mode is sent again (`attempt` of `attempts`, each waiting up
// to `waitMs` of silence), so that a long wait on a unit that does not answer shows as one.
std::string ModeSwitchRetryNote(int comNumber, int attempt, int attempts, std::uint32_t waitMs);

// What to check when the unit gives no answer to the mode switch or the version query.
std::string NoAnswerAdvice(int comNumber, bool deviceTypeII);

// Where a missing file to be sent was looked for (`folder` ends with '/'), and which files belong
// there.
std::string MissingFileHint(const std::string& missing, const std::string& folder,
                            const std::vector<std::string>& files);

// Asked before a session whose module has no working firmware yet is stopped.
std::string StopQuestion(int comNumber);

}  // namespace session
