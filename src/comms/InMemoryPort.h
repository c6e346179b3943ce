#pragma once

// InMemoryPort: the one in-memory serial port, with the real port's rules, for tests and fuzz
// targets (library tql_comms_memory, which the programs never link).
//
// Nothing happens by itself: the caller queues received bytes, moves time on, decides how full
// the output buffer is, asks which timers and status triggers are due and delivers those events
// to the handlers itself. What the code under test writes is kept in `sent` and passed to
// `onSend`. Single-threaded; only the dispatcher registry it joins on construction is shared.
//
// Where a caller can tell, it behaves as TApdComPort does: a closed port refuses output with
// EAPDException(ecNotOpen) but keeps received bytes readable; GetChar with nothing received
// raises ecDeviceRead (ecNotOpen when closed); data slots are 1..8, SetDataPointer raises for
// any other slot and GetDataPointer returns null for it; a handle that is no trigger of the
// right kind raises ETrigger; removing an unknown trigger does nothing; a port out of trigger
// slots raises ENoMoreTriggers; the defaults are 19200 bit/s, 8 data bits, 1 stop bit, no
// parity and no COM number.

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "comms/PortInterface.h"

namespace comms {

class InMemoryPort final : public TApdCustomComPort {
public:
    struct Timer {
        std::uint32_t length = 0;
        std::uint32_t remaining = 0;
        bool armed = false;
    };
    struct StatusTrigger {
        TStatusTriggerType type = stOutFree;
        std::uint32_t level = 0;
        bool armed = false;
    };

    InMemoryPort();
    ~InMemoryPort() override;
    InMemoryPort(const InMemoryPort&) = delete;
    InMemoryPort& operator=(const InMemoryPort&) = delete;

    // --- what the caller controls and inspects -------------------------------------------------
    std::string sent;                                      // every byte written
    std::vector<std::size_t> writeSizes;                   // the size of each write call
    std::function<void(const std::string& bytes)> onSend;  // called with each write
    std::deque<std::uint8_t> input;                        // received bytes not yet read
    std::size_t outFree = 8192;
    std::size_t outUsed = 0;
    std::size_t inBufferSize = 8192;
    bool dcd = true;
    bool failWrites = false;  // writes raise the port's error although the port is open
    bool failing = false;     // every data operation raises, as on a port that has gone wrong
    int triggerSlots = 16;
    int inFlushes = 0;
    int outFlushes = 0;
    std::size_t lengthTrigger = 0;
    std::map<std::uint16_t, Timer> timers;
    std::map<std::uint16_t, StatusTrigger> statusTriggers;
    std::vector<TProcTriggerHandler> handlers;
    TLineSettings line{19200, TParity::pNone, 8, 1};
    std::function<void()> beforeRegistration;  // runs as a handler is being registered

    // Bytes arrive; the line tap sees them as they do.
    void Receive(std::string_view bytes);
    // The port closes under its user (the device vanished); its handle still finds it.
    void Close() { open_ = false; }
    void Reopen() { open_ = true; }
    // Closed, and the dispatcher handle no longer finds the port.
    void Vanish();
    std::uint32_t LParam() const { return std::uint32_t{handle_} << 16; }

    // Moves time on; returns the timers that ran out, soonest first.
    std::vector<std::uint16_t> Elapse(std::uint32_t ticks);
    // The armed output-level triggers whose condition holds now; they are disarmed.
    std::vector<std::uint16_t> DueStatusTriggers();

    // --- opening and line settings ---------------------------------------------------------------
    void SetComNumber(int comNumber) override { comNumber_ = comNumber; }
    int ComNumber() const override { return comNumber_; }
    void SetBaud(std::int32_t baud) override { line.Baud = baud; }
    std::int32_t Baud() const override { return line.Baud; }
    void SetDataBits(int dataBits) override { line.DataBits = dataBits; }
    int DataBits() const override { return line.DataBits; }
    void SetStopBits(int stopBits) override { line.StopBits = stopBits; }
    int StopBits() const override { return line.StopBits; }
    void SetParity(TParity parity) override { line.Parity = parity; }
    TParity Parity() const override { return line.Parity; }
    void SetSWFlowOptions(TSWFlowOptions) override {}
    void SetHWFlowOptions(unsigned hwfMask) override { hwFlow_ = hwfMask; }
    unsigned HWFlowOptions() const override { return hwFlow_; }
    void SetRS485Mode(bool) override {}
    bool Open() const override { return open_; }
    void SetOpen(bool open) override { open_ = open; }
    TLineSettings GetLine() const override { return line; }

    // --- data --------------------------------------------------------------------------------------
    void PutString(std::string_view text) override { Write(text.data(), text.size()); }
    void PutChar(std::uint8_t byte) override { Write(&byte, 1); }
    void PutBlock(const void* bytes, std::size_t count) override { Write(bytes, count); }
    bool CharReady() override;
    std::uint8_t GetChar() override;
    std::size_t InBuffUsed() override { return input.size(); }
    std::size_t InBuffFree() override { return inBufferSize - std::min(input.size(), inBufferSize); }
    std::size_t OutBuffUsed() override { return outUsed; }
    std::size_t OutBuffFree() override { return outFree; }
    void FlushInBuffer() override;
    void FlushOutBuffer() override { ++outFlushes; }
    bool CheckDCD() override { return dcd; }

    // --- dispatcher ----------------------------------------------------------------------------------
    std::uint16_t DispatcherHandle() const override { return handle_; }
    std::uint16_t AddTimerTrigger() override;
    std::uint16_t AddStatusTrigger(TStatusTriggerType type) override;
    void RemoveTrigger(std::uint16_t handle) override;
    void SetTimerTrigger(std::uint16_t handle, std::uint32_t ticks, bool on) override;
    std::uint32_t TimerTicksRemaining(std::uint16_t handle) override;
    void SetStatusTrigger(std::uint16_t handle, std::uint32_t level, bool on) override;
    void ChangeLengthTrigger(std::size_t length) override { lengthTrigger = length; }
    void SetDataPointer(void* data, int slot) override;
    void* GetDataPointer(int slot) override;
    void RegisterProcTriggerHandler(TProcTriggerHandler handler, const char* name) override;
    void DeregisterProcTriggerHandler(TProcTriggerHandler handler) override;
    void RegisterUserCallbackEx(void*, TApdUserCallbackEx) override {}
    void DeregisterUserCallbackEx(void*) override {}

private:
    static constexpr int kSlots = 8;

    void FailIfFailing() const;
    void Write(const void* bytes, std::size_t count);
    std::uint16_t TakeSlot();
    void Unregister();

    std::uint16_t handle_;
    bool registered_ = true;
    bool open_ = true;
    int comNumber_ = 0;
    unsigned hwFlow_ = 0;
    std::uint16_t nextHandle_ = 1;
    std::array<void*, kSlots> slots_{};
};

}  // namespace comms
