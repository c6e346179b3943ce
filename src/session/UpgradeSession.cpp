#include "session/UpgradeSession.h"

#include <QFile>
#include <optional>

#include "comms/ComPort.h"
#include "platform/ComNames.h"
#include "platform/ModemGuard.h"
#include "platform/ProgramFolder.h"
#include "platform/QueuedCall.h"
#include "session/LinkText.h"
#include "session/PortAdvice.h"
#include "session/ShutdownHold.h"
#include "transfer/TransferComponent.h"

namespace session {
namespace {

std::optional<comms::TParity> ParityFromCode(int code) {
    switch (code) {
        case 0:
            return comms::TParity::pNone;
        case 1:
            return comms::TParity::pOdd;
        case 2:
            return comms::TParity::pEven;
        case 3:
            return comms::TParity::pMark;
        case 4:
            return comms::TParity::pSpace;
        default:
            return std::nullopt;
    }
}

int ReadInt(const SettingsList& settings, const char* key, int fallback) {
    return StrToIntDef(settings.ReadValue(key), fallback);
}

}  // namespace

TSessionPaths TSessionPaths::OfProgramFolder() {
    return {platform::ProgramFolder().path + '/', {}};
}

TUpgradeSession::TUpgradeSession(SessionUi& ui, const TSessionPaths& paths)
    : ui_(ui),
      exeDir_(paths.ExeDir),
      logsDir_(paths.LogsDir()),
      timings_(paths.Timings),
      port_(std::make_unique<comms::TApdComPort>(platform::SteadyClock::Instance(), paths.MsPerTick)),
      modemGuard_(platform::MakeModemManagerGuard()),
      protocol_(std::make_unique<transfer::TApdProtocol>()) {
    if (!paths.PortsDir.empty()) port_->SetPortsDir(paths.PortsDir);
    ConfigureProtocol();
}

// The sequence and the transfer component go before the port they use (members in reverse).
TUpgradeSession::~TUpgradeSession() {
    End();
}

void TUpgradeSession::ConfigureProtocol() {
    protocol_->SetComPort(port_.get());
    protocol_->SetProtocolType(transfer::ptXmodem1K);
    protocol_->SetBlockCheckMethod(transfer::bcmCrc16);
    protocol_->SetHandshakeRetry(12);
    protocol_->SetHandshakeWait(91);
    protocol_->SetFinishWait(0);
    protocol_->SetTurnDelay(1000);
    protocol_->SetOverhead(5);
    protocol_->SetStatusInterval(10);
    protocol_->SetFileMask("*.*");
    protocol_->OnProtocolFinish = [this](transfer::TApdCustomProtocol&, std::int32_t code) {
        if (recorded_) recorded_->UploadFinished(code, protocol_->BlockErrors(), protocol_->BytesTransferred());
        if (sequence_) sequence_->ApdProtocolProtocolFinish(code);
    };
}

void TUpgradeSession::OpenLink(const SettingsList& settings, const std::string& givenAs) {
    linkText_.clear();
    deviceTypeII_ = ReadInt(settings, "DEVICETYPE", 1) == 0;
    StartRecord(ReadInt(settings, "COMPORT", 1));
    try {
        ConfigurePort(settings);
        recorded_->Connection(*port_, linkText_, deviceTypeII_, givenAs);
        KeepModemServiceAway();
        port_->SetOpen(true);
    } catch (const std::exception& error) {
        recorded_->NotConnected(error.what());
        modemGuard_->Release();
        throw;
    }
}

void TUpgradeSession::StartRecord(int comNumber) {
    // A failure may be met on the port's thread; the front end hears of it on its own.
    auto record = std::make_unique<TUpgradeRecord>(logsDir_, comNumber, [this](const std::string& text) {
        platform::PostQueued(&context_, [this, text] { recorded_->ShowRecordFailure(text); });
    });
    recorded_ = std::make_unique<TRecordedUi>(ui_, std::move(record));
    replyWake_.SetNext(&recorded_->Record());
    port_->SetLineTap(&replyWake_);
}

std::string TUpgradeSession::RecordPath() const {
    if (!recorded_) return {};
    const std::string path = recorded_->Record().Path();
    return QFile::exists(QFile::decodeName(path.c_str())) ? path : std::string();
}

// Asked before the open, so that ModemManager has let go of the device by the time we open it.
void TUpgradeSession::KeepModemServiceAway() {
    if (const auto device = platform::ResolveComNumber(port_->ComNumber(), port_->PortsDir())) {
        if (const auto refusal = modemGuard_->Inhibit(*device)) recorded_->ShowHint(ModemServiceAdvice(*refusal));
    }
}

void TUpgradeSession::ShowOpenFailureHint(THintFront front) {
    if (port_->Open() || !recorded_) return;
    recorded_->ShowHint(DescribeOpenFailure(port_->ComNumber(), port_->PortsDir(), port_->LastOpenError(), front));
}

void TUpgradeSession::ConfigurePort(const SettingsList& settings) {
    port_->SetComNumber(ReadInt(settings, "COMPORT", 1));
    port_->SetBaud(ReadInt(settings, "BAUDRATE", 9600));
    port_->SetDataBits(ReadInt(settings, "DATABITS", 8));
    const std::string rawStopBits = settings.ReadValue("STOPBITS");
    port_->SetStopBits(StrToIntDef(rawStopBits, 1));
    // Unknown codes leave the port's setting as it is and add no word to the description.
    const int parityCode = ReadInt(settings, "PARITY", 0);
    if (const auto parity = ParityFromCode(parityCode)) port_->SetParity(*parity);
    const int flowCode = ReadInt(settings, "FLOWCONTROL", kFlowNone);
    switch (flowCode) {
        case kFlowXonXoff:
            port_->SetSWFlowOptions(comms::TSWFlowOptions::swfBoth);
            break;
        case kFlowRtsCts:
            port_->SetHWFlowOptions(port_->HWFlowOptions() | comms::hwfUseRTS | comms::hwfRequireCTS);
            break;
        case kFlowRs485:
            port_->SetRS485Mode(true);
            break;
        default:
            break;
    }
    linkText_ = LinkTextOf(port_->ComNumber(), port_->Baud(), port_->DataBits(), rawStopBits, parityCode, flowCode);
}

void TUpgradeSession::StartUpgrade() {
    sequence_ = std::make_unique<TUpgradeSequence>(*port_, *recorded_, exeDir_, deviceTypeII_, timings_);
    sequence_->WakeOnReplies(replyWake_);
    // Before the flash-clear command goes, the computer is kept from shutting down or sleeping.
    QObject::connect(sequence_.get(), &TUpgradeSequence::RiskChanged, &context_,
                     [this](bool atRisk) { TShutdownHold::Process().SetAtRisk(this, port_->ComNumber(), atRisk); });
    sequence_->StartUpgrade();
}

void TUpgradeSession::StartUpload(const std::string& path) {
    protocol_->SetFileMask(path);
    // The exchange has read the module's reply up to and including its NAK, and nothing has
    // read the port since: what waits there now is the receiver's, often its first 'C'.
    protocol_->HandOverInput();
    protocol_->StartTransmit();
}

void TUpgradeSession::LetOutputLeave() {
    try {
        if (port_->Open()) WaitForOutputToLeave(*port_, timings_);
    } catch (...) {
        // A port that has gone has nothing left to send.
    }
}

// A running transfer is cancelled first, as it works on the port; the sequence sends its SUB
// unless it has; what was written leaves before the port closes, or closing would drop it. A
// failing step does not keep the later ones from running.
void TUpgradeSession::End() {
    CancelUploadQuietly();
    if (sequence_) sequence_->EndSession();
    TShutdownHold::Process().SetAtRisk(this, port_->ComNumber(), false);
    LetOutputLeave();
    ClosePortQuietly();
    if (recorded_) recorded_->SessionEnded();
}

bool TUpgradeSession::StopUpgrade() {
    if (!sequence_ || !sequence_->StopUpgrade()) return false;
    CancelUploadQuietly();  // its finish takes the sequence on to its final state
    return true;
}

void TUpgradeSession::CancelUploadQuietly() {
    try {
        if (protocol_->InProgress()) protocol_->CancelProtocol();
    } catch (...) {
        // The session ends whatever the transfer says.
    }
}

void TUpgradeSession::ClosePortQuietly() {
    try {
        if (port_->Open()) port_->SetOpen(false);
    } catch (...) {
        // The session ends whatever the port says.
    }
    modemGuard_->Release();
}

}  // namespace session
