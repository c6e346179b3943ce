#pragma once

// TConsoleSession: one unit of a headless run.
//
// The console front end of a session: the same session core and upgrade sequence as the session
// window, told through the run's output (lines beginning with the unit's COM name, or JSON).
// Message boxes are told and close at once; the confirmation is answered by --yes, by the user
// at a terminal, or No. The terminal view has no counterpart: the line's bytes are not shown.
//
// Thread rules: the thread of the event loop only.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/UnitOutput.h"
#include "session/SessionUi.h"
#include "session/SettingsList.h"
#include "session/UpgradeSession.h"
#include "transfer/ProgressLine.h"

namespace cli {

// How the confirmation is answered: Yes, asked, or No for want of someone to ask (`how`).
enum class TConfirmation { Yes, No, Ask };

struct TConfirmationRule {
    TConfirmation answer = TConfirmation::No;
    std::string how;  // for an answer given without asking
};

class TConsoleSession : private session::SessionUi {
public:
    // `prompt` is used for TConfirmation::Ask only. `givenAs`: the path the port was named by, if
    // any. `ended` runs once, when the unit is done.
    TConsoleSession(session::SettingsList settings, const std::string& givenAs, const session::TSessionPaths& paths,
                    TUnitOutput& output, TConfirmationRule confirmation, TConsolePrompt* prompt,
                    std::function<void(const TUnitResult&)> ended);

    // Opens the link and starts the upgrade; a link that cannot be opened ends the unit.
    void Start();
    // The user stopped the run: the unit ends as a closed session window does and counts as
    // stopped, unless its sequence had decided its outcome already (bound for the return to the
    // TQL-772's own mode), which it keeps. A unit whose module would be left without working
    // firmware is stopped as a failed upload is (the upload cancelled, SUB after the pause) and
    // ends after that; any other ends now, with its SUB if it may be in COM-direct mode.
    void Stop();
    // The user asked again to stop: a unit still being returned to its own mode says how long
    // that may take and why it must not be cut short.
    void StopRequestedAgain();
    // Whether the unit must not be suspended now, its module without working firmware until the
    // last upload is in; it says so.
    bool RefuseSuspension();

private:
    void ShowStatus(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void ShowHint(const std::string& text) override;
    void ShowUnitState(const std::string& text) override;
    void FirmwareOrigin(const session::TFirmwareOrigin& origin) override;
    void ShowRecordFailure(const std::string& text) override;
    void ShowMessage(const std::string& text, std::function<void()> closed) override;
    void Confirm(const std::string& text, session::TAnswered answered) override;
    void ReportException(const std::string& text) override;
    void EchoByte(std::uint8_t) override {}
    void SetTerminalActive(bool) override {}
    void ClearTerminal() override {}
    void StartUpload(const session::TFirmwareFile& file) override;
    void UpdateMenuItems() override {}
    void UpgradeEnded(session::TUpgradeOutcome outcome, const std::string& verdict) override;
    void UploadEnded(const session::TUploadSummary& upload) override;

    void ShowProgress(std::uint16_t options);
    // An error once, however many ways the sequence reports it (error line, box, report).
    void ErrorOnce(const std::string& code, const std::string& text);
    void End();

    session::SettingsList settings_;
    std::string givenAs_;
    TUnitOutput& output_;
    TConfirmationRule confirmation_;
    TConsolePrompt* prompt_;
    std::function<void(const TUnitResult&)> ended_;
    std::string unit_;  // "COM5"
    std::string status_;
    std::string error_;
    std::chrono::steady_clock::time_point started_;  // of the unit, so a stop before its start counts from here
    // Until the sequence decides it, a unit that ends has failed: its port did not open, or it
    // was stopped before its sequence began.
    session::TUpgradeOutcome outcome_ = session::TUpgradeOutcome::Failed;
    std::string verdict_;
    transfer::TProgressSteps progressSteps_;
    std::unique_ptr<session::TUpgradeSession> session_;
};

}  // namespace cli
