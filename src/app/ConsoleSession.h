#pragma once

// TConsoleSession: one unit of a headless run.
//
// The console front end of a session: the same session core and upgrade sequence as the session
// window, shown as lines on the console, each beginning with the unit's COM name. Message boxes
// become lines and close at once; the confirmation is answered by --yes, by the user at a
// terminal, or No. The terminal view has no counterpart: the line's bytes are not shown.
//
// Thread rules: the thread of the event loop only.

#include <functional>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/ProgressLine.h"
#include "session/SessionUi.h"
#include "session/SettingsList.h"
#include "session/UpgradeSession.h"

namespace app {

// How the confirmation is answered.
enum class TConfirmation { Yes, No, Ask };

class TConsoleSession : private session::SessionUi {
public:
    // `prompt` is used for TConfirmation::Ask only. `ended` runs once, when the unit is done.
    TConsoleSession(session::SettingsList settings, const session::TSessionPaths& paths, TConsole& console,
                    TConfirmation confirmation, TConsolePrompt* prompt, std::function<void(TExitStatus)> ended);

    // Opens the link and starts the upgrade; a link that cannot be opened ends the unit.
    void Start();
    // One line naming the unit's upgrade record, when it has one.
    void ShowRecordPath();
    // The user stopped the run: the unit ends as a closed session window does and counts as
    // failed. A unit whose module would be left without working firmware is stopped as a failed
    // upload is (the upload cancelled, SUB after the pause) and ends after that; any other ends
    // now, with its SUB if it may be in COM-direct mode.
    void Stop();

private:
    void ShowStatus(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void ShowHint(const std::string& text) override;
    void ShowUnitState(const std::string& text) override;
    void ShowRecordFailure(const std::string& text) override;
    void ShowMessage(const std::string& text, std::function<void()> closed) override;
    void Confirm(const std::string& text, session::TAnswered answered) override;
    void ReportException(const std::string& text) override;
    void EchoByte(std::uint8_t) override {}
    void SetTerminalActive(bool) override {}
    void ClearTerminal() override {}
    void StartUpload(const std::string& path) override;
    void UpdateMenuItems() override {}
    void UpgradeEnded(session::TUpgradeOutcome outcome, const std::string& verdict) override;

    void ShowProgress(std::uint16_t options);
    // An error once, however many ways the sequence reports it (error line, box, report).
    void ErrorOnce(const std::string& text);
    void End(TExitStatus status);

    session::SettingsList settings_;
    TConsole& console_;
    TConfirmation confirmation_;
    TConsolePrompt* prompt_;
    std::function<void(TExitStatus)> ended_;
    std::string prefix_;  // "COM5: "
    std::string status_;
    std::string error_;
    bool stopped_ = false;  // by the user
    TProgressSteps progressSteps_;
    std::unique_ptr<session::TUpgradeSession> session_;
};

}  // namespace app
