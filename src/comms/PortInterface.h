#pragma once

// TApdCustomComPort: the port interface the session and the transfer engine use.
//
// The serial port as the session and the transfer engine see it.
//
// Thread rules
//  - The owning thread (the GUI thread in the program) opens and closes the port, sets its line
//    properties and registers user callbacks. User callbacks run on the thread that calls
//    SetOpen(false).
//  - Each open port has one dispatcher thread. It runs every registered trigger handler, one
//    event at a time. A handler may remove its own triggers and deregister itself while it runs.
//  - Data, buffer, trigger and data-slot operations are safe from any thread.
//
// Error rules
//  - SetOpen(true) raises an exception of the EAPDException family (codes/Exceptions.h) when the
//    device cannot be opened: ecBadId, ecAlreadyOpen, ecNoPortSelected, the file and device codes.
//  - Output operations on a closed port raise EAPDException with ecNotOpen.
//  - AddTimerTrigger/AddStatusTrigger raise ENoMoreTriggers when no slot is left.
//  - A device that vanishes while open (USB unplug, hang-up) turns the port closed under its
//    user: Open() becomes false and every registered handler receives one more event, so a
//    running transfer notices at once; nothing blocks.
//
// Line tap
//  - An optional LineTap sees every byte on the line: Sent on the writing thread just before
//    the bytes are queued (so never after the device's answer to them), Received on the
//    dispatcher thread as the bytes arrive from the device, before the data event that
//    announces them. The owning thread sets or removes it while the port is closed; the tap
//    must outlive every open period of the port it is set on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace comms {

enum class TParity : std::uint8_t { pNone, pOdd, pEven, pMark, pSpace };
enum class TSWFlowOptions : std::uint8_t { swfNone, swfReceive, swfTransmit, swfBoth };
enum THWFlowOption : std::uint8_t { hwfNone = 0, hwfUseRTS = 1, hwfRequireCTS = 2 };
enum TApdCallbackType : std::uint8_t { ctOpen, ctClosing, ctClosed };

// Events delivered to trigger handlers as (Msg, wParam, lParam); the high 16 bits of lParam hold
// the port's dispatcher handle.
inline constexpr std::uint32_t apwTriggerAvail = 0x7E01;   // wParam: bytes waiting
inline constexpr std::uint32_t apwTriggerTimer = 0x7E03;   // wParam: timer handle
inline constexpr std::uint32_t apwTriggerStatus = 0x7E04;  // wParam: status-trigger handle

// Kinds of status trigger.
enum TStatusTriggerType : std::uint32_t {
    stModem = 1,    // a modem-status bit of the level mask changed (0x80: carrier detect)
    stOutFree = 3,  // free output space is at least level
    stOutUsed = 4,  // bytes still to send are at most level
};

inline constexpr std::uint32_t kModemStatusDCD = 0x80;

using TProcTriggerHandler = int (*)(std::uint32_t Msg, std::uint32_t wParam, std::uint32_t lParam);

// An observer of the bytes on the line; see "Line tap" above. Its calls may come from two threads
// at once, so it guards itself.
class LineTap {
public:
    virtual ~LineTap() = default;
    virtual void Sent(std::string_view bytes) = 0;
    virtual void Received(std::string_view bytes) = 0;
};

class TApdCustomComPort;
using TApdUserCallbackEx = std::function<void(TApdCustomComPort& CP, TApdCallbackType kind)>;

struct TLineSettings {
    std::int32_t Baud = 0;
    TParity Parity = TParity::pNone;
    std::int32_t DataBits = 8;
    std::int32_t StopBits = 1;
};

class TApdCustomComPort {
public:
    virtual ~TApdCustomComPort() = default;

    // --- opening and line settings (owning thread) -----------------------------------------
    // Line settings are stored while closed and take effect when the port opens.
    virtual void SetComNumber(int comNumber) = 0;
    virtual int ComNumber() const = 0;
    virtual void SetBaud(std::int32_t baud) = 0;
    virtual std::int32_t Baud() const = 0;
    virtual void SetDataBits(int dataBits) = 0;
    virtual int DataBits() const = 0;
    virtual void SetStopBits(int stopBits) = 0;
    virtual int StopBits() const = 0;
    virtual void SetParity(TParity parity) = 0;
    virtual TParity Parity() const = 0;
    virtual void SetSWFlowOptions(TSWFlowOptions options) = 0;
    virtual void SetHWFlowOptions(unsigned hwfMask) = 0;  // THWFlowOption bits
    virtual unsigned HWFlowOptions() const = 0;
    virtual void SetRS485Mode(bool on) = 0;
    virtual bool Open() const = 0;
    virtual void SetOpen(bool open) = 0;
    virtual TLineSettings GetLine() const = 0;
    // Whether a serial server sets the line's speed and framing out of this port's reach (a raw
    // TCP port): the line settings are then only what this program would have set.
    virtual bool LineSetElsewhere() const { return false; }

    // --- data --------------------------------------------------------------------------------
    virtual void PutString(std::string_view text) = 0;
    virtual void PutChar(std::uint8_t byte) = 0;
    virtual void PutBlock(const void* bytes, std::size_t count) = 0;
    virtual bool CharReady() = 0;
    virtual std::uint8_t GetChar() = 0;
    virtual std::size_t InBuffUsed() = 0;
    virtual std::size_t InBuffFree() = 0;
    virtual std::size_t OutBuffUsed() = 0;
    virtual std::size_t OutBuffFree() = 0;
    virtual void FlushInBuffer() = 0;
    virtual void FlushOutBuffer() = 0;
    virtual bool CheckDCD() = 0;

    // --- dispatcher ----------------------------------------------------------------------------
    virtual std::uint16_t DispatcherHandle() const = 0;
    virtual std::uint16_t AddTimerTrigger() = 0;
    virtual std::uint16_t AddStatusTrigger(TStatusTriggerType type) = 0;
    virtual void RemoveTrigger(std::uint16_t handle) = 0;
    // Arms a timer to fire once after `ticks` 55 ms ticks (0 re-uses the previous length),
    // restarting it if armed; on=false disarms it.
    virtual void SetTimerTrigger(std::uint16_t handle, std::uint32_t ticks, bool on) = 0;
    // Ticks left (0 once run out); raises for an unknown handle.
    virtual std::uint32_t TimerTicksRemaining(std::uint16_t handle) = 0;
    virtual void SetStatusTrigger(std::uint16_t handle, std::uint32_t level, bool on) = 0;
    // A data-available event is raised whenever at least `length` received bytes wait that no
    // earlier event announced.
    virtual void ChangeLengthTrigger(std::size_t length) = 0;
    virtual void SetDataPointer(void* data, int slot) = 0;
    virtual void* GetDataPointer(int slot) = 0;
    // `name` says which handler it is when a report has to name it (an exception that escaped
    // it); a text that lives as long as the program, such as a literal.
    virtual void RegisterProcTriggerHandler(TProcTriggerHandler handler, const char* name) = 0;
    virtual void DeregisterProcTriggerHandler(TProcTriggerHandler handler) = 0;
    // Waits for a call of `handler` that began before its deregistration, so that what it
    // works on can be freed. A port that delivers on the caller's thread has none to wait for.
    virtual void AwaitProcTriggerHandler(TProcTriggerHandler /*handler*/) {}

    // --- user callbacks (owning thread) ------------------------------------------------------
    virtual void RegisterUserCallbackEx(void* owner, TApdUserCallbackEx callback) = 0;
    // Removes every registration made for `owner`.
    virtual void DeregisterUserCallbackEx(void* owner) = 0;

    // The port whose dispatcher has this handle, or null. Used by trigger handlers to find
    // their port from lParam. A port keeps its handle from opening until its owner closes it,
    // also after its device vanished (the port then reads as not open).
    static TApdCustomComPort* FromDispatcherHandle(std::uint16_t handle);

    // --- line tap (owning thread, while closed) ----------------------------------------------
    // Null removes it.
    virtual void SetLineTap(LineTap* tap) { lineTap_ = tap; }

protected:
    void TapSent(const void* bytes, std::size_t count);
    void TapReceived(std::string_view bytes);

    // Ports register and unregister their dispatcher handle while they are open.
    static std::uint16_t RegisterDispatcher(TApdCustomComPort* port);
    static void UnregisterDispatcher(std::uint16_t handle);

private:
    std::atomic<LineTap*> lineTap_{nullptr};
};

}  // namespace comms
