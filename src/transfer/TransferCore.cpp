#include "transfer/TransferCore.h"

#include "codes/Exceptions.h"
#include "transfer/FileSource.h"
#include "transfer/NotificationReceiver.h"
#include "transfer/TryPortCall.h"

namespace transfer {

namespace {

std::uint32_t DispatcherParam(const comms::TApdCustomComPort& port) {
    return std::uint32_t{port.DispatcherHandle()} << 16;
}

// Removes one trigger handle, if taken, and forgets it.
void ReleaseTrigger(comms::TApdCustomComPort* port, std::uint16_t& handle) {
    if (handle == 0) {
        return;
    }
    if (port != nullptr) {
        TryPortCall([&] { port->RemoveTrigger(handle); });
    }
    handle = 0;
}

void ReleaseTriggers(TProtocolData& P) {
    ReleaseTrigger(P.ComPort, P.WaitTimer);
    ReleaseTrigger(P.ComPort, P.StatusTimer);
    ReleaseTrigger(P.ComPort, P.RoomTrigger);
    ReleaseTrigger(P.ComPort, P.DrainTrigger);
    ReleaseTrigger(P.ComPort, P.CarrierTrigger);
}

// Takes the five handles in their fixed order. When the port runs out of slots, the handles
// already taken are given back before its error propagates.
void TakeTriggers(TProtocolData& P) {
    comms::TApdCustomComPort& port = *P.ComPort;
    try {
        P.WaitTimer = port.AddTimerTrigger();
        P.StatusTimer = port.AddTimerTrigger();
        P.RoomTrigger = port.AddStatusTrigger(comms::stOutFree);
        P.DrainTrigger = port.AddStatusTrigger(comms::stOutUsed);
        P.CarrierTrigger = port.AddStatusTrigger(comms::stModem);
    } catch (...) {
        ReleaseTriggers(P);
        throw;
    }
}

std::int32_t FinishCodeForStatus(std::uint32_t status) {
    switch (status) {
        case codes::psFileRejected:
            return codes::ecFileRejected;
        case codes::psCantWriteFile:
            return codes::ecCantWriteFile;
        case codes::psTimeout:
            return codes::ecTimeout;
        case codes::psProtocolError:
            return codes::ecProtocolError;
        case codes::psCancelRequested:
            return codes::ecCancelRequested;
        case codes::psSequenceError:
            return codes::ecSequenceError;
        case codes::psAbortNoCarrier:
            return codes::ecAbortNoCarrier;
        case codes::psAbort:
            return codes::ecProtocolAbort;
        default:
            return codes::ecOK;
    }
}

}  // namespace

// --- record and settings ----------------------------------------------------------------------

int apInitProtocolData(std::unique_ptr<TProtocolData>& P, comms::TApdCustomComPort* port, std::uint32_t options) {
    P = std::make_unique<TProtocolData>();
    P->ComPort = port;
    P->Options = options;
    if (port != nullptr && port->Open()) {
        P->CharsPerSecond = static_cast<std::uint32_t>(port->Baud() / 10);
    }
    P->StatusHook = apMsgStatus;
    P->LogHook = apMsgLog;
    P->NextFileHook = apMsgNextFile;
    apResetReadWriteHooks(*P);
    return codes::ecOK;
}

void apDoneProtocol(std::unique_ptr<TProtocolData>& P) {
    // The dispatcher may have begun an event for the step just before the transfer ended and
    // the step was deregistered: that call still looks up this record and takes its lock.
    if (P->ComPort != nullptr && P->StepHandler != nullptr) {
        comms::TApdCustomComPort* port = P->ComPort;
        const TProtocolHandler handler = P->StepHandler;
        TryPortCall([&] { port->DeregisterProcTriggerHandler(handler); });
        port->AwaitProcTriggerHandler(handler);
    }
    // A step that ended the transfer posted the finish while it still held the lock: once the
    // finish has arrived the record may go, but only after that step has let go of it.
    { const std::lock_guard lock(P->StepLock); }
    P.reset();
}

void apResetReadWriteHooks(TProtocolData& P) {
    P.OpenSourceHook = aapPrepareReading;
    P.ReadBlockHook = aapReadProtocolBlock;
    P.CloseSourceHook = aapFinishReading;
}

void apSetProtocolWindow(TProtocolData& P, TProtocolWindow* window) {
    P.ProtocolWindow = window;
}

void apSetProtocolPort(TProtocolData& P, comms::TApdCustomComPort* port) {
    P.ComPort = port;
}

void apHandOverInput(TProtocolData& P) {
    P.InputHandedOver = true;
}

void apSetFileMask(TProtocolData& P, std::string_view mask) {
    P.FileMask.assign(mask.substr(0, kMaxPathChars));
}

void apSetHandshakeWait(TProtocolData& P, std::uint32_t wait, std::uint32_t retry) {
    if (wait != 0) {
        P.HandshakeWait = wait;
    }
    if (retry != 0) {
        P.HandshakeRetry = retry;
    }
}

void apSetEfficiencyParms(TProtocolData& P, std::uint32_t overhead, std::uint32_t turnDelay) {
    P.Overhead = overhead;
    P.TurnDelay = turnDelay;
}

void apSetStatusInterval(TProtocolData& P, std::uint32_t ticks) {
    P.StatusInterval = ticks;
}

void apSetActualBPS(TProtocolData& P, std::int32_t bitsPerSecond) {
    std::int32_t bitsPerChar = 10;
    if (P.ComPort != nullptr && P.ComPort->Open()) {
        const comms::TLineSettings line = P.ComPort->GetLine();
        bitsPerChar = line.DataBits + 2 + (line.Parity != comms::TParity::pNone ? 1 : 0);
    }
    P.CharsPerSecond = static_cast<std::uint32_t>(bitsPerSecond / bitsPerChar);
}

void apOptionsOn(TProtocolData& P, std::uint32_t bits) {
    P.Options |= bits & ~kFixedOptions;
}

void apOptionsOff(TProtocolData& P, std::uint32_t bits) {
    P.Options &= ~(bits & ~kFixedOptions);
}

bool apOptionsAreOn(const TProtocolData& P, std::uint32_t bits) {
    return (P.Options & bits) == bits;
}

// --- transfer control -------------------------------------------------------------------------

void apStartProtocol(TProtocolData& P, TProtocolType type, TPrepareProc prepare, TProtocolHandler handler) {
    P.ProtocolType = type;
    P.StepHandler = handler;
    P.SearchFresh = true;
    if (P.ComPort == nullptr || !P.ComPort->Open()) {
        P.InputHandedOver = false;  // the mark was meant for this start only
        P.ProtocolError = codes::ecNotOpen;
        apSignalFinish(P);
        return;
    }
    comms::TApdCustomComPort& port = *P.ComPort;
    port.ChangeLengthTrigger(1);
    TakeTriggers(P);
    port.SetDataPointer(&P, kProtocolDataSlot);

    prepare(P);
    if (P.ProtocolError != codes::ecOK) {
        apSignalFinish(P);
        return;
    }
    const std::uint32_t lParam = DispatcherParam(port);
    if (handler(0, 0, lParam) != 0 || P.ProtocolError != codes::ecOK) {
        return;  // the first step already ran the transfer to its end
    }
    port.SetTimerTrigger(P.StatusTimer, P.StatusInterval, true);
    const bool watchCarrier = apOptionsAreOn(P, apAbortNoCarrier);
    if (watchCarrier) {
        port.SetStatusTrigger(P.CarrierTrigger, comms::kModemStatusDCD, true);
    }
    port.RegisterProcTriggerHandler(handler, "transfer step");

    if (watchCarrier && !port.CheckDCD()) {
        // No carrier at the start: end through the step, so that the source is closed and the
        // last status is shown like at any other end.
        handler(comms::apwTriggerStatus, P.CarrierTrigger, lParam);
    } else if (port.Open() && port.CharReady()) {
        // A start character that arrived before the registration was announced to nobody: let
        // the step see it now instead of at the next handshake timeout.
        handler(comms::apwTriggerAvail, 0, lParam);
    }
}

void apStopProtocol(TProtocolData& P) {
    ReleaseTriggers(P);
    if (P.ComPort != nullptr && P.ComPort->Open() && P.StepHandler != nullptr) {
        TProtocolHandler handler = P.StepHandler;
        comms::TApdCustomComPort* port = P.ComPort;
        TryPortCall([&] { port->DeregisterProcTriggerHandler(handler); });
    }
    P.SearchState = TSearchState{};
    P.SearchOpen = false;
    aapFinishReading(P);
}

void apSignalFinish(TProtocolData& P) {
    apStopProtocol(P);
    if (P.ProtocolError == codes::ecOK) {
        P.ProtocolError = FinishCodeForStatus(P.ProtocolStatus);
    }
    if (P.ProtocolWindow != nullptr) {
        P.ProtocolWindow->PostFinish(P, P.ProtocolError);
    }
}

void apProtocolError(TProtocolData& P, std::int32_t code) {
    if (P.ProtocolWindow != nullptr) {
        P.ProtocolWindow->NotifyError(code);
    }
    P.ProtocolError = code;
}

void apResetStatus(TProtocolData& P) {
    if (P.InProgress == 0) {
        P.FileLength = 0;
    }
    P.AckedBytes = 0;
    P.BlockNumber = 0;
    P.ElapsedTicks = 0;
    P.BlockErrors = 0;
    P.TotalErrors = 0;
    P.ProtocolError = codes::ecOK;
    P.ProtocolStatus = codes::psOK;
}

void apShowFirstStatus(TProtocolData& P) {
    P.StatusHook(P, P.InProgress == 0 ? apFirstStatus : 0);
    ++P.InProgress;
}

void apShowLastStatus(TProtocolData& P) {
    if (P.InProgress == 0) {
        return;
    }
    const std::uint32_t nesting = --P.InProgress;
    P.StatusHook(P, nesting == 0 ? apLastStatus : 0);
}

// --- notifications ----------------------------------------------------------------------------

void apMsgStatus(TProtocolData& P, std::uint16_t options) {
    if (P.ProtocolWindow != nullptr) {
        P.ProtocolWindow->NotifyStatus(P, options);
    }
}

void apMsgLog(TProtocolData& P, std::uint16_t code) {
    if (P.ProtocolWindow != nullptr) {
        P.ProtocolWindow->NotifyLog(P, code);
    }
}

bool apMsgNextFile(TProtocolData& P, std::string& name) {
    if (P.ProtocolWindow == nullptr) {
        return apNextFileMask(P, name);
    }
    return P.ProtocolWindow->RequestNextFile(P, name);
}

}  // namespace transfer
