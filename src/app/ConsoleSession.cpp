#include "app/ConsoleSession.h"

#include <exception>
#include <utility>

#include "platform/Clock.h"
#include "transfer/ProgressTexts.h"
#include "transfer/TransferComponent.h"
#include "transfer/TransferCore.h"

namespace app {
namespace {

constexpr std::uint32_t kStatusIntervalTicks = 1000 / platform::kMsPerTick + 1;  // about a second

const char* OutcomeText(session::TUpgradeOutcome outcome) {
    switch (outcome) {
        case session::TUpgradeOutcome::UpToDate:
            return "already up to date";
        case session::TUpgradeOutcome::Upgraded:
            return "upgraded";
        case session::TUpgradeOutcome::Declined:
            return "upgrade declined";
        case session::TUpgradeOutcome::Stopped:
            return "upgrade stopped";
        default:
            return "upgrade failed";
    }
}

}  // namespace

TConsoleSession::TConsoleSession(session::SettingsList settings, const session::TSessionPaths& paths, TConsole& console,
                                 TConfirmation confirmation, TConsolePrompt* prompt,
                                 std::function<void(TExitStatus)> ended)
    : settings_(std::move(settings)),
      console_(console),
      confirmation_(confirmation),
      prompt_(prompt),
      ended_(std::move(ended)),
      prefix_("COM" + settings_.ReadValue("COMPORT") + ": "),
      session_(std::make_unique<session::TUpgradeSession>(static_cast<session::SessionUi&>(*this), paths)) {
    session_->Protocol().OnProtocolStatus = [this](transfer::TApdCustomProtocol&, std::uint16_t options) {
        ShowProgress(options);
    };
    // A progress line needs no more than one refresh a second; every status costs the engine a
    // hand-over to this thread and a wake-up of it.
    session_->Protocol().SetStatusInterval(kStatusIntervalTicks);
}

void TConsoleSession::Start() {
    try {
        session_->OpenLink(settings_);
    } catch (const std::exception& error) {
        console_.Line(prefix_ + session_->LinkText() + " [NOT CONNECTED]");
        ErrorOnce(error.what());
        session_->ShowOpenFailureHint(session::THintFront::Console);
        End(kExitFailed);
        return;
    }
    console_.Line(prefix_ + session_->LinkText() + " [CONNECTED]");
    session_->StartUpgrade();
}

void TConsoleSession::ShowStatus(const std::string& text) {
    if (text.empty() || text == status_) return;
    status_ = text;
    console_.Line(prefix_ + text);
}

void TConsoleSession::ShowError(const std::string& text) {
    if (text.empty()) {
        error_.clear();
        return;
    }
    ErrorOnce(text);
}

void TConsoleSession::Stop() {
    if (!ended_) return;
    ErrorOnce("Stopped before the unit was done");
    stopped_ = true;
    if (session_->UpgradeAtRisk() && session_->StopUpgrade()) return;
    session_->End();
    End(kExitFailed);
}

void TConsoleSession::ShowRecordPath() {
    if (const std::string path = session_->RecordPath(); !path.empty()) console_.Line(prefix_ + "record " + path);
}

// Said once: the record gives up after its first failure.
void TConsoleSession::ShowRecordFailure(const std::string& text) {
    console_.Error(prefix_ + text);
}

void TConsoleSession::ShowUnitState(const std::string& text) {
    if (!text.empty()) console_.Line(prefix_ + text);
}

// The window shows it under its error line; here it goes with the errors, after them.
void TConsoleSession::ShowHint(const std::string& text) {
    if (!text.empty()) console_.Error(prefix_ + text);
}

void TConsoleSession::ErrorOnce(const std::string& text) {
    if (text == error_) return;
    error_ = text;
    console_.Error(prefix_ + text);
}

void TConsoleSession::ShowMessage(const std::string& text, std::function<void()> closed) {
    if (text != error_) console_.Line(prefix_ + text);
    closed();
}

void TConsoleSession::Confirm(const std::string& text, session::TAnswered answered) {
    switch (confirmation_) {
        case TConfirmation::Yes:
            console_.Line(prefix_ + text + " yes (--yes)");
            answered(true, "--yes");
            return;
        case TConfirmation::No:
            console_.Line(prefix_ + text + " no (no terminal to ask; --yes answers yes)");
            answered(false, "no terminal to ask");
            return;
        case TConfirmation::Ask:
            prompt_->Ask(prefix_ + text + " [y/N] ", std::move(answered));
            return;
    }
}

void TConsoleSession::ReportException(const std::string& text) {
    ErrorOnce(text);
}

void TConsoleSession::StartUpload(const std::string& path) {
    progressSteps_.Restart();
    session_->StartUpload(path);
}

// On a terminal in place at each status, else a line now and then. The first status comes before
// the file is open and still holds the previous upload's figures.
void TConsoleSession::ShowProgress(std::uint16_t options) {
    const transfer::TStatusFigures figures = session_->Protocol().StatusFigures();
    if (figures.FileLength != 0 && (console_.Terminal() || progressSteps_.Due(figures))) {
        console_.Progress(prefix_, prefix_ + ProgressLine(figures));
    }
    if ((options & transfer::apLastStatus) != 0) console_.ProgressEnded(prefix_);
}

void TConsoleSession::UpgradeEnded(session::TUpgradeOutcome outcome, const std::string& verdict) {
    console_.Line(prefix_ + OutcomeText(outcome));
    if (!verdict.empty()) console_.Line(prefix_ + verdict);
    // However the sequence ended, a unit the user stopped was not done.
    End(stopped_ ? kExitFailed : StatusOf(outcome));
}

void TConsoleSession::End(TExitStatus status) {
    if (ended_) std::exchange(ended_, nullptr)(status);
}

}  // namespace app
