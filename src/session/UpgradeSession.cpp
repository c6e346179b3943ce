#include "session/UpgradeSession.h"

#include <QFile>
#include <optional>

#include "codes/Exceptions.h"
#include "comms/ComPort.h"
#include "platform/ComNames.h"
#include "platform/ModemGuard.h"
#include "platform/NetworkPortName.h"
#include "platform/ProgramFolder.h"
#include "platform/QueuedCall.h"
#include "platform/SerialDevice.h"
#include "session/LinkText.h"
#include "session/PortAdvice.h"
#include "session/RecordHistory.h"
#include "session/RecordLines.h"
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

// The open would refuse the value with the system's bare "Invalid argument"; naming the key tells
// the user which line of the settings file to mend.
void RequireInRange(bool usable, const char* key, int value, const char* range) {
    if (usable) return;
    throw codes::EAPDException("Setting out of range: " + std::string(key) + "=" + std::to_string(value) + " (" +
                               range + ")");
}

void CheckLineSettings(const comms::TApdComPort& port) {
    RequireInRange(platform::IsSupportedBaud(port.Baud()), "BAUDRATE", port.Baud(),
                   "a standard bit rate such as 9600, 19200 or 115200");
    RequireInRange(platform::IsSupportedDataBits(port.DataBits()), "DATABITS", port.DataBits(), "5 to 8");
    RequireInRange(platform::IsSupportedStopBits(port.StopBits()), "STOPBITS", port.StopBits(), "1 or 2");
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
        // The record's block errors are the upload's, not those of the block it ended on.
        if (recorded_) recorded_->UploadFinished(code, protocol_->TotalErrors(), protocol_->BytesTransferred());
        if (sequence_) sequence_->ApdProtocolProtocolFinish(code);
    };
}

void TUpgradeSession::OpenLink(const SettingsList& settings, const std::string& givenAs) {
    linkText_.clear();
    deviceTypeII_ = ReadInt(settings, "DEVICETYPE", 1) == 0;
    const int comNumber = ReadInt(settings, "COMPORT", 1);
    // Looked up before this session's own record is there.
    leftHalfDoneBy_ = LeftHalfDoneBy(comNumber, givenAs);
    StartRecord(comNumber);
    port_->SetGivenPath(givenAs);
    try {
        ConfigurePort(settings);
        recorded_->Connection(*port_, linkText_, deviceTypeII_, givenAs);
        CheckLineSettings(*port_);
        // Written even if the port will not open: the next session learns it from this record.
        if (!leftHalfDoneBy_.empty()) recorded_->Record().Write(kRecordLeftHalfDone + leftHalfDoneBy_);
        KeepModemServiceAway();
        port_->SetOpen(true);
        ShowRawLineNotice();
        if (!leftHalfDoneBy_.empty()) recorded_->ShowHint(LeftHalfDoneHint(comNumber, leftHalfDoneBy_));
    } catch (const std::exception& error) {
        recorded_->NotConnected(error.what());
        modemGuard_->Release();
        throw;
    }
}

std::string TUpgradeSession::LeftHalfDoneBy(int comNumber, const std::string& givenAs) const {
    const TPortNames names{"COM" + std::to_string(comNumber),
                           platform::PortDevice(comNumber, givenAs, port_->PortsDir()).value_or(""), givenAs};
    const auto last = LastSessionOnPort(logsDir_, names);
    return last ? LeftHalfDoneSince(*last) : std::string();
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

// A raw TCP port takes no line settings: the settings shown in the link text are not the line's.
void TUpgradeSession::ShowRawLineNotice() {
    if (port_->LineSetElsewhere()) recorded_->ShowHint(RawLineNotice(port_->ComNumber(), *port_->DevicePath()));
}

// Asked before the open, so that ModemManager has let go of the device by the time we open it.
// A port on a serial server is no device of this computer.
void TUpgradeSession::KeepModemServiceAway() {
    if (const auto device = port_->DevicePath(); device && !platform::IsNetworkPortName(*device)) {
        if (const auto refusal = modemGuard_->Inhibit(*device)) recorded_->ShowHint(ModemServiceAdvice(*refusal));
    }
}

void TUpgradeSession::ShowOpenFailureHint(THintFront front) {
    if (port_->Open() || !recorded_) return;
    recorded_->ShowHint(
        DescribeOpenFailure(port_->ComNumber(), port_->PortsDir(), port_->LastOpenError(), front, port_->GivenPath()));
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
    sequence_->SetLeftHalfDoneBy(leftHalfDoneBy_);
    // Before the flash-clear command goes, the computer is kept from shutting down or sleeping.
    QObject::connect(sequence_.get(), &TUpgradeSequence::RiskChanged, &context_,
                     [this](bool atRisk) { TShutdownHold::Process().SetAtRisk(this, port_->ComNumber(), atRisk); });
    sequence_->StartUpgrade();
}

void TUpgradeSession::StartUpload(const TFirmwareFile& file) {
    protocol_->HoldSourceBytes(file.Path, file.Bytes);
    protocol_->SetFileMask(file.Path);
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

// The sequence's own part, then the wait before the port closes (End).
int TUpgradeSession::MsUntilReturned() const {
    const int sequence = sequence_ ? sequence_->MsUntilReturned() : 0;
    return sequence == 0 ? 0 : sequence + timings_.subDrainLimitMs + timings_.subSettleMs;
}

void TUpgradeSession::ShowHint(const std::string& text) {
    if (recorded_) {
        recorded_->ShowHint(text);
    } else {
        ui_.ShowHint(text);
    }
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
