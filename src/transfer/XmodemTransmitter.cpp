#include "transfer/XmodemTransmitter.h"

#include <utility>

#include "codes/Exceptions.h"
#include "transfer/TryPortCall.h"

namespace transfer {

namespace {

// Wait for a sent block to leave the output buffer; not a setting.
constexpr std::uint32_t kDrainWaitTicks = 1092;
// How long a receiver may take to answer a block that has reached it.
constexpr std::uint32_t kTurnaroundTicks = 5;
// The NAK in reply to EOT that ends the transfer.
constexpr std::uint32_t kEotNakLimit = 3;
constexpr std::uint8_t kCancelSequence[] = {cCan, cCan, cCan, cBs, cBs, cBs};

bool IsXmodemType(std::uint32_t type) {
    return type >= ptXmodem && type <= ptXmodem1KG;
}

void RecomputeProtocolType(TProtocolData& P) {
    if (!P.CRCMode) {
        P.ProtocolType = ptXmodem;
    } else if (!P.OneKMode) {
        P.ProtocolType = ptXmodemCRC;
    } else {
        P.ProtocolType = P.GMode ? ptXmodem1KG : ptXmodem1K;
    }
}

void SetCheckMethod(TProtocolData& P, bool crc) {
    P.CRCMode = crc;
    P.BlockCheckMethod = crc ? bcmCrc16 : bcmChecksum;
}

// Undoes a drop to 128-byte blocks that a previous file needed.
void RestoreBlockLength(TProtocolData& P) {
    P.BlockLength = xpConfiguredBlockLength(P);
    P.HeaderByte = P.BlockLength == kMaxBlockLength ? cStx : cSoh;
}

enum class TReply { Accepted, Cancelled, Rejected };

// One event's passes over the transmitter's states.
class TTransmitStep {
public:
    TTransmitStep(TProtocolData& P, comms::TApdCustomComPort& port, std::uint32_t msg, std::uint32_t wParam)
        : P_(P), port_(port), msg_(msg), wParam_(msg == comms::apwTriggerAvail ? 0 : wParam) {}

    // Runs passes until the state waits for another event. Returns true when the transfer
    // has finished; the record may then belong to the component again and is not touched.
    bool Run() {
        // The first call runs before the handler is registered with the port, so an event the
        // port raises meanwhile (the drain of a first block) would reach nobody. A start
        // character already waiting is left to the call that follows the registration.
        const bool firstCall = msg_ == 0;
        for (;;) {
            if (RunPass()) {
                return true;
            }
            if (!ContinuesAtOnce() && (firstCall || !(ContinuesOnByte() && port_.CharReady()))) {
                return false;
            }
            msg_ = comms::apwTriggerAvail;  // further passes run as if a byte were waiting
            wParam_ = 0;
        }
    }

    // The port raised its error under the step: it has closed meanwhile.
    void FinishAfterPortError() {
        if (P_.ProtocolError == codes::ecOK) {
            P_.ProtocolStatus = codes::psAbortNoCarrier;
        }
        Finish();
    }

private:
    bool IsTimer(std::uint16_t handle) const { return msg_ == comms::apwTriggerTimer && wParam_ == handle; }
    bool IsStatusTrigger(std::uint16_t handle) const { return msg_ == comms::apwTriggerStatus && wParam_ == handle; }
    bool ByteWaiting() const { return wParam_ == 0 && msg_ != apwProtocolCancel && port_.CharReady(); }

    bool ContinuesAtOnce() const {
        switch (P_.TxState) {
            case txGetBlock:
            case txSendBlock:
            case txFirstEndOfTransmit:
            case txRestEndOfTransmit:
            case txFinished:
                return true;
            default:
                return false;
        }
    }
    bool ContinuesOnByte() const {
        switch (P_.TxState) {
            case txHandshake:
            case txDraining:
            case txReplyPending:
            case txEotReply:
                return true;
            default:
                return false;
        }
    }

    // One pass; true when it finished the transfer.
    bool RunPass() {
        CheckCancelAndCarrier();
        PaceStatus();
        switch (P_.TxState) {
            case txInitial:
                Initial();
                break;
            case txHandshake:
                Handshake();
                break;
            case txGetBlock:
                GetBlock();
                break;
            case txWaitFreeSpace:
                WaitFreeSpace();
                break;
            case txSendBlock:
                SendBlock();
                break;
            case txDraining:
                Draining();
                break;
            case txReplyPending:
                ReplyPending();
                break;
            case txEndDrain:
                EndDrain();
                break;
            case txFirstEndOfTransmit:
                SendFirstEot();
                break;
            case txRestEndOfTransmit:
                SendRepeatedEot();
                break;
            case txEotReply:
                EotReply();
                break;
            case txFinished:
                Finish();
                return true;
            case txDone:
                return true;
        }
        return false;
    }

    void EndWith(std::uint32_t status) {
        P_.ProtocolStatus = status;
        P_.TxState = txFinished;
        P_.StatusDue = true;
    }

    void CheckCancelAndCarrier() {
        if (msg_ == apwProtocolCancel) {
            Cancel();
            EndWith(codes::psCancelRequested);
        } else if (IsStatusTrigger(P_.CarrierTrigger) && !port_.CheckDCD()) {
            EndWith(codes::psAbortNoCarrier);
        } else if (P_.TxState < txFinished && !port_.Open()) {
            EndWith(codes::psAbortNoCarrier);  // closed, or the device vanished
        }
    }

    std::uint32_t StatusTicksLeft() {
        std::uint32_t left = 0;
        TryPortCall([&] { left = port_.TimerTicksRemaining(P_.StatusTimer); });
        return left;
    }

    void PaceStatus() {
        if (!IsTimer(P_.StatusTimer) && !P_.StatusDue) {
            return;
        }
        if (P_.ClockRunning) {
            P_.ElapsedTicks = platform::MsToTicks(P_.Clock->NowMs() - P_.TransferClock);
        }
        if (StatusTicksLeft() == 0) {
            P_.StatusHook(P_, 0);
            port_.SetTimerTrigger(P_.StatusTimer, P_.StatusInterval, true);
            P_.StatusDue = false;
        }
    }

    // --- waits and checks ----------------------------------------------------------------------

    void ArmWait(std::uint32_t ticks) { port_.SetTimerTrigger(P_.WaitTimer, ticks, true); }

    // Begins a start-character wait; false when the waits are used up.
    bool PrepHandshake() {
        if (++P_.HandshakeCount > P_.HandshakeRetry) {
            apProtocolError(P_, codes::ecTimeout);
            return false;
        }
        ArmWait(P_.HandshakeWait);
        if (P_.HandshakeCount != 1) {
            ++P_.BlockErrors;
            ++P_.TotalErrors;
            P_.StatusDue = true;
        }
        return true;
    }

    void NextHandshakeOrFinish() { P_.TxState = PrepHandshake() ? txHandshake : txFinished; }

    // Sends the block once the output buffer has room for all of it, else sleeps on the room
    // trigger.
    void RoomCheck() {
        const std::uint32_t needed = P_.BlockLength + 5;
        if (port_.OutBuffFree() >= needed) {
            P_.TxState = txSendBlock;
            return;
        }
        P_.TxState = txWaitFreeSpace;
        ArmWait(P_.TransmitTimeout);
        port_.SetStatusTrigger(P_.RoomTrigger, needed, true);
    }

    std::uint32_t EndDrainTicks() const {
        if (P_.FinishWait != 0) {
            return P_.FinishWait;
        }
        const std::uint32_t charsPerSecond = P_.CharsPerSecond;
        if (charsPerSecond == 0) {
            return kDrainWaitTicks;  // no line speed to compute from: the plain drain wait
        }
        const auto inBufferSize = static_cast<std::uint32_t>(port_.InBuffUsed() + port_.InBuffFree());
        return ((inBufferSize / charsPerSecond) * 182 / 10 + P_.XYmodemBlockWait) * 2;
    }

    void Cancel() {
        if (port_.Open()) {
            port_.FlushOutBuffer();
            port_.PutBlock(kCancelSequence, sizeof kCancelSequence);
        }
        P_.StatusDue = true;
    }

    // --- replies ---------------------------------------------------------------------------------
    //
    // Which byte answers which block. The transmitter sends a block and waits for one reply
    // byte; the bytes carry no block number, so a byte that belongs to something else must never
    // be taken for the answer to the current block, or the transmitter runs one answer ahead of
    // the receiver and the next real NAK is applied to the wrong block:
    //  - Until block 1 is acknowledged, a 'C' in CRC mode is the receiver repeating its start
    //    character because block 1 has not reached it yet (a first block that left late). It
    //    answers no block: it is dropped, counts no error, and the wait for the reply goes on.
    //  - A block that went out more than once (resent after a NAK, an unrecognised byte or a
    //    reply wait that ran out) may have more answers coming when an ACK accepts it: the
    //    receiver got an earlier copy after all and acknowledges the later ones as duplicates,
    //    or one of its NAKs answered no copy at all (a receiver purging line noise or tired of
    //    waiting NAKs on its own). Counting cannot tell these apart, so after such a block the
    //    transmitter sends nothing until the line is quiet: it takes and drops every byte until
    //    none has come for as long as a copy still on its way needs to reach the receiver and
    //    be answered (one block at the line's rate plus kTurnaroundTicks), after waiting up to
    //    XYmodemBlockWait for each reply its copies are still owed (copies sent less replies
    //    taken), then discards the input and goes on. So an acknowledgement that belongs to a
    //    block already acknowledged never moves the transmitter on. A block that went once
    //    costs nothing; only an answer later than those waits is left to the protocol's own
    //    recovery.
    // Every other byte follows the reply rules as they stand.

    TReply ProcessHandshake() {
        const std::uint8_t start = port_.GetChar();
        P_.ProtocolStatus = codes::psOK;
        switch (start) {
            case cNak:
                SetCheckMethod(P_, false);
                break;
            case cCrcStart:
                SetCheckMethod(P_, true);
                break;
            case cStreamStart:
                SetCheckMethod(P_, true);
                P_.GMode = true;
                break;
            case cCan:
                P_.ProtocolStatus = codes::psCancelRequested;
                P_.StatusDue = true;
                return TReply::Cancelled;
            default:
                P_.ProtocolStatus = codes::psProtocolError;
                P_.StatusDue = true;
                return TReply::Rejected;
        }
        RecomputeProtocolType(P_);
        return TReply::Accepted;
    }

    void CountBlockAcknowledged() {
        P_.ProtocolStatus = codes::psOK;
        P_.AckedBytes += P_.BlockLength;
        P_.ReadPosition += P_.BlockLength;
        ++P_.BlockNumber;
    }

    void CountBlockError(std::uint32_t status) {
        ++P_.BlockErrors;
        ++P_.TotalErrors;
        P_.ProtocolStatus = status;
        P_.StatusDue = true;
    }

    // The receiver still asks for the first block: see the reply rule above.
    bool IsRepeatedStart(std::uint8_t byte) const { return byte == cCrcStart && P_.CRCMode && P_.BlockNumber == 1; }

    TReply ProcessBlockReply(std::uint8_t reply) {
        ++P_.RepliesTaken;
        switch (reply) {
            case cAck:
                CountBlockAcknowledged();
                return TReply::Accepted;
            case cCan:
                P_.ProtocolStatus = codes::psCancelRequested;
                P_.StatusDue = true;
                return TReply::Cancelled;
            case cNak:
                CountBlockError(codes::psBlockCheckError);
                return TReply::Rejected;
            default:
                CountBlockError(codes::psProtocolError);
                return TReply::Rejected;
        }
    }

    // G mode: blocks count as acknowledged when sent; a CAN or NAK from the receiver stops it.
    bool ProcessStreamReply() {
        CountBlockAcknowledged();
        if (port_.CharReady()) {
            const std::uint8_t reply = port_.GetChar();
            if (reply == cCan || reply == cNak) {
                P_.ProtocolStatus = codes::psCancelRequested;
                P_.StatusDue = true;
                return false;
            }
        }
        return true;
    }

    // --- the block -------------------------------------------------------------------------------

    // Builds header, data and check in BlockBuffer and hands it to the port in one write. False
    // when the block was given up after too many errors.
    bool TransmitBlock() {
        if (P_.BlockErrors > P_.BlockErrorLimit) {
            if (!(P_.OneKMode && P_.BlockLength == kMaxBlockLength)) {
                Cancel();
                apProtocolError(P_, codes::ecTooManyErrors);
                return false;
            }
            // The line does not carry 1024-byte blocks: the rest of the file goes in 128.
            P_.BlockLength = 128;
            P_.HeaderByte = cSoh;
            P_.BlockErrors = 0;
        }
        std::uint8_t* frame = P_.BlockBuffer.get();
        const std::uint32_t length = P_.BlockLength;
        const std::uint8_t* data = frame + kBlockDataOffset;
        frame[0] = P_.HeaderByte;
        frame[1] = static_cast<std::uint8_t>(P_.BlockNumber & 0xFF);
        frame[2] = static_cast<std::uint8_t>(0xFF - frame[1]);
        std::uint8_t* check = frame + kBlockDataOffset + length;
        std::size_t frameSize = kBlockDataOffset + length;
        if (P_.CRCMode) {
            std::uint16_t crc = 0;
            for (std::uint32_t i = 0; i < length; ++i) {
                crc = apUpdateCrc(data[i], crc);
            }
            crc = apUpdateCrc(0, apUpdateCrc(0, crc));
            check[0] = static_cast<std::uint8_t>(crc >> 8);
            check[1] = static_cast<std::uint8_t>(crc & 0xFF);
            frameSize += 2;
        } else {
            std::uint16_t sum = 0;
            for (std::uint32_t i = 0; i < length; ++i) {
                sum = apUpdateChecksum(data[i], sum);
            }
            check[0] = static_cast<std::uint8_t>(sum & 0xFF);
            frameSize += 1;
        }
        port_.PutBlock(frame, frameSize);
        ++P_.CopiesSent;
        return true;
    }

    void SendEot(bool first) {
        P_.ProtocolStatus = codes::psOK;
        if (first) {
            P_.BlockErrors = 0;
            P_.EotNaks = 0;
        }
        port_.FlushInBuffer();
        port_.PutChar(cEot);
    }

    // --- states ----------------------------------------------------------------------------------

    void Initial() {
        if (msg_ != 0) {
            return;  // only the first call from apStartProtocol starts the transmitter
        }
        P_.BlockBuffer = std::make_unique<std::uint8_t[]>(kBlockFrameSize);
        P_.LogHook(P_, lfTransmitStart);
        P_.ProtocolStatus = codes::psProtocolHandshake;
        P_.StatusDue = true;
        P_.OpenSourceHook(P_);
        if (P_.ProtocolError != codes::ecOK) {
            // The receiver was told to receive before the transfer started; it is told to stop
            // again rather than left waiting for a file that will not come.
            Cancel();
            P_.TxState = txFinished;
            return;
        }
        P_.BlockNumber = 1;
        P_.HandshakeCount = 0;
        NextHandshakeOrFinish();
    }

    void Handshake() {
        if (ByteWaiting()) {
            switch (ProcessHandshake()) {
                case TReply::Accepted:
                    AcceptHandshake();
                    break;
                case TReply::Cancelled:
                    P_.TxState = txFinished;
                    break;
                case TReply::Rejected:
                    NextHandshakeOrFinish();
                    break;
            }
        } else if (IsTimer(P_.WaitTimer)) {
            NextHandshakeOrFinish();
        }
    }

    void AcceptHandshake() {
        P_.TransferClock = P_.Clock->NowMs();
        P_.ClockRunning = true;
        P_.ReadPosition = 0;
        P_.BlockErrors = 0;
        P_.TotalErrors = 0;
        if (P_.GMode) {
            P_.BlockErrorLimit = 0;
        }
        P_.ProtocolStatus = codes::psOK;
        P_.TxState = txGetBlock;
    }

    void GetBlock() {
        P_.ReadSize = P_.BlockLength;
        P_.BlockErrors = 0;
        P_.CopiesSent = 0;
        P_.RepliesTaken = 0;
        P_.LastBlockRead = P_.ReadBlockHook(P_, P_.BlockBuffer.get() + kBlockDataOffset, P_.ReadSize);
        if (P_.ProtocolError != codes::ecOK) {
            // The file could not be read: the receiver must not take what it has for the whole
            // file, so it is told to drop it instead of getting an EOT.
            Cancel();
            P_.TxState = txFinished;
            return;
        }
        RoomCheck();
    }

    void WaitFreeSpace() {
        if (IsStatusTrigger(P_.RoomTrigger)) {
            P_.TxState = txSendBlock;
        } else if (IsTimer(P_.WaitTimer)) {
            apProtocolError(P_, codes::ecTimeout);
            P_.TxState = txFinished;
        } else if (P_.GMode && ByteWaiting()) {
            while (port_.CharReady()) {
                if (port_.GetChar() == cCan) {
                    EndWith(codes::psCancelRequested);
                    return;
                }
            }
        }
    }

    void SendBlock() {
        if (P_.ReadSize == 0) {
            P_.TxState = txFirstEndOfTransmit;
            return;
        }
        if (!TransmitBlock()) {
            P_.TxState = txFinished;
            return;
        }
        P_.StatusDue = true;
        if (!P_.GMode) {
            ArmWait(kDrainWaitTicks);
            port_.SetStatusTrigger(P_.DrainTrigger, 0, true);
            P_.TxState = txDraining;
        } else if (!ProcessStreamReply()) {
            port_.FlushOutBuffer();
            P_.TxState = txFinished;
        } else if (P_.LastBlockRead) {
            ArmWait(EndDrainTicks());
            port_.SetStatusTrigger(P_.DrainTrigger, 0, true);
            P_.TxState = txEndDrain;
        } else {
            P_.TxState = txGetBlock;
        }
    }

    void Draining() {
        if (IsStatusTrigger(P_.DrainTrigger) || ByteWaiting() || IsTimer(P_.WaitTimer)) {
            ArmWait(P_.XYmodemBlockWait);
            P_.TxState = txReplyPending;
        }
    }

    void ReplyPending() {
        if (P_.Settling) {
            Settle();
        } else if (ByteWaiting()) {
            const std::uint8_t reply = port_.GetChar();
            if (IsRepeatedStart(reply)) {
                return;
            }
            switch (ProcessBlockReply(reply)) {
                case TReply::Accepted:
                    AfterAcknowledged();
                    break;
                case TReply::Cancelled:
                    port_.FlushOutBuffer();
                    P_.TxState = txFinished;
                    break;
                case TReply::Rejected:
                    RoomCheck();  // the same block again
                    break;
            }
        } else if (IsTimer(P_.WaitTimer)) {
            // No reply: the same block again, not counted as an error. A wait that ran out while
            // the program was stopped (Ctrl-Z) or starved is no different: the port reports the
            // bytes and the room that came meanwhile before any timer, so the receiver has had
            // its chance, and nothing here takes a wait that ran out for a line that is gone.
            RoomCheck();
        }
    }

    void AfterAcknowledged() {
        if (P_.CopiesSent < 2) {
            NextAfterAcknowledged();
            return;
        }
        P_.StaleRepliesDue = P_.CopiesSent > P_.RepliesTaken ? P_.CopiesSent - P_.RepliesTaken : 0;
        P_.Settling = true;  // stays in txReplyPending until the line is quiet
        ArmSettleWait();
    }

    // Replies still owed get a whole reply wait; after them the line must stay quiet as long as
    // a copy still on its way needs to reach the receiver and be answered.
    void ArmSettleWait() {
        if (P_.StaleRepliesDue > 0) {
            ArmWait(P_.XYmodemBlockWait);
            return;
        }
        const std::uint32_t charsPerSecond = P_.CharsPerSecond;
        const std::uint32_t blockTicks =
            charsPerSecond == 0 ? P_.XYmodemBlockWait : (P_.BlockLength + 5) * 182 / 10 / charsPerSecond;
        ArmWait(blockTicks + kTurnaroundTicks);
    }

    void NextAfterAcknowledged() {
        P_.TxState = P_.LastBlockRead && P_.ReadPosition >= P_.DataEnd ? txFirstEndOfTransmit : txGetBlock;
    }

    // The block is acknowledged; what the receiver still says about its copies is taken and
    // dropped until the line is quiet, and a receiver's cancel still ends the transfer.
    void Settle() {
        if (ByteWaiting()) {
            if (port_.GetChar() == cCan) {
                port_.FlushOutBuffer();
                P_.Settling = false;
                EndWith(codes::psCancelRequested);
                return;
            }
            if (P_.StaleRepliesDue > 0) --P_.StaleRepliesDue;
            ArmSettleWait();
        } else if (IsTimer(P_.WaitTimer)) {
            port_.FlushInBuffer();
            P_.Settling = false;
            P_.StaleRepliesDue = 0;
            NextAfterAcknowledged();
        }
    }

    void EndDrain() {
        if (IsStatusTrigger(P_.DrainTrigger) || IsTimer(P_.WaitTimer)) {
            P_.TxState = txFirstEndOfTransmit;
        }
    }

    void SendFirstEot() {
        SendEot(true);
        ArmWait(P_.TransmitTimeout);
        P_.TxState = txEotReply;
    }

    void SendRepeatedEot() {
        SendEot(false);
        ArmWait(P_.XYmodemBlockWait);
        if (P_.BlockErrors > P_.BlockErrorLimit) {
            apProtocolError(P_, codes::ecTooManyErrors);
            P_.TxState = txFinished;
        } else {
            P_.TxState = txEotReply;
        }
    }

    void EotReply() {
        if (!ByteWaiting()) {
            if (IsTimer(P_.WaitTimer)) {
                P_.TxState = txRestEndOfTransmit;  // no reply: EOT again, not an error
            }
            return;
        }
        switch (port_.GetChar()) {
            case cAck:
                P_.ProtocolStatus = codes::psEndFile;
                P_.TxState = txFinished;
                break;
            case cCan:
                EndWith(codes::psCancelRequested);
                break;
            case cNak:
                if (++P_.EotNaks >= kEotNakLimit) {
                    Cancel();
                    apProtocolError(P_, codes::ecTooManyErrors);
                    P_.TxState = txFinished;
                } else {
                    P_.TxState = txRestEndOfTransmit;
                }
                break;
            default:
                ++P_.BlockErrors;
                ++P_.TotalErrors;
                P_.ProtocolStatus = codes::psProtocolError;
                P_.TxState = txRestEndOfTransmit;
                break;
        }
    }

    // Ends the transfer. Nothing here may fail on a port that has gone, and nothing touches the
    // record after the finish has been posted: the component may start the next transfer then.
    void Finish() {
        const bool succeeded = P_.ProtocolStatus == codes::psEndFile && P_.ProtocolError == codes::ecOK;
        if (!succeeded) {
            TryPortCall([&] { port_.FlushInBuffer(); });
        }
        P_.CloseSourceHook(P_);
        P_.LogHook(P_, succeeded ? lfTransmitOk : lfTransmitFail);
        P_.BlockBuffer.reset();
        P_.TxState = txDone;
        apShowLastStatus(P_);
        apSignalFinish(P_);
    }

    TProtocolData& P_;
    comms::TApdCustomComPort& port_;
    std::uint32_t msg_;
    std::uint32_t wParam_;
};

}  // namespace

// --- settings ---------------------------------------------------------------------------------

int xpSetCRCMode(TProtocolData& P, bool on) {
    if (!IsXmodemType(P.ProtocolType)) {
        return codes::ecBadProtocolFunction;
    }
    const std::uint32_t type = P.ProtocolType;
    SetCheckMethod(P, on || type == ptXmodem1K || type == ptXmodem1KG);
    RecomputeProtocolType(P);
    return codes::ecOK;
}

int xpSet1KMode(TProtocolData& P, bool on) {
    if (!IsXmodemType(P.ProtocolType)) {
        return codes::ecBadProtocolFunction;
    }
    P.OneKMode = on;
    if (on) {
        P.BlockLength = kMaxBlockLength;
        P.HeaderByte = cStx;
        SetCheckMethod(P, true);
    } else {
        P.BlockLength = 128;
        P.HeaderByte = cSoh;
    }
    RecomputeProtocolType(P);
    return codes::ecOK;
}

int xpSetGMode(TProtocolData& P, bool on) {
    if (!IsXmodemType(P.ProtocolType)) {
        return codes::ecBadProtocolFunction;
    }
    P.GMode = on;
    if (on) {
        xpSet1KMode(P, true);
        P.TurnDelay = 0;
    } else {
        P.TurnDelay = 1000;
        P.BlockErrorLimit = 5;
    }
    RecomputeProtocolType(P);
    return codes::ecOK;
}

void xpReinit(TProtocolData& P, bool crc, bool oneK, bool g) {
    P.ProtocolType = ptXmodem;
    xpSetCRCMode(P, crc);
    xpSet1KMode(P, oneK);
    xpSetGMode(P, g);
    P.XYmodemBlockWait = 91;
    P.BlockErrorLimit = 5;
    P.Overhead = 5;
    P.TurnDelay = 1000;
    P.FinishWait = 0;
    apResetReadWriteHooks(P);
}

// --- transfer ---------------------------------------------------------------------------------

std::uint32_t xpConfiguredBlockLength(const TProtocolData& P) {
    return P.OneKMode ? kMaxBlockLength : 128;
}

void xpPrepareTransmit(TProtocolData& P) {
    apResetStatus(P);
    {
        std::lock_guard lock(P.StepLock);
        RestoreBlockLength(P);  // before the first status shows it
    }
    apShowFirstStatus(P);
    const bool keepInput = std::exchange(P.InputHandedOver, false);
    if (!P.NextFileHook(P, P.FileName)) {
        P.FileName.clear();
        apShowLastStatus(P);
        return;
    }
    {
        // A late event of the previous transfer must not see these half-written.
        std::lock_guard lock(P.StepLock);
        P.ClockRunning = false;
        P.StatusDue = true;
        P.TxState = txInitial;
        P.StaleRepliesDue = 0;
        P.Settling = false;
        P.BlockBuffer.reset();
    }
    if (!keepInput) {
        P.ComPort->FlushInBuffer();  // a start character from before the transfer is stale
        return;
    }
    // A receiver repeats its start character until a block comes. Only the newest one counts:
    // the older ones would read as bad replies to the first block and send it again and again.
    while (P.ComPort->InBuffUsed() > 1) P.ComPort->GetChar();
}

int xpTransmit(std::uint32_t Msg, std::uint32_t wParam, std::uint32_t lParam) {
    comms::TApdCustomComPort* port =
        comms::TApdCustomComPort::FromDispatcherHandle(static_cast<std::uint16_t>(lParam >> 16));
    if (port == nullptr) {
        return 0;
    }
    auto* P = static_cast<TProtocolData*>(port->GetDataPointer(kProtocolDataSlot));
    if (P == nullptr) {
        return 0;
    }
    std::lock_guard lock(P->StepLock);
    if (P->TxState == txDone) {
        return 1;
    }
    TTransmitStep step(*P, *port, Msg, wParam);
    try {
        return step.Run() ? 1 : 0;
    } catch (const codes::EAPDException&) {
        step.FinishAfterPortError();
        return 1;
    }
}

}  // namespace transfer
