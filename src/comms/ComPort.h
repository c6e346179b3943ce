#pragma once

// TApdComPort: the serial port on a COM number.
//
// The serial port: a TApdCustomComPort on a device named by a COM number (port links in the
// ports folder first, then the kernel's serial devices), or by the device path the user gave.
//
// Thread rules (beyond those of PortInterface.h)
//  - The owning thread constructs and destroys the port, sets the ports folder, COM number,
//    line and flow settings, opens and closes it, and (de)registers user callbacks. Line
//    settings changed while the port is open take effect at once.
//  - SetOpen must not be called from a trigger handler or a user callback: closing joins the
//    dispatcher thread. A call from a trigger handler raises EAPDException.
//  - Open(), DispatcherHandle(), the data, buffer, trigger, handler and data-slot operations
//    are safe from any thread.
//
// Lifecycle
//  - SetOpen(true) opens the device, registers the dispatcher handle, starts the dispatcher
//    thread, then calls every user callback with ctOpen.
//  - SetOpen(false), a SetOpen(true) on a port whose device vanished, and the destructor
//    release an open device: ctClosing callbacks, output is refused from then on (a handler
//    waiting for output room gets ecNotOpen at once), the dispatcher thread is joined, the
//    handle is unregistered, the device is closed (unsent bytes are dropped, both buffers
//    emptied, every trigger disarmed), ctClosed callbacks. Each successful open is paired
//    with exactly one such release.
//  - Triggers, trigger handlers, data slots and user callbacks belong to the port object and
//    survive closing; triggers are merely disarmed.
//  - A vanished device makes Open() false at once; the port keeps its dispatcher handle
//    registered (so a transfer can still find its port) until the device is released.

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comms/Dispatcher.h"
#include "comms/PortInterface.h"
#include "comms/SerialChannel.h"
#include "platform/Clock.h"

namespace comms {

inline constexpr int kDataSlots = 8;  // data slots 1..kDataSlots

class TApdComPort final : public TApdCustomComPort {
public:
    // A closed port set to 19200 bit/s, 8 data bits, 1 stop bit, no parity, no flow control
    // and no COM number. Timers count ticks of `msPerTick` ms on `clock` (tests scale it down).
    explicit TApdComPort(const platform::Clock& clock = platform::SteadyClock::Instance(),
                         std::uint32_t msPerTick = platform::kMsPerTick);
    ~TApdComPort() override;
    TApdComPort(const TApdComPort&) = delete;
    TApdComPort& operator=(const TApdComPort&) = delete;

    // The folder whose COM<n> links name devices; by default "ports" in the program's folder
    // (platform::ProgramFolder).
    void SetPortsDir(std::string dir) { portsDir_ = std::move(dir); }
    const std::string& PortsDir() const { return portsDir_; }

    // A port the user named by a device path opens that device, whatever device a port link of
    // its COM number leads to; the COM number still names the port. Empty: the COM number alone
    // names the device.
    void SetGivenPath(std::string path) { givenPath_ = std::move(path); }
    const std::string& GivenPath() const { return givenPath_; }
    // The device the port opens (platform::PortDevice); nothing when its name leads to none.
    std::optional<std::string> DevicePath() const;

    void SetComNumber(int comNumber) override { comNumber_ = comNumber; }
    int ComNumber() const override { return comNumber_; }
    void SetBaud(std::int32_t baud) override { ChangeLine(line_.Baud, baud); }
    std::int32_t Baud() const override { return line_.Baud; }
    void SetDataBits(int dataBits) override { ChangeLine(line_.DataBits, dataBits); }
    int DataBits() const override { return line_.DataBits; }
    void SetStopBits(int stopBits) override { ChangeLine(line_.StopBits, stopBits); }
    int StopBits() const override { return line_.StopBits; }
    void SetParity(TParity parity) override { ChangeLine(line_.Parity, parity); }
    TParity Parity() const override { return line_.Parity; }
    void SetSWFlowOptions(TSWFlowOptions options) override { ChangeLine(swFlow_, options); }
    void SetHWFlowOptions(unsigned hwfMask) override { ChangeLine(hwFlow_, hwfMask); }
    unsigned HWFlowOptions() const override { return hwFlow_; }
    void SetRS485Mode(bool on) override { ChangeLine(rs485_, on); }
    bool Open() const override { return channel_.Usable(); }
    void SetOpen(bool open) override;
    // The system's error number of the last open, 0 when it succeeded or the COM number named
    // no device; the front ends turn it into advice (platform/OpenFailureFacts.h). Owning thread.
    int LastOpenError() const { return openError_; }
    TLineSettings GetLine() const override { return line_; }
    bool LineSetElsewhere() const override;

    void PutString(std::string_view text) override { PutBlock(text.data(), text.size()); }
    void PutChar(std::uint8_t byte) override { PutBlock(&byte, 1); }
    void PutBlock(const void* bytes, std::size_t count) override;
    bool CharReady() override { return channel_.CharReady(); }
    std::uint8_t GetChar() override { return channel_.GetChar(); }
    std::size_t InBuffUsed() override { return channel_.InUsed(); }
    std::size_t InBuffFree() override { return channel_.InFree(); }
    std::size_t OutBuffUsed() override { return channel_.OutUsed(); }
    std::size_t OutBuffFree() override { return channel_.OutFree(); }
    void FlushInBuffer() override { channel_.FlushIn(); }
    void FlushOutBuffer() override { channel_.FlushOut(); }
    bool CheckDCD() override { return (channel_.ModemStatus() & kModemStatusDCD) != 0; }

    std::uint16_t DispatcherHandle() const override { return dispatcherHandle_.load(); }
    std::uint16_t AddTimerTrigger() override { return channel_.AddTimer(); }
    std::uint16_t AddStatusTrigger(TStatusTriggerType type) override { return channel_.AddStatus(type); }
    void RemoveTrigger(std::uint16_t handle) override { channel_.RemoveTrigger(handle); }
    void SetTimerTrigger(std::uint16_t handle, std::uint32_t ticks, bool on) override {
        channel_.SetTimer(handle, ticks, on);
    }
    std::uint32_t TimerTicksRemaining(std::uint16_t handle) override { return channel_.TicksRemaining(handle); }
    void SetStatusTrigger(std::uint16_t handle, std::uint32_t level, bool on) override {
        channel_.SetStatus(handle, level, on);
    }
    void ChangeLengthTrigger(std::size_t length) override { channel_.SetAvailThreshold(length); }
    // Slots 1..kDataSlots; SetDataPointer raises EAPDException for any other slot,
    // GetDataPointer returns null for it.
    void SetDataPointer(void* data, int slot) override;
    void* GetDataPointer(int slot) override;
    void RegisterProcTriggerHandler(TProcTriggerHandler handler, const char* name) override {
        handlers_.Add(handler, name);
    }
    void DeregisterProcTriggerHandler(TProcTriggerHandler handler) override { handlers_.Remove(handler); }
    void AwaitProcTriggerHandler(TProcTriggerHandler handler) override { handlers_.AwaitReturn(handler); }

    void RegisterUserCallbackEx(void* owner, TApdUserCallbackEx callback) override;
    void DeregisterUserCallbackEx(void* owner) override;

    void SetLineTap(LineTap* tap) override;

private:
    template <typename T>
    void ChangeLine(T& field, T value) {
        const T previous = std::exchange(field, value);
        try {
            ApplyLineSettings();
        } catch (...) {
            field = previous;
            throw;
        }
    }
    void ApplyLineSettings();
    void OpenDevice();
    void ReleaseDevice();
    void RejectFromHandler() const;
    // Calls every callback (a callback may deregister itself); returns the first exception.
    std::exception_ptr NotifyUsers(TApdCallbackType kind);

    std::string portsDir_;
    std::string givenPath_;
    int comNumber_ = 0;
    int openError_ = 0;
    TLineSettings line_;
    TSWFlowOptions swFlow_ = TSWFlowOptions::swfNone;
    unsigned hwFlow_ = hwfNone;
    bool rs485_ = false;
    std::vector<std::pair<void*, TApdUserCallbackEx>> userCallbacks_;
    std::array<std::atomic<void*>, kDataSlots> dataSlots_{};

    SerialChannel channel_;
    HandlerList handlers_;
    std::atomic<std::uint16_t> dispatcherHandle_{0};
    std::unique_ptr<Dispatcher> dispatcher_;  // present while a device is attached
};

}  // namespace comms
