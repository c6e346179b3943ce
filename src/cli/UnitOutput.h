#pragma once

// TUnitOutput, TUnitResult: what a headless run tells about its units.
//
// Each unit's console session says what happens through one output: lines of text for a person
// (TextOutput.h) or JSON Lines for a program (JsonOutput.h). A unit is named by its COM name.
//
// Thread rules: the thread of the event loop only.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "session/FirmwareTrust.h"
#include "session/SessionUi.h"
#include "transfer/ProgressTexts.h"

namespace cli {

// A unit at its end.
struct TUnitResult {
    std::string port;           // "COM5"
    std::string givenAs;        // the path the port was named by; empty for a COM name
    std::string releaseBefore;  // the module's release line; empty when not known
    std::string releaseAfter;   // empty when not queried again
    // Its exit status is StatusOf(outcome).
    session::TUpgradeOutcome outcome = session::TUpgradeOutcome::Failed;
    std::string verdict;  // may be empty (a port that did not open)
    std::int64_t ms = 0;  // from the start of the unit to its end
    std::string record;   // the upgrade record's path; empty when there is none
};

class TUnitOutput {
public:
    virtual ~TUnitOutput() = default;

    // Whether every progress status is wanted; otherwise one for each tenth of an upload.
    virtual bool EveryProgress() const = 0;

    virtual void Status(const std::string& unit, const std::string& text) = 0;
    // `code`: what kind of error, in a word that scripts may rely on ("not-connected", "failed",
    // "stopped").
    virtual void Error(const std::string& unit, const std::string& code, const std::string& text) = 0;
    virtual void Warning(const std::string& unit, const std::string& text) = 0;
    virtual void Hint(const std::string& unit, const std::string& text) = 0;
    virtual void UnitState(const std::string& unit, const std::string& text) = 0;
    // Where the files to be sent come from (their signer, bundle and release); the text for a
    // person has it in the unit's state already.
    virtual void Firmware(const std::string& /*unit*/, const session::TFirmwareOrigin& /*origin*/) {}
    virtual void Message(const std::string& unit, const std::string& text) = 0;
    // A question answered without asking anyone, and how.
    virtual void Answered(const std::string& unit, const std::string& question, bool yes, const std::string& how) = 0;
    virtual void Progress(const std::string& unit, const transfer::TStatusFigures& figures) = 0;
    virtual void ProgressEnded(const std::string& unit) = 0;
    virtual void UploadEnded(const std::string& unit, const session::TUploadSummary& upload) = 0;
    // The upgrade sequence has ended.
    virtual void Verdict(const std::string& unit, session::TUpgradeOutcome outcome, const std::string& verdict) = 0;
    virtual void UnitEnded(const TUnitResult& result) = 0;
    // Every unit has ended: the results in the order the ports were given.
    virtual void RunEnded(const std::vector<TUnitResult>& results, TExitStatus status) = 0;
};

}  // namespace cli
