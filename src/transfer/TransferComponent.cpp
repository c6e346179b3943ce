/*
 * Drives file sends through the ap and xp engine routines on behalf of a Qt object that owns the
 * engine's record. Setters write into that record, and StartTransmit then hooks the port and
 * starts the engine. From then on the engine calls back through the Notify methods,
 * RequestNextFile and PostFinish, which lead to the overridable apw methods; these update the
 * status display and raise the events. The port callback registered at the start is given back at
 * the finish, and CancelProtocol feeds a cancel request into the same step function that handles
 * port events.
 */
#include "transfer/TransferComponent.h"

#include <QThread>

#include "codes/Exceptions.h"
#include "platform/QueuedCall.h"
#include "transfer/BoundedCall.h"
#include "transfer/FileSource.h"
#include "transfer/StatusDisplay.h"
#include "transfer/XmodemTransmitter.h"

namespace transfer {

namespace {

// Relies on the declaration order of TProtocolType: the range takes in ptXmodem, ptXmodemCRC,
// ptXmodem1K and ptXmodem1KG, so a new enumerator placed between them would count as XModem too.
bool IsXmodemType(TProtocolType type) {
    return type >= ptXmodem && type <= ptXmodem1KG;
}

}  // namespace

TApdCustomProtocol::TApdCustomProtocol(QObject* owner) : QObject(owner) {
    codes::CheckException(apInitProtocolData(data_, nullptr, 0));
    SetHandshakeWait(182);
    SetHandshakeRetry(10);
    SetTransmitTimeout(1092);
    SetFinishWait(364);
    SetTurnDelay(0);
    SetOverhead(0);
    SetUpcaseFileNames(true);
    // Clears every option bit except those in kFixedOptions, which apOptionsOff leaves alone.
    apOptionsOff(*data_, ~0u);
    apSetProtocolWindow(*data_, this);
}

TApdCustomProtocol::~TApdCustomProtocol() {
    // A transfer left running would keep the port's dispatcher stepping through this record.
    if (InProgress()) CancelProtocol();
    DeregisterPortCallback();
    apSetProtocolWindow(*data_, nullptr);
    apDoneProtocol(data_);
}

void TApdCustomProtocol::SetComPort(comms::TApdCustomComPort* port) {
    if (port == comPort_) return;
    // Must come before comPort_ changes, because the deregistration goes to whatever port comPort_
    // names at that moment.
    DeregisterPortCallback();
    comPort_ = port;
    apSetProtocolPort(*data_, port);
}

void TApdCustomProtocol::SetProtocolType(TProtocolType type) {
    if (type == protocolType_) return;
    // Set before the block wait is passed on below: protocolType_ still holds the old type there
    // and the value equals the stored one, so without this flag SetXYmodemBlockWait would return
    // early and the record would miss the wait.
    settingsReapply_ = true;
    if (IsXmodemType(type)) {
        // ptXmodemCRC gives true, false, false; ptXmodem1K gives true, true, false; ptXmodem1KG
        // gives true, false, true.
        xpReinit(*data_, type != ptXmodem, type == ptXmodem1K, type == ptXmodem1KG);
        SetXYmodemBlockWait(xyModemBlockWait_);
    }
    protocolType_ = type;
}

void TApdCustomProtocol::SetFileMask(const std::string& mask) {
    apSetFileMask(*data_, mask);
}

TBlockCheckMethod TApdCustomProtocol::BlockCheckMethod() const {
    return static_cast<TBlockCheckMethod>(data_->BlockCheckMethod.load());
}

// The check method follows from the protocol type, so a change is carried out by switching between
// ptXmodem and ptXmodemCRC. Other combinations, and calls during a transfer, change nothing.
void TApdCustomProtocol::SetBlockCheckMethod(TBlockCheckMethod method) {
    if (method == BlockCheckMethod() || InProgress()) return;
    if (protocolType_ == ptXmodem && method == bcmCrc16) {
        SetProtocolType(ptXmodemCRC);
    } else if (protocolType_ == ptXmodemCRC && method == bcmChecksum) {
        SetProtocolType(ptXmodem);
    }
}

void TApdCustomProtocol::SetHandshakeRetry(std::uint32_t retry) {
    // The 0 tells the engine to keep the wait as it is. For the same reason a retry of 0 is
    // ignored.
    if (retry != data_->HandshakeRetry) apSetHandshakeWait(*data_, 0, retry);
}

void TApdCustomProtocol::SetHandshakeWait(std::uint32_t ticks) {
    if (ticks != data_->HandshakeWait) apSetHandshakeWait(*data_, ticks, 0);
}

void TApdCustomProtocol::SetTransmitTimeout(std::uint32_t ticks) {
    data_->TransmitTimeout = ticks;
}

void TApdCustomProtocol::SetFinishWait(std::uint32_t ticks) {
    data_->FinishWait = ticks;
}

void TApdCustomProtocol::SetTurnDelay(std::uint32_t ms) {
    // apSetEfficiencyParms writes both values, so the current overhead is passed along to survive
    // the call.
    if (ms != data_->TurnDelay) apSetEfficiencyParms(*data_, data_->Overhead, ms);
}

void TApdCustomProtocol::SetOverhead(std::uint32_t bytes) {
    if (bytes != data_->Overhead) apSetEfficiencyParms(*data_, bytes, data_->TurnDelay);
}

void TApdCustomProtocol::SetStatusInterval(std::uint32_t ticks) {
    if (ticks != data_->StatusInterval) apSetStatusInterval(*data_, ticks);
}

void TApdCustomProtocol::SetXYmodemBlockWait(std::uint32_t ticks) {
    if (ticks == xyModemBlockWait_ && !settingsReapply_) return;
    xyModemBlockWait_ = ticks;
    // With no XModem type chosen yet the value stays in the component alone, and SetProtocolType
    // copies it to the record later.
    if (IsXmodemType(protocolType_) || settingsReapply_) data_->XYmodemBlockWait = ticks;
}

void TApdCustomProtocol::SetStatusDisplay(TApdAbstractStatus* display) {
    statusDisplay_ = display;
    if (display != nullptr) display->SetProtocol(this);
}

void TApdCustomProtocol::SetActualBPS(std::int32_t bitsPerSecond) {
    actualSpeedPending_ = false;
    apSetActualBPS(*data_, bitsPerSecond);
}

// The engine's block length while it sends; otherwise the configured one, so that a drop to
// 128-byte blocks in the last upload does not show while idle.
std::uint32_t TApdCustomProtocol::BlockLength() const {
    // Read once, so that the value tested against 0 is the value returned even if the dispatcher
    // thread changes it in between.
    const std::uint32_t current = data_->BlockLength.load();
    return InProgress() && current != 0 ? current : xpConfiguredBlockLength(*data_);
}

std::int32_t TApdCustomProtocol::EstimateTransferSecs(std::int32_t size) const {
    return apEstimateTransferSecs(*data_, size);
}

// The figures are read one after another without the lock, so during a transfer they may stem from
// slightly different moments.
TStatusFigures TApdCustomProtocol::StatusFigures() const {
    TStatusFigures f;
    f.ProtocolType = protocolType_;
    f.BlockCheckMethod = BlockCheckMethod();
    f.FileName = FileName();
    f.FileLength = FileLength();
    f.BlockLength = BlockLength();
    f.BytesTransferred = BytesTransferred();
    f.BytesRemaining = BytesRemaining();
    f.BlockErrors = BlockErrors();
    f.TotalErrors = TotalErrors();
    f.ElapsedTicks = ElapsedTicks();
    f.InitialPosition = InitialPosition();
    f.ActualBPS = ActualBPS();
    f.KermitWindowsUsed = KermitWindowsUsed();
    f.EstimatedSecs = EstimateTransferSecs(static_cast<std::int32_t>(f.FileLength));
    f.RemainingSecs = EstimateTransferSecs(static_cast<std::int32_t>(f.BytesRemaining));
    f.StatusMsg = StatusMsg(ProtocolStatus());
    return f;
}

void TApdCustomProtocol::StartTransmit() {
    if (protocolType_ == ptNoProtocol) return;
    if (comPort_ == nullptr) throw codes::EPortNotAssigned(codes::ecPortNotAssigned);
    apSetProtocolPort(*data_, comPort_);
    comPort_->RegisterUserCallbackEx(
        this, [this](comms::TApdCustomComPort& CP, comms::TApdCallbackType kind) { apwPortCallbackEx(CP, kind); });
    callbackRegistered_ = true;
    // Done once, unless a speed was set explicitly before. An open port at 9600 baud with 8 data
    // bits and no parity counts 10 bits per character, which gives 960 characters per second.
    if (actualSpeedPending_) SetActualBPS(comPort_->Baud());
    engineEntry_ = xpTransmit;
    try {
        apStartProtocol(*data_, protocolType_, xpPrepareTransmit, xpTransmit);
    } catch (...) {
        // When the engine throws, it posts no finish, so the deregistration that normally comes
        // with the finish has to happen here.
        DeregisterPortCallback();
        throw;
    }
}

void TApdCustomProtocol::HoldSourceBytes(const std::string& path,
                                         std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    apHoldSourceBytes(*data_, path, std::move(bytes));
}

void TApdCustomProtocol::CancelProtocol() {
    if (engineEntry_ == nullptr || !InProgress() || comPort_ == nullptr) return;
    // The dispatcher handle travels in the high 16 bits, as in the engine's own step calls: handle
    // 3 becomes 0x30000.
    engineEntry_(apwProtocolCancel, 0, std::uint32_t{comPort_->DispatcherHandle()} << 16);
}

void TApdCustomProtocol::apwPortCallbackEx(comms::TApdCustomComPort&, comms::TApdCallbackType kind) {
    if ((kind == comms::ctClosing || kind == comms::ctClosed) && InProgress()) CancelProtocol();
}

void TApdCustomProtocol::RunBounded(std::function<void()> handler) {
    // Waiting here for a queued call would block the very thread that has to run it.
    if (QThread::currentThread() == thread()) {
        handler();
        return;
    }
    if (!waitForHandlers_) {
        platform::PostQueued(this, std::move(handler));
        return;
    }
    // Shared between the waiting thread and the queued call, since the waiter may give up and
    // leave before the call is reached; Begin then refuses and the handler is skipped.
    auto call = std::make_shared<TBoundedCall>();
    platform::PostQueued(this, [call, handler = std::move(handler)] {
        if (!call->Begin()) return;
        handler();
        call->End();
    });
    call->Wait(notificationWait_);
}

void TApdCustomProtocol::NotifyStatus(TProtocolData&, std::uint16_t options) {
    RunBounded([this, options] { ShowStatus(options); });
}

void TApdCustomProtocol::ShowStatus(std::uint16_t options) {
    // Example: options 1, 0, 2 set the flag, leave it, and clear it. If the 2 is dropped the flag
    // stays set, and PostFinish shows the last status itself.
    if ((options & apFirstStatus) != 0) lastStatusDue_ = true;
    if ((options & apLastStatus) != 0) lastStatusDue_ = false;
    apwProtocolStatus(options);
}

void TApdCustomProtocol::NotifyLog(TProtocolData&, std::uint16_t code) {
    RunBounded([this, code] { apwProtocolLog(code); });
}

void TApdCustomProtocol::NotifyError(std::int32_t code) {
    RunBounded([this, code] { apwProtocolError(static_cast<std::int16_t>(code)); });
}

// Asked only during StartTransmit, on this component's own thread.
bool TApdCustomProtocol::RequestNextFile(TProtocolData&, std::string& name) {
    std::string found;
    apwProtocolNextFile(found);
    // An empty name means there is no further file, and the caller's string is then left
    // untouched.
    if (found.empty()) return false;
    name = found.substr(0, kMaxPathChars);
    return true;
}

void TApdCustomProtocol::PostFinish(TProtocolData&, std::int32_t code) {
    platform::PostQueued(this, [this, code] {
        // The last status was given up while this thread was busy: show it now, so that the
        // display closes and the last status still comes just before the finish.
        if (lastStatusDue_) ShowStatus(apLastStatus);
        apwProtocolFinish(static_cast<std::int16_t>(code));
    });
}

void TApdCustomProtocol::apwProtocolStatus(std::uint16_t options) {
    if (statusDisplay_ != nullptr) {
        statusDisplay_->UpdateDisplay((options & apFirstStatus) != 0, (options & apLastStatus) != 0);
    }
    if (OnProtocolStatus) OnProtocolStatus(*this, options);
}

void TApdCustomProtocol::apwProtocolLog(std::uint16_t code) {
    if (OnProtocolLog) OnProtocolLog(*this, code);
}

void TApdCustomProtocol::apwProtocolNextFile(std::string& FName) {
    // Cleared first, so a handler that does not set a name reports the end of the list. A handler
    // replaces the FileMask search completely.
    FName.clear();
    if (OnProtocolNextFile) {
        OnProtocolNextFile(*this, FName);
    } else {
        apNextFileMask(*data_, FName);
    }
}

void TApdCustomProtocol::apwProtocolError(std::int16_t code) {
    if (OnProtocolError) OnProtocolError(*this, code);
}

void TApdCustomProtocol::DeregisterPortCallback() {
    if (callbackRegistered_ && comPort_ != nullptr) comPort_->DeregisterUserCallbackEx(this);
    // Clearing the flag makes repeated calls harmless, such as one at the finish and another from
    // the destructor.
    callbackRegistered_ = false;
}

void TApdCustomProtocol::apwProtocolFinish(std::int16_t code) {
    // Comes before the event so that a handler may call StartTransmit again; done afterwards, it
    // would remove the new transfer's callback.
    DeregisterPortCallback();
    if (OnProtocolFinish) OnProtocolFinish(*this, code);
}

}  // namespace transfer
