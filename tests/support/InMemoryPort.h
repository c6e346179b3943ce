#pragma once

// InMemoryPort: the one in-memory serial port of the tests, with the real port's rules.
//
// Nothing happens by itself: the test queues received bytes, moves time on, decides how full
// the output buffer is, asks which timers and status triggers are due and delivers those events
// to the handlers itself. What the code under test writes is kept in `sent` and passed to
// `onSend`. Single-threaded; only the dispatcher registry it joins on construction is shared.
//
// Where a test can tell, it behaves as TApdComPort does: a closed port refuses output with
// EAPDException(ecNotOpen) but keeps received bytes readable; GetChar with nothing received
// raises ecDeviceRead (ecNotOpen when closed); data slots are 1..8; a handle that is no trigger
// of the right kind raises ETrigger; removing an unknown trigger does nothing; the defaults are
// 19200 bit/s, 8 data bits, 1 stop bit, no parity and no COM number.

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codes/Exceptions.h"
#include "comms/PortInterface.h"

namespace testsupport {

class InMemoryPort final : public comms::TApdCustomComPort {
public:
    struct Timer {
        std::uint32_t length = 0;
        std::uint32_t remaining = 0;
        bool armed = false;
    };
    struct StatusTrigger {
        comms::TStatusTriggerType type = comms::stOutFree;
        std::uint32_t level = 0;
        bool armed = false;
    };

    InMemoryPort() : handle_(RegisterDispatcher(this)) {}
    ~InMemoryPort() override { Unregister(); }
    InMemoryPort(const InMemoryPort&) = delete;
    InMemoryPort& operator=(const InMemoryPort&) = delete;

    // --- what the test controls and inspects ---------------------------------------------------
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
    std::vector<comms::TProcTriggerHandler> handlers;
    comms::TLineSettings line{19200, comms::TParity::pNone, 8, 1};
    std::function<void()> beforeRegistration;  // runs as a handler is being registered

    // Bytes arrive; the line tap sees them as they do.
    void Receive(std::string_view bytes) {
        TapReceived(bytes);
        input.insert(input.end(), bytes.begin(), bytes.end());
    }
    // The port closes under its user (the device vanished); its handle still finds it.
    void Close() { open_ = false; }
    void Reopen() { open_ = true; }
    // Closed, and the dispatcher handle no longer finds the port.
    void Vanish() {
        open_ = false;
        Unregister();
    }
    std::uint32_t LParam() const { return std::uint32_t{handle_} << 16; }

    // Moves time on; returns the timers that ran out, soonest first.
    std::vector<std::uint16_t> Elapse(std::uint32_t ticks) {
        std::vector<std::pair<std::uint32_t, std::uint16_t>> due;
        for (auto& [handle, timer] : timers) {
            if (!timer.armed) continue;
            if (timer.remaining <= ticks) {
                due.emplace_back(timer.remaining, handle);
                timer.remaining = 0;
                timer.armed = false;
            } else {
                timer.remaining -= ticks;
            }
        }
        std::sort(due.begin(), due.end());
        std::vector<std::uint16_t> fired;
        for (const auto& entry : due) fired.push_back(entry.second);
        return fired;
    }

    // The armed output-level triggers whose condition holds now; they are disarmed.
    std::vector<std::uint16_t> DueStatusTriggers() {
        std::vector<std::uint16_t> fired;
        for (auto& [handle, trigger] : statusTriggers) {
            const bool holds = (trigger.type == comms::stOutFree && outFree >= trigger.level) ||
                               (trigger.type == comms::stOutUsed && outUsed <= trigger.level);
            if (trigger.armed && holds) {
                trigger.armed = false;
                fired.push_back(handle);
            }
        }
        return fired;
    }

    // --- opening and line settings ---------------------------------------------------------------
    void SetComNumber(int comNumber) override { comNumber_ = comNumber; }
    int ComNumber() const override { return comNumber_; }
    void SetBaud(std::int32_t baud) override { line.Baud = baud; }
    std::int32_t Baud() const override { return line.Baud; }
    void SetDataBits(int dataBits) override { line.DataBits = dataBits; }
    int DataBits() const override { return line.DataBits; }
    void SetStopBits(int stopBits) override { line.StopBits = stopBits; }
    int StopBits() const override { return line.StopBits; }
    void SetParity(comms::TParity parity) override { line.Parity = parity; }
    comms::TParity Parity() const override { return line.Parity; }
    void SetSWFlowOptions(comms::TSWFlowOptions) override {}
    void SetHWFlowOptions(unsigned hwfMask) override { hwFlow_ = hwfMask; }
    unsigned HWFlowOptions() const override { return hwFlow_; }
    void SetRS485Mode(bool) override {}
    bool Open() const override { return open_; }
    void SetOpen(bool open) override { open_ = open; }
    comms::TLineSettings GetLine() const override { return line; }

    // --- data --------------------------------------------------------------------------------------
    void PutString(std::string_view text) override { Write(text.data(), text.size()); }
    void PutChar(std::uint8_t byte) override { Write(&byte, 1); }
    void PutBlock(const void* bytes, std::size_t count) override { Write(bytes, count); }
    bool CharReady() override {
        FailIfFailing();
        return !input.empty();
    }
    std::uint8_t GetChar() override {
        FailIfFailing();
        if (input.empty()) throw codes::EAPDException(open_ ? codes::ecDeviceRead : codes::ecNotOpen);
        const std::uint8_t byte = input.front();
        input.pop_front();
        return byte;
    }
    std::size_t InBuffUsed() override { return input.size(); }
    std::size_t InBuffFree() override { return inBufferSize - input.size(); }
    std::size_t OutBuffUsed() override { return outUsed; }
    std::size_t OutBuffFree() override { return outFree; }
    void FlushInBuffer() override {
        input.clear();
        ++inFlushes;
    }
    void FlushOutBuffer() override { ++outFlushes; }
    bool CheckDCD() override { return dcd; }

    // --- dispatcher ----------------------------------------------------------------------------------
    std::uint16_t DispatcherHandle() const override { return handle_; }
    std::uint16_t AddTimerTrigger() override {
        const std::uint16_t handle = TakeSlot();
        timers[handle] = Timer{};
        return handle;
    }
    std::uint16_t AddStatusTrigger(comms::TStatusTriggerType type) override {
        const std::uint16_t handle = TakeSlot();
        statusTriggers[handle] = StatusTrigger{type, 0, false};
        return handle;
    }
    void RemoveTrigger(std::uint16_t handle) override {
        if (timers.erase(handle) + statusTriggers.erase(handle) > 0) ++triggerSlots;
    }
    void SetTimerTrigger(std::uint16_t handle, std::uint32_t ticks, bool on) override {
        Timer& timer = Find(timers, handle);
        if (ticks != 0) timer.length = ticks;
        timer.armed = on;
        timer.remaining = on ? timer.length : 0;
    }
    std::uint32_t TimerTicksRemaining(std::uint16_t handle) override {
        const Timer& timer = Find(timers, handle);
        return timer.armed ? timer.remaining : 0;
    }
    void SetStatusTrigger(std::uint16_t handle, std::uint32_t level, bool on) override {
        StatusTrigger& trigger = Find(statusTriggers, handle);
        trigger.level = level;
        trigger.armed = on;
    }
    void ChangeLengthTrigger(std::size_t length) override { lengthTrigger = length; }
    void SetDataPointer(void* data, int slot) override {
        if (slot < 1 || slot > kSlots) throw codes::EAPDException("Invalid data pointer slot " + std::to_string(slot));
        slots_[static_cast<std::size_t>(slot - 1)] = data;
    }
    void* GetDataPointer(int slot) override {
        return slot < 1 || slot > kSlots ? nullptr : slots_[static_cast<std::size_t>(slot - 1)];
    }
    void RegisterProcTriggerHandler(comms::TProcTriggerHandler handler, const char*) override {
        if (beforeRegistration) beforeRegistration();
        handlers.push_back(handler);
    }
    void DeregisterProcTriggerHandler(comms::TProcTriggerHandler handler) override {
        handlers.erase(std::remove(handlers.begin(), handlers.end(), handler), handlers.end());
    }
    void RegisterUserCallbackEx(void*, comms::TApdUserCallbackEx) override {}
    void DeregisterUserCallbackEx(void*) override {}

private:
    static constexpr int kSlots = 8;

    template <class Trigger>
    static Trigger& Find(std::map<std::uint16_t, Trigger>& triggers, std::uint16_t handle) {
        const auto it = triggers.find(handle);
        if (it == triggers.end()) throw codes::ETrigger("Invalid trigger handle " + std::to_string(handle));
        return it->second;
    }
    void FailIfFailing() const {
        if (failing) throw codes::EAPDException(codes::ecNotOpen);
    }
    void Write(const void* bytes, std::size_t count) {
        if (!open_ || failWrites || failing) throw codes::EAPDException(codes::ecNotOpen);
        const std::string written(static_cast<const char*>(bytes), count);
        TapSent(bytes, count);
        sent += written;
        writeSizes.push_back(count);
        if (onSend) onSend(written);
    }
    std::uint16_t TakeSlot() {
        if (triggerSlots == 0) throw codes::ENoMoreTriggers(codes::ecNoMoreTriggers);
        --triggerSlots;
        return nextHandle_++;
    }
    void Unregister() {
        if (registered_) {
            UnregisterDispatcher(handle_);
            registered_ = false;
        }
    }

    std::uint16_t handle_;
    bool registered_ = true;
    bool open_ = true;
    int comNumber_ = 0;
    unsigned hwFlow_ = 0;
    std::uint16_t nextHandle_ = 1;
    std::array<void*, kSlots> slots_{};
};

}  // namespace testsupport
