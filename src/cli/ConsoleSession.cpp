#include "cli/ConsoleSession.h"

#include <exception>
#include <utility>

#include "platform/Clock.h"
#include "transfer/ProgressTexts.h"
#include "transfer/TransferComponent.h"
#include "transfer/TransferCore.h"

namespace cli {
namespace {

constexpr std::uint32_t kStatusIntervalTicks = 1000 / platform::kMsPerTick + 1;  // about a second

constexpr char kNotSuspended[] =
    "Not suspended: the TQL-772's flash is cleared, and its upgrade must go on until the last upload is in, or it "
    "is left without working firmware. Ctrl-C stops the upgrade and returns the TQL-772 to its own mode.";

// Only units stopped while at risk are still on their way back after a stop: their flash is
// cleared. Whole seconds, rounded up, as it is a limit.
std::string StillReturning(int ms) {
    return "Stop requested again: the TQL-772 is being returned to its own mode, which takes at most " +
           std::to_string((ms + 999) / 1000) +
           " s. Killing the program now would leave it in COM-direct mode without working firmware.";
}

}  // namespace

TConsoleSession::TConsoleSession(session::SettingsList settings, const std::string& givenAs,
                                 const session::TSessionPaths& paths, TUnitOutput& output,
                                 TConfirmationRule confirmation, TConsolePrompt* prompt,
                                 std::function<void(const TUnitResult&)> ended)
    : settings_(std::move(settings)),
      givenAs_(givenAs),
      output_(output),
      confirmation_(std::move(confirmation)),
      prompt_(prompt),
      ended_(std::move(ended)),
      unit_("COM" + settings_.ReadValue("COMPORT")),
      started_(std::chrono::steady_clock::now()),
      session_(std::make_unique<session::TUpgradeSession>(static_cast<session::SessionUi&>(*this), paths)) {
    session_->Protocol().OnProtocolStatus = [this](transfer::TApdCustomProtocol&, std::uint16_t options) {
        ShowProgress(options);
    };
    // A progress line needs no more than one refresh a second; every status costs the engine a
    // hand-over to this thread and a wake-up of it. Nor need the engine wait for the line to be
    // printed: that wait is for a window that shows the progress as it goes.
    session_->Protocol().SetStatusInterval(kStatusIntervalTicks);
    session_->Protocol().SetWaitForHandlers(false);
}

void TConsoleSession::Start() {
    started_ = std::chrono::steady_clock::now();
    try {
        session_->OpenLink(settings_, givenAs_);
    } catch (const std::exception& error) {
        output_.Status(unit_, session_->LinkText() + " [NOT CONNECTED]");
        ErrorOnce("not-connected", error.what());
        session_->ShowOpenFailureHint(session::THintFront::Console);
        End();
        return;
    }
    output_.Status(unit_, session_->LinkText() + " [CONNECTED]");
    session_->StartUpgrade();
}

void TConsoleSession::ShowStatus(const std::string& text) {
    if (text.empty() || text == status_) return;
    status_ = text;
    output_.Status(unit_, text);
}

void TConsoleSession::ShowError(const std::string& text) {
    if (text.empty()) {
        error_.clear();
        return;
    }
    ErrorOnce("failed", text);
}

void TConsoleSession::Stop() {
    if (!ended_) return;
    // A unit whose sequence had decided how it ends keeps that outcome: it is only returned now.
    if (!session_->OutcomeDecided()) ErrorOnce("stopped", "Stopped before the unit was done");
    if (session_->UpgradeAtRisk() && session_->StopUpgrade()) return;
    session_->End();
    End();
}

void TConsoleSession::StopRequestedAgain() {
    if (ended_) session_->ShowHint(StillReturning(session_->MsUntilReturned()));
}

bool TConsoleSession::RefuseSuspension() {
    if (!ended_ || !session_->UpgradeAtRisk()) return false;
    session_->ShowHint(kNotSuspended);
    return true;
}

// Said once: the record gives up after its first failure.
void TConsoleSession::ShowRecordFailure(const std::string& text) {
    output_.Warning(unit_, text);
}

void TConsoleSession::ShowUnitState(const std::string& text) {
    if (!text.empty()) output_.UnitState(unit_, text);
}

void TConsoleSession::FirmwareOrigin(const session::TFirmwareOrigin& origin) {
    output_.Firmware(unit_, origin);
}

void TConsoleSession::ShowHint(const std::string& text) {
    if (!text.empty()) output_.Hint(unit_, text);
}

void TConsoleSession::ErrorOnce(const std::string& code, const std::string& text) {
    if (text == error_) return;
    error_ = text;
    output_.Error(unit_, code, text);
}

void TConsoleSession::ShowMessage(const std::string& text, std::function<void()> closed) {
    if (text != error_) output_.Message(unit_, text);
    closed();
}

void TConsoleSession::Confirm(const std::string& text, session::TAnswered answered) {
    switch (confirmation_.answer) {
        case TConfirmation::Yes:
            output_.Answered(unit_, text, true, "--yes");
            answered(true, "--yes");
            return;
        case TConfirmation::No:
            output_.Answered(unit_, text, false, confirmation_.how);
            answered(false, confirmation_.how);
            return;
        case TConfirmation::Ask:
            prompt_->Ask(this, unit_ + ": " + text + " [y/N] ", std::move(answered));
            return;
    }
}

void TConsoleSession::ReportException(const std::string& text) {
    ErrorOnce("failed", text);
}

void TConsoleSession::StartUpload(const session::TFirmwareFile& file) {
    progressSteps_.Restart();
    session_->StartUpload(file);
}

// Every status or a step now and then, as the output wants. The first status comes before the
// file is open and still holds the previous upload's figures.
void TConsoleSession::ShowProgress(std::uint16_t options) {
    const transfer::TStatusFigures figures = session_->Protocol().StatusFigures();
    if (figures.FileLength != 0 && (output_.EveryProgress() || progressSteps_.Due(figures))) {
        output_.Progress(unit_, figures);
    }
    if ((options & transfer::apLastStatus) != 0) output_.ProgressEnded(unit_);
}

void TConsoleSession::UploadEnded(const session::TUploadSummary& upload) {
    output_.UploadEnded(unit_, upload);
}

void TConsoleSession::UpgradeEnded(session::TUpgradeOutcome outcome, const std::string& verdict) {
    outcome_ = outcome;
    verdict_ = verdict;
    output_.Verdict(unit_, outcome, verdict);
    End();
}

// A question of a unit that ended, stopped before it was answered, asks nobody any more.
void TConsoleSession::End() {
    if (!ended_) return;
    if (prompt_ != nullptr) prompt_->Withdraw(this);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
    const TUnitResult result{unit_,    givenAs_, session_->ReleaseBefore(), session_->ReleaseAfter(), outcome_,
                             verdict_, ms,       session_->RecordPath()};
    output_.UnitEnded(result);
    std::exchange(ended_, nullptr)(result);
}

}  // namespace cli
