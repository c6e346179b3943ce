#pragma once

// TApdProtocol, TApdCustomProtocol: the transfer component.
//
// The transfer component: a session's handle on the transfer engine.
//
// It owns the engine's record, exposes its settings as properties, starts a transmit over its
// port, cancels it, and turns the engine's notifications into events on the thread that owns
// the component (the thread of the session's event loop). It shows progress on a status display
// (StatusDisplay.h) when it has one; it creates no widget.
//
// Thread rules
//  - Construction, destruction, properties, StartTransmit and CancelProtocol: owning thread.
//  - Every event (OnProtocolStatus/Log/NextFile/Error/Finish) and the status display's update
//    runs on the owning thread. Status, log and error notifications from the port's dispatcher
//    thread make the engine wait for their handler, at most 1000 ms; a notification whose
//    wait ran out is dropped if it has not begun; a dropped last status is shown with the
//    finish, so the display never stays open. The finish is queued and never waits.
//    Without that wait (SetWaitForHandlers(false), for a front end without a window) those
//    notifications are queued like the finish, in the order they came, and never dropped.
//  - A cancel from the owning thread can never wait forever on a notification in flight: the
//    engine's wait for that thread ends after 1000 ms and the cancel proceeds.
//  - The read-only properties read the record's atomic fields without the lock.

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comms/PortInterface.h"
#include "transfer/BoundedCall.h"
#include "transfer/NotificationReceiver.h"
#include "transfer/ProgressTexts.h"
#include "transfer/TransferCore.h"

namespace transfer {

class TApdAbstractStatus;

enum TWriteFailAction : std::uint8_t { wfWriteNone, wfWriteFail, wfWriteRename, wfWriteAnyway, wfWriteResume };

class TApdCustomProtocol : public QObject, private TProtocolWindow {
    Q_OBJECT

public:
    using TProtocolFinishEvent = std::function<void(TApdCustomProtocol& CP, std::int32_t ErrorCode)>;
    using TProtocolErrorEvent = std::function<void(TApdCustomProtocol& CP, std::int32_t ErrorCode)>;
    using TProtocolStatusEvent = std::function<void(TApdCustomProtocol& CP, std::uint16_t Options)>;
    using TProtocolLogEvent = std::function<void(TApdCustomProtocol& CP, std::uint16_t Log)>;
    using TProtocolNextFileEvent = std::function<void(TApdCustomProtocol& CP, std::string& FName)>;

    explicit TApdCustomProtocol(QObject* owner = nullptr);
    ~TApdCustomProtocol() override;

    // --- operations ---------------------------------------------------------------------------
    // Sends the file named by FileMask. Raises EPortNotAssigned without a port and
    // ENoMoreTriggers when the port has no trigger left; every other outcome arrives as
    // OnProtocolFinish.
    void StartTransmit();
    // For the next StartTransmit only: the caller has read the port's input itself up to the
    // moment the receiver was told to start, so the start keeps what waits in the port (the
    // receiver's first start character may already be there) instead of discarding it as
    // stale. Without it StartTransmit discards the waiting input.
    void HandOverInput() { apHandOverInput(*data_); }
    // From the next StartTransmit on, a FileMask that is exactly `path` sends `bytes` (read and
    // checked by the caller) instead of the file on disk (see FileSource.h). Null holds nothing.
    void HoldSourceBytes(const std::string& path, std::shared_ptr<const std::vector<std::uint8_t>> bytes);
    // Ends a running transfer with ecCancelRequested; nothing when none runs.
    void CancelProtocol();
    std::int32_t EstimateTransferSecs(std::int32_t size) const;
    std::string StatusMsg(std::uint32_t status) const { return apStatusMsg(status); }
    // The longest the engine waits for a status, log or error handler from the port's thread:
    // kNotificationWait (1000 ms). Tests scale it down; set it while no transfer runs.
    std::chrono::milliseconds NotificationWait() const { return notificationWait_; }
    void SetNotificationWait(std::chrono::milliseconds wait) { notificationWait_ = wait; }
    // Whether the engine waits for those handlers at all (true by default): the wait keeps a
    // window's progress in step with the line. A console that prints a line now and then needs
    // none, and each wait costs the port's thread a hand-over and a sleep. Set while no
    // transfer runs.
    bool WaitForHandlers() const { return waitForHandlers_; }
    void SetWaitForHandlers(bool wait) { waitForHandlers_ = wait; }
    // What the progress window shows.
    TStatusFigures StatusFigures() const;

    // --- settings -----------------------------------------------------------------------------
    comms::TApdCustomComPort* ComPort() const { return comPort_; }
    void SetComPort(comms::TApdCustomComPort* port);
    TProtocolType ProtocolType() const { return protocolType_; }
    void SetProtocolType(TProtocolType type);
    std::string FileMask() const { return data_->FileMask; }
    void SetFileMask(const std::string& mask);
    TBlockCheckMethod BlockCheckMethod() const;
    void SetBlockCheckMethod(TBlockCheckMethod method);
    std::uint32_t HandshakeRetry() const { return data_->HandshakeRetry; }
    void SetHandshakeRetry(std::uint32_t retry);
    std::uint32_t HandshakeWait() const { return data_->HandshakeWait; }
    void SetHandshakeWait(std::uint32_t ticks);
    std::uint32_t TransmitTimeout() const { return data_->TransmitTimeout; }
    void SetTransmitTimeout(std::uint32_t ticks);
    std::uint32_t FinishWait() const { return data_->FinishWait; }
    void SetFinishWait(std::uint32_t ticks);
    std::uint32_t TurnDelay() const { return data_->TurnDelay; }
    void SetTurnDelay(std::uint32_t ms);
    std::uint32_t Overhead() const { return data_->Overhead; }
    void SetOverhead(std::uint32_t bytes);
    TWriteFailAction WriteFailAction() const { return writeFailAction_; }
    void SetWriteFailAction(TWriteFailAction action) { writeFailAction_ = action; }
    std::uint32_t StatusInterval() const { return data_->StatusInterval; }
    void SetStatusInterval(std::uint32_t ticks);
    std::uint32_t XYmodemBlockWait() const { return xyModemBlockWait_; }
    void SetXYmodemBlockWait(std::uint32_t ticks);
    bool UpcaseFileNames() const { return data_->UpcaseFileNames; }
    void SetUpcaseFileNames(bool on) { data_->UpcaseFileNames = on; }
    TApdAbstractStatus* StatusDisplay() const { return statusDisplay_; }
    // Binds the display to this component (its Protocol becomes this component).
    void SetStatusDisplay(TApdAbstractStatus* display);
    std::int32_t ActualBPS() const { return static_cast<std::int32_t>(data_->CharsPerSecond.load() * 10); }
    void SetActualBPS(std::int32_t bitsPerSecond);

    // --- read-only views of the running transfer ---------------------------------------------
    bool InProgress() const { return data_->InProgress.load() != 0; }
    std::uint32_t ProtocolStatus() const { return data_->ProtocolStatus.load(); }
    std::int16_t ProtocolError() const { return static_cast<std::int16_t>(data_->ProtocolError.load()); }
    std::string FileName() const { return data_->FileName; }
    std::uint32_t FileLength() const { return data_->FileLength.load(); }
    std::uint32_t InitialPosition() const { return data_->InitialPosition.load(); }
    std::uint32_t BlockErrors() const { return data_->BlockErrors.load(); }
    std::uint32_t TotalErrors() const { return data_->TotalErrors.load(); }
    std::uint32_t BytesTransferred() const { return apGetBytesTransferred(*data_); }
    std::uint32_t BytesRemaining() const { return apGetBytesRemaining(*data_); }
    std::uint32_t ElapsedTicks() const { return data_->ElapsedTicks.load(); }
    std::uint32_t BlockLength() const;
    std::uint32_t BlockNumber() const { return data_->BlockNumber.load(); }
    std::uint32_t KermitWindowsUsed() const { return 0; }

    // --- events ---------------------------------------------------------------------------------
    TProtocolFinishEvent OnProtocolFinish;
    TProtocolErrorEvent OnProtocolError;
    TProtocolStatusEvent OnProtocolStatus;
    TProtocolLogEvent OnProtocolLog;
    TProtocolNextFileEvent OnProtocolNextFile;

protected:
    virtual void apwProtocolStatus(std::uint16_t options);
    virtual void apwProtocolLog(std::uint16_t code);
    virtual void apwProtocolNextFile(std::string& FName);
    virtual void apwProtocolError(std::int16_t code);
    virtual void apwProtocolFinish(std::int16_t code);

private:
    // TProtocolWindow: called by the engine, from any thread.
    void NotifyStatus(TProtocolData& P, std::uint16_t options) override;
    void NotifyLog(TProtocolData& P, std::uint16_t code) override;
    bool RequestNextFile(TProtocolData& P, std::string& name) override;
    void NotifyError(std::int32_t code) override;
    void PostFinish(TProtocolData& P, std::int32_t code) override;

    // Runs `handler` on the owning thread; from another thread waits at most NotificationWait
    // for it, and drops it if it has not begun by then (or queues it, without the wait).
    void RunBounded(std::function<void()> handler);
    // The status notification's handling, remembering whether the last status is still due.
    void ShowStatus(std::uint16_t options);
    void apwPortCallbackEx(comms::TApdCustomComPort& CP, comms::TApdCallbackType kind);
    // The port callback lives from StartTransmit to the finish; only then is the port touched,
    // so a component may outlive a port it never started on.
    void DeregisterPortCallback();

    std::unique_ptr<TProtocolData> data_;
    comms::TApdCustomComPort* comPort_ = nullptr;
    TProtocolType protocolType_ = ptNoProtocol;
    TApdAbstractStatus* statusDisplay_ = nullptr;
    TWriteFailAction writeFailAction_ = wfWriteRename;
    std::uint32_t xyModemBlockWait_ = 91;
    bool settingsReapply_ = false;
    bool actualSpeedPending_ = true;
    bool callbackRegistered_ = false;
    bool lastStatusDue_ = false;  // owning thread: a first status was shown, its last not yet
    std::chrono::milliseconds notificationWait_ = kNotificationWait;
    std::atomic<bool> waitForHandlers_{true};  // read on the port's thread
    TProtocolHandler engineEntry_ = nullptr;
};

// The class placed on a session window.
class TApdProtocol : public TApdCustomProtocol {
    Q_OBJECT

public:
    using TApdCustomProtocol::TApdCustomProtocol;
};

}  // namespace transfer
