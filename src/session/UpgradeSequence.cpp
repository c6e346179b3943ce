#include "session/UpgradeSequence.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "codes/Exceptions.h"
#include "session/RecordLines.h"
#include "session/VersionCheck.h"

namespace session {

namespace {

constexpr char SOH = 0x01, ETX = 0x03, EOT = 0x04, NAK = 0x15, SUB = 0x1A;

// The command states, kComDirect to kStartOpenAt: status line, command, expected reply, failure message.
struct CommandState {
    const char* status;
    const char* command;
    std::string_view expected;
    const char* failure;
};

constexpr std::string_view kOk = "OK";
constexpr std::string_view kNak{&NAK, 1};

constexpr std::array<CommandState, states::kStartOpenAt + 1> kCommandStates{{
    {},  // kNotStarted
    {"Setting TQL-772 to COM-direct", nullptr, {}, "ERROR: Could not set TQL-772 to COM-direct mode!"},
    {"Quering Plugin type, please wait...", "AT+WIPCFG=3\r", kOk, nullptr},
    {"Quering MODEM version, please wait...", "ATE1;I3\r", kOk, "ERROR: TQL-772 Modem not responding!"},
    {"Stopping OpenAT application, please wait...", "AT+WOPEN=0\r", kOk, "ERROR: OpenAT application not stopped!"},
    {kClearingFlashStatus, "AT+WOPEN=3\r", kOk, "ERROR: Flash not cleared!"},
    {"Removing plugin, please wait...", "AT+WOPEN=4\r", kOk, "ERROR: Removing plugin failed!"},
    {"Updating downloader, Please wait...", "AT+WDWL\r", kNak, "ERROR: Updating downloader failed!"},
    {"Reseting MODEM, please wait...", "AT+CFUN=1\r", kOk, "ERROR: Resetting MODEM failed!"},
    {"Updating firmware, Please wait...", "AT+WDWL\r", kNak, "ERROR: Updating firmware failed!"},
    {"Reseting MODEM, please wait...", "AT+CFUN=1\r", kOk, "ERROR: Resetting MODEM failed!"},
    {"Updating plugin, Please wait...", "AT+WDWL\r", kNak, "ERROR: Updating plugin failed!"},
    {"Reseting MODEM, please wait...", "AT+CFUN=1\r", kOk, "ERROR: Resetting MODEM failed!"},
    {"Starting OpenAT application, please wait...", "AT+WOPEN=1\r", kOk, "ERROR: Starting OpenAT application failed!"},
}};

constexpr const char* kTcpIpStatus = "Starting TCP/IP stack, please wait...";
constexpr const char* kTcpIpCommand = "AT+WIPCFG=1\r";
constexpr const char* kTcpIpFailure = "ERROR: Starting TCP Stack failed!";
constexpr const char* kFinalStatus = "Returning to TQL-772 mode, please wait...";
constexpr int kSubDrainPollMs = 5;

}  // namespace

template <class Step>
void TUpgradeSequence::Guarded(Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        // The link is lost only when the port says so: a port call failed because the device
        // went away. Any other error stops what runs and is reported; while the port can still
        // carry it, the TQL-772 then gets its SUB after the pause of state 15 as after any failed
        // step. Only an error on the way back itself ends the sequence where it is.
        if (!port_.Open()) {
            LinkLost();
            return;
        }
        Stop();
        ui_.ReportException(e.what());
        if (state_ >= states::kReturnToDeviceMode) {
            EndedFailed();
            return;
        }
        outcome_ = stopped_ ? TUpgradeOutcome::Stopped : TUpgradeOutcome::Failed;
        GotoFinalState();
    }
}

TUpgradeSequence::TUpgradeSequence(comms::TApdCustomComPort& port, SessionUi& ui, std::string exeDir, bool deviceTypeII,
                                   SequenceTimings timings, const platform::Clock& clock)
    : port_(port),
      ui_(ui),
      exeDir_(std::move(exeDir)),
      deviceTypeII_(deviceTypeII),
      timings_(timings),
      exchange_(port, clock, [this](std::uint8_t byte) { ui_.EchoByte(byte); }) {
    stateTimer_.setInterval(timings_.stateTimerMs);
    pollTimer_.setSingleShot(true);
    pollTimer_.setTimerType(Qt::PreciseTimer);  // the silence limit is due when it fires
    pauseTimer_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the pauses are the least the module is given.
    pauseTimer_.setTimerType(Qt::PreciseTimer);
    subDrainTimer_.setInterval(kSubDrainPollMs);
    exchange_.OnRetry([this](int attempt) { ModeSwitchRetried(attempt); });
    connect(&stateTimer_, &QTimer::timeout, this, [this] { StateTimerTimer(); });
    connect(&pollTimer_, &QTimer::timeout, this, [this] { PollExchange(); });
    connect(&pauseTimer_, &QTimer::timeout, this, [this] { Guarded([this] { (this->*afterPause_)(); }); });
    connect(&subDrainTimer_, &QTimer::timeout, this, [this] { EndWhenSubHasLeft(); });
}

void TUpgradeSequence::WakeOnReplies(TReplyWake& wake) {
    wake_ = &wake;
    connect(&wake, &TReplyWake::BytesArrived, this, [this] { PollExchange(); });
}

void TUpgradeSequence::StartUpgrade() {
    ui_.ShowError("");
    ui_.SetTerminalActive(false);
    versionOk_ = false;
    pluginFound_ = false;
    state_ = states::kComDirect;
    stateTimer_.start();
}

void TUpgradeSequence::StateTimerTimer() {
    stateTimer_.stop();
    Guarded([this] { RunState(); });
}

// The exchange ends too: a wake queued before the stop must not carry the sequence on.
void TUpgradeSequence::Stop() {
    stateTimer_.stop();
    StopAwaitingReply();
    exchange_.Abandon();
    pauseTimer_.stop();
}

void TUpgradeSequence::EndedFailed() {
    outcome_ = TUpgradeOutcome::Failed;
    Ended();
}

void TUpgradeSequence::Ended() {
    if (std::exchange(ended_, true)) return;
    NoteRisk();
    subDrainTimer_.stop();
    const TVerdict verdict{.outcome = outcome_,
                           .flashTouched = flashTouched_,
                           .firmwareWritten = flashTouched_ && !atRisk_,
                           .readBack = readBack_,
                           .returned = !linkLost_,
                           .releaseBefore = releaseBefore_,
                           .releaseAfter = releaseAfter_,
                           .leftHalfDoneBy = leftHalfDoneBy_};
    ui_.UpgradeEnded(outcome_, VerdictText(verdict));
}

void TUpgradeSequence::LinkLost() {
    linkLost_ = true;
    Stop();
    ui_.ShowError(kLinkLostMessage);
    ui_.ReportException(kLinkLostMessage);
    EndedFailed();
}

void TUpgradeSequence::RunState() {
    if (!port_.Open()) {
        LinkLost();
        return;
    }
    if (state_ == states::kComDirect) {
        const char command[] = {SOH, deviceTypeII_ ? 'R' : 'P', EOT, 0};
        Exchange(kCommandStates[states::kComDirect].status, command, std::string{SOH, ETX, EOT},
                 &TUpgradeSequence::State1ModeSwitched);
        return;
    }
    if (state_ >= states::kPluginQuery && state_ <= states::kStartOpenAt) {
        static constexpr std::array<ReplyFn, states::kStartOpenAt + 1> kThen{
            nullptr,
            nullptr,
            &TUpgradeSequence::State2Plugin,
            &TUpgradeSequence::State3Version,
            &TUpgradeSequence::NextOrError,
            &TUpgradeSequence::NextOnOkOrError,
            &TUpgradeSequence::NextOnOkOrError,
            &TUpgradeSequence::Upload,
            &TUpgradeSequence::State8Reset,
            &TUpgradeSequence::Upload,
            &TUpgradeSequence::NextOrError,
            &TUpgradeSequence::Upload,
            &TUpgradeSequence::NextOrError,
            &TUpgradeSequence::NextOrError,
        };
        if (state_ == states::kClearFlash) {
            flashTouched_ = atRisk_ = true;
            NoteRisk();
        }
        const CommandState& s = kCommandStates[static_cast<std::size_t>(state_)];
        Exchange(s.status, s.command, std::string(s.expected), kThen[static_cast<std::size_t>(state_)]);
        return;
    }
    if (state_ == states::kStartTcpIp) {
        ui_.ShowStatus(kTcpIpStatus);
        Pause(timings_.pauseBeforeTcpIpMs, &TUpgradeSequence::State14Pause);
        return;
    }
    if (state_ == states::kReturnToDeviceMode) {
        ui_.SetTerminalActive(true);
        ui_.HoldKeys(true);
        ui_.ShowStatus(kFinalStatus);
        ui_.ShowUnitState(kReturningHint);
        Pause(timings_.pauseBeforeSubMs, &TUpgradeSequence::State15ReturnToDeviceMode);
        return;
    }
    ErrorExit("ERROR: Unknown state??");
}

void TUpgradeSequence::Exchange(const std::string& status, std::string command, std::string expected, ReplyFn then) {
    ui_.ShowStatus(status);
    const auto state = static_cast<std::size_t>(state_ <= states::kStartOpenAt ? state_ : states::kNotStarted);
    failureMessage_ = kCommandStates[state].failure != nullptr ? kCommandStates[state].failure : "";
    afterExchange_ = then;
    SendAndAwaitReply(std::move(command), std::move(expected));
}

void TUpgradeSequence::SendAndAwaitReply(std::string command, std::string expected) {
    // Armed before the send, so that no byte of the reply goes unannounced.
    if (wake_ != nullptr) wake_->SetArmed(true);
    exchange_.SendCommand(std::move(command), std::move(expected), timings_.idleTimeoutMs);
    // What the last reply left in the port may already hold this one.
    pollTimer_.start(0);
}

void TUpgradeSequence::StopAwaitingReply() {
    if (wake_ != nullptr) wake_->SetArmed(false);
    pollTimer_.stop();
}

void TUpgradeSequence::Pause(int ms, void (TUpgradeSequence::*then)()) {
    afterPause_ = then;
    pauseTimer_.start(ms);
}

void TUpgradeSequence::PollExchange() {
    // A wake may still come after the exchange has ended, or after the sequence stopped.
    if (!exchange_.Running()) return;
    Guarded([this] {
        if (!exchange_.Poll()) {
            pollTimer_.start(static_cast<int>(
                std::min<std::uint32_t>(exchange_.MsUntilSilence(), static_cast<std::uint32_t>(timings_.pollMs))));
            return;
        }
        StopAwaitingReply();
        (this->*afterExchange_)(exchange_.Succeeded(), exchange_.Reply());
    });
}

void TUpgradeSequence::Advance() {
    ++state_;
    if (state_ <= states::kReturnToDeviceMode) stateTimer_.start();
}

void TUpgradeSequence::GotoFinalState() {
    state_ = states::kReturnToDeviceMode;
    NoteRisk();
    stateTimer_.start();
}

void TUpgradeSequence::ErrorExit(const std::string& message) {
    outcome_ = TUpgradeOutcome::Failed;
    ui_.ShowError(message);
    BoxThenFinalState(message);
}

void TUpgradeSequence::BoxThenFinalState(const std::string& message) {
    finalBoxOpen_ = true;
    NoteRisk();
    ui_.ShowMessage(message, [this] {
        if (std::exchange(finalBoxOpen_, false)) GotoFinalState();  // unless the session ended
    });
}

// A unit that does not answer keeps the switch waiting 24 s; the retries show that it is.
void TUpgradeSequence::ModeSwitchRetried(int attempt) {
    if (state_ != states::kComDirect) return;
    ui_.ShowUnitState(
        ModeSwitchRetryNote(port_.ComNumber(), attempt, TCommandExchange::kAttempts, timings_.idleTimeoutMs));
}

void TUpgradeSequence::State1ModeSwitched(bool ok, const std::string& reply) {
    if (exchange_.Attempt() > 1) ui_.ShowUnitState({});
    NextOrError(ok, reply);
}

void TUpgradeSequence::NextOrError(bool ok, const std::string&) {
    if (ok) {
        Advance();
    } else if (state_ == states::kComDirect) {
        NoAnswer();
    } else {
        ErrorExit(failureMessage_);
    }
}

void TUpgradeSequence::NoAnswer() {
    ErrorExit(failureMessage_);
    ui_.ShowHint(NoAnswerAdvice(port_.ComNumber(), deviceTypeII_));
}

// Clearing the flash and removing the plug-in may be refused when there is nothing to do.
void TUpgradeSequence::NextOnOkOrError(bool ok, const std::string& reply) {
    NextOrError(ok || reply.find("ERROR") != std::string::npos, reply);
}

void TUpgradeSequence::State2Plugin(bool ok, const std::string& reply) {
    if (ok) pluginFound_ = UpperCase(reply).find("WIPSOFT") != std::string::npos;
    Advance();
}

void TUpgradeSequence::State3Version(bool ok, const std::string& reply) {
    if (ok) {
        versionOk_ = true;
    } else if (reply.find("ERROR") == std::string::npos) {
        NoAnswer();
        return;
    }
    if (releaseBefore_.empty()) releaseBefore_ = ReleaseName(reply);
    releaseAfter_ = ReleaseName(reply);
    readBack_ = flashTouched_ && !atRisk_;
    ui_.ModuleVersion(reply);
    VersionCheck(reply);
}

void TUpgradeSequence::VersionCheck(const std::string& reply) {
    const bool targetRelease = UpperCase(reply).find(kTargetRelease) != std::string::npos;
    if (targetRelease && pluginFound_) {
        outcome_ = uploaded_ ? TUpgradeOutcome::Upgraded : TUpgradeOutcome::UpToDate;
        BoxThenFinalState(kUpToDateMessage);
        return;
    }
    const int release = ReleaseNumber(reply);
    if (release < kOldestUpgradableRelease && !targetRelease) {
        ErrorExit("ERROR: MODEM release: R" + std::to_string(release) + " to old, please update firmware manually!");
        return;
    }
    if (!FilesReady(reply)) return;
    ui_.ShowUnitState(ConfirmationFacts(Plan(reply)));
    ui_.Confirm("Are you sure you want to update the firmware?", [this](bool yes) {
        if (state_ != states::kVersionQuery) return;  // stopped while the question was open
        // The facts give way to what matters from now on; No leaves the unit as it was.
        ui_.ShowUnitState(yes ? kUpgradingHint : "");
        if (yes) {
            Advance();
        } else {
            outcome_ = TUpgradeOutcome::Declined;
            GotoFinalState();
        }
    });
}

TUploadPlan TUpgradeSequence::Plan(const std::string& reply) const {
    TUploadPlan plan{port_.ComNumber(),    ReleaseName(reply),     {}, port_.GetLine(), port_.LineSetElsewhere(),
                     files_.Origin.Signer, files_.Origin.NotesLine};
    for (const std::string& name : {std::string(kDownloaderFile), firmwareFile_, std::string(kPluginFile)}) {
        plan.files.push_back({name, files_.Find(name)->Size()});
    }
    return plan;
}

// Everything the upgrade will send is read and checked before the question, long before the
// command that clears the flash: nothing that can be known now may fail once the module has been
// touched. The uploads send these bytes, whatever becomes of the files meanwhile.
bool TUpgradeSequence::FilesReady(const std::string& reply) {
    const auto suffix = HardwareSuffix(reply);
    if (!suffix) {
        ErrorExit("ERROR: Invalid MODEM hardware version!");
        return false;
    }
    firmwareFile_ = FirmwareFileName(*suffix);
    // In the order the missing files are named: the firmware image first.
    files_ = ReadFirmwareFiles(
        exeDir_,
        {
            {firmwareFile_, "ERROR: Downloader file: " + firmwareFile_ + " not found!"},
            {kDownloaderFile, std::string("ERROR: Downloader file: ") + kDownloaderFile + " not found!"},
            {kPluginFile, std::string("ERROR: Plugin file: ") + kPluginFile + " not found!"},
        },
        {*suffix, ReleaseName(reply), TrustedKeyFolders(exeDir_)});
    if (const auto& problem = files_.Problem) {
        if (!problem->Hint.empty()) ui_.ShowHint(problem->Hint);
        if (problem->Mismatch) ui_.ChecksumMismatch(*problem->Mismatch);
        ErrorExit(problem->Message);
        return false;
    }
    ui_.FilesChecked(files_.Checked);
    ui_.FirmwareOrigin(files_.Origin);
    return true;
}

void TUpgradeSequence::Upload(bool ok, const std::string& reply) {
    if (!ok) {
        NextOrError(ok, reply);
        return;
    }
    const TFirmwareFile* file = files_.Find(UploadFile());
    if (file == nullptr) {  // no question was answered for these files
        ErrorExit(failureMessage_);
        return;
    }
    uploading_ = true;
    ui_.StartUpload(*file);
}

std::string TUpgradeSequence::UploadFile() const {
    switch (state_) {
        case states::kUploadDownloader:
            return kDownloaderFile;
        case states::kUploadFirmware:
            return firmwareFile_;
        default:
            return kPluginFile;
    }
}

void TUpgradeSequence::State8Reset(bool ok, const std::string& reply) {
    // Without a version answer the module is asked again before the firmware goes up.
    if (ok && !versionOk_) state_ = states::kComDirect;
    NextOrError(ok, reply);
}

void TUpgradeSequence::State14Pause() {
    failureMessage_ = kTcpIpFailure;
    afterExchange_ = &TUpgradeSequence::State14TcpIp;
    SendAndAwaitReply(kTcpIpCommand, std::string(kOk));
}

void TUpgradeSequence::State14TcpIp(bool ok, const std::string& reply) {
    if (ok) state_ = states::kComDirect;
    NextOrError(ok, reply);
}

void TUpgradeSequence::State15ReturnToDeviceMode() {
    SendSub();
    ui_.HoldKeys(false);
    ui_.ClearTerminal();
    ui_.ShowStatus("");
    state_ = states::kEnded;
    subDrainPolls_ = 0;
    EndWhenSubHasLeft();
}

// Polled, not waited for: the event loop and the other sessions go on meanwhile.
void TUpgradeSequence::EndWhenSubHasLeft() {
    bool left = true;
    try {
        left = !port_.Open() || port_.OutBuffUsed() == 0;
    } catch (...) {
        // A port that has gone has nothing left to send.
    }
    if (left || ++subDrainPolls_ * kSubDrainPollMs >= timings_.subDrainLimitMs) {
        Ended();
    } else if (!subDrainTimer_.isActive()) {
        subDrainTimer_.start();
    }
}

void TUpgradeSequence::SendSub() {
    port_.PutString(std::string_view(&SUB, 1));
}

bool TUpgradeSequence::ReturnPending() const {
    return state_ == states::kReturnToDeviceMode || finalBoxOpen_;
}

bool TUpgradeSequence::UpgradeAtRisk() const {
    return atRisk_ && !stopped_ && !ReturnPending() && state_ < states::kReturnToDeviceMode && !ended_;
}

void TUpgradeSequence::NoteRisk() {
    const bool atRisk = UpgradeAtRisk();
    if (std::exchange(riskNoted_, atRisk) != atRisk) emit RiskChanged(atRisk);
}

int TUpgradeSequence::MsUntilReturned() const {
    if (ended_) return 0;
    if (state_ == states::kEnded) return timings_.subDrainLimitMs;  // SUB is on its way out
    const bool pausing = state_ == states::kReturnToDeviceMode && pauseTimer_.isActive();
    return (pausing ? pauseTimer_.remainingTime() : timings_.pauseBeforeSubMs) + timings_.subDrainLimitMs;
}

bool TUpgradeSequence::OutcomeDecided() const {
    return ReturnPending() && !stopped_;
}

bool TUpgradeSequence::StopUpgrade() {
    if (ended_ || state_ == states::kEnded) return false;
    if (ReturnPending()) return true;  // SUB follows the pause or the box already
    stopped_ = true;
    outcome_ = TUpgradeOutcome::Stopped;
    NoteRisk();
    if (uploading_) return true;
    Stop();
    GotoFinalState();
    return true;
}

// Every state from the mode switch on may have left the unit in COM-direct mode, and state 15
// would have returned it: so does the end of the session.
void TUpgradeSequence::EndSession() {
    const bool returnDue = state_ >= states::kComDirect && state_ <= states::kReturnToDeviceMode;
    // Bound for state 15, the sequence had decided how it ends; otherwise it was stopped.
    if (returnDue && !ReturnPending()) outcome_ = TUpgradeOutcome::Stopped;
    Stop();
    finalBoxOpen_ = false;
    state_ = states::kEnded;
    if (returnDue) {
        try {
            linkLost_ = !port_.Open();
            if (!linkLost_) SendSub();
        } catch (...) {
            // The port is closing anyway; a byte that cannot go is not worth a report now, but the
            // verdict says the unit did not get it.
            linkLost_ = true;
        }
    }
    Ended();
}

// Closing the port drops what has not left, and the driver's count does not see a USB adapter's
// own buffer: wait for the count to reach zero (unless flow control holds the bytes too long),
// then a little more.
void WaitForOutputToLeave(comms::TApdCustomComPort& port, const SequenceTimings& timings) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timings.subDrainLimitMs);
    while (port.OutBuffUsed() > 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(timings.subSettleMs));
}

void TUpgradeSequence::ApdProtocolProtocolFinish(int errorCode) {
    uploading_ = false;
    if (errorCode != 0) {
        outcome_ = stopped_ ? TUpgradeOutcome::Stopped : TUpgradeOutcome::Failed;
        ui_.ShowError(codes::ErrorMsg(errorCode));
    } else {
        uploaded_ = true;
        if (state_ == states::kUploadPlugin) atRisk_ = false;  // the last upload is in
        NoteRisk();
    }
    // An upload that finished whole although the user had stopped it still ends the upgrade.
    if (errorCode != 0 || stopped_) {
        GotoFinalState();
    } else {
        ++state_;
    }
    ui_.UpdateMenuItems();
    stateTimer_.start();
}

}  // namespace session
