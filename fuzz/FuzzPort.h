/*
 * Stands in for a serial port by keeping a queue of received bytes, two tables of triggers and the
 * line settings. The code under test adds and arms triggers through the port interface; the target
 * then queues bytes, moves time on or collects the output-level triggers, and gets back the
 * handles that are due. Handing out a handle also disarms its trigger, so each arming is reported
 * at most once. Timers and status triggers take their handles from one counter, which lets a bare
 * handle tell which table it belongs to.
 */
#pragma once

// FuzzPort: a port in memory that a fuzz target drives by hand.
//
// The fuzz targets never include tests/, so they keep this small port of their own, with only
// what the transmitter target needs. Nothing happens by itself: received bytes wait until read,
// written bytes are dropped as if they left at once (the output buffer is always empty, so an
// armed output-level trigger is due at once), and timers run out when the target moves time on.
// The target delivers the events itself. It is always open. Single-threaded.

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codes/Exceptions.h"
#include "comms/PortInterface.h"

namespace fuzz {

class FuzzPort final : public comms::TApdCustomComPort {
public:
    // The registration is tied to this object's address and is given up in the destructor. Copying
    // is deleted because a copy would hold the same handle and unregister it a second time.
    FuzzPort() : handle_(RegisterDispatcher(this)) {}
    ~FuzzPort() override { UnregisterDispatcher(handle_); }
    FuzzPort(const FuzzPort&) = delete;
    FuzzPort& operator=(const FuzzPort&) = delete;

    void Receive(std::uint8_t byte) { input_.push_back(byte); }
    std::size_t Waiting() const { return input_.size(); }
    // The dispatcher handle goes in the upper 16 bits and the lower half stays zero: handle 3
    // gives 0x00030000. Widening to 32 unsigned bits first keeps the shift from overflowing a
    // signed int when the handle is 0x8000 or more.
    std::uint32_t LParam() const { return std::uint32_t{handle_} << 16; }

    // Moves time on; returns the timers that ran out, soonest first.
    std::vector<std::uint16_t> Elapse(std::uint32_t ticks) {
        // Time left is the first of the pair, so the sort below orders by it, and timers due at
        // the same tick come out by lower handle.
        std::vector<std::pair<std::uint32_t, std::uint16_t>> due;
        for (auto& [handle, timer] : timers_) {
            if (!timer.armed) continue;
            // A timer with exactly the elapsed ticks left is due. With 10 ticks elapsed and timers
            // at 4, 10 and 12, the first two fire and the third stays armed with 2 left.
            if (timer.remaining > ticks) {
                timer.remaining -= ticks;
                continue;
            }
            due.emplace_back(timer.remaining, handle);
            // The length survives the firing, so the timer can be started again without giving it
            // anew.
            timer = Timer{timer.length, 0, false};
        }
        std::sort(due.begin(), due.end());
        std::vector<std::uint16_t> fired;
        for (const auto& entry : due) fired.push_back(entry.second);
        return fired;
    }

    // The armed output-level triggers, disarmed: with nothing ever pending, each one holds.
    std::vector<std::uint16_t> DueStatusTriggers() {
        std::vector<std::uint16_t> fired;
        for (auto& [handle, armed] : statusTriggers_) {
            // The exchange reads the flag and clears it in one step; the trigger is not reported
            // again until SetStatusTrigger arms it.
            if (std::exchange(armed, false)) fired.push_back(handle);
        }
        return fired;
    }

    void SetComNumber(int) override {}
    int ComNumber() const override { return 0; }
    void SetBaud(std::int32_t baud) override { line_.Baud = baud; }
    std::int32_t Baud() const override { return line_.Baud; }
    void SetDataBits(int dataBits) override { line_.DataBits = dataBits; }
    int DataBits() const override { return line_.DataBits; }
    void SetStopBits(int stopBits) override { line_.StopBits = stopBits; }
    int StopBits() const override { return line_.StopBits; }
    void SetParity(comms::TParity parity) override { line_.Parity = parity; }
    comms::TParity Parity() const override { return line_.Parity; }
    void SetSWFlowOptions(comms::TSWFlowOptions) override {}
    void SetHWFlowOptions(unsigned) override {}
    unsigned HWFlowOptions() const override { return 0; }
    void SetRS485Mode(bool) override {}
    bool Open() const override { return true; }
    void SetOpen(bool) override {}
    comms::TLineSettings GetLine() const override { return line_; }

    void PutString(std::string_view) override {}
    void PutChar(std::uint8_t) override {}
    void PutBlock(const void*, std::size_t) override {}
    bool CharReady() override { return !input_.empty(); }
    std::uint8_t GetChar() override {
        // An empty queue throws instead of returning a made-up byte, so a caller checks CharReady
        // or InBuffUsed first.
        if (input_.empty()) throw codes::EAPDException(codes::ecDeviceRead);
        const std::uint8_t byte = input_.front();
        input_.pop_front();
        return byte;
    }
    std::size_t InBuffUsed() override { return input_.size(); }
    // Receive does not limit the queue, so it can outgrow the nominal buffer size; the min makes
    // 8200 waiting bytes give 0 free instead of an unsigned wrap.
    std::size_t InBuffFree() override { return kBufferSize - std::min(input_.size(), kBufferSize); }
    std::size_t OutBuffUsed() override { return 0; }
    std::size_t OutBuffFree() override { return kBufferSize; }
    void FlushInBuffer() override { input_.clear(); }
    void FlushOutBuffer() override {}
    bool CheckDCD() override { return true; }

    std::uint16_t DispatcherHandle() const override { return handle_; }
    std::uint16_t AddTimerTrigger() override {
        timers_[nextHandle_] = Timer{};
        return nextHandle_++;
    }
    std::uint16_t AddStatusTrigger(comms::TStatusTriggerType) override {
        statusTriggers_[nextHandle_] = false;
        return nextHandle_++;
    }
    // A handle is in at most one table, so erasing from both needs no check of its kind. An
    // unknown handle is ignored here, whereas arming one throws.
    void RemoveTrigger(std::uint16_t handle) override {
        timers_.erase(handle);
        statusTriggers_.erase(handle);
    }
    void SetTimerTrigger(std::uint16_t handle, std::uint32_t ticks, bool on) override {
        Timer& timer = Find(timers_, handle);
        // Zero ticks means the length set before: after a start with 36, a call with 0 and on
        // restarts the timer at the full 36. Turning it off clears the remaining time but not the
        // length.
        if (ticks != 0) timer.length = ticks;
        timer.armed = on;
        timer.remaining = on ? timer.length : 0;
    }
    std::uint32_t TimerTicksRemaining(std::uint16_t handle) override {
        const Timer& timer = Find(timers_, handle);
        return timer.armed ? timer.remaining : 0;
    }
    // The level is ignored because the output buffer always reads as empty.
    void SetStatusTrigger(std::uint16_t handle, std::uint32_t, bool on) override { Find(statusTriggers_, handle) = on; }
    void ChangeLengthTrigger(std::size_t) override {}
    void SetDataPointer(void* data, int slot) override {
        // Slots count from 1, so 1 to 8 map to array places 0 to 7. Writing a slot out of range
        // throws, while reading one gives null.
        if (!ValidSlot(slot)) throw codes::EAPDException("Invalid data pointer slot " + std::to_string(slot));
        slots_[static_cast<std::size_t>(slot - 1)] = data;
    }
    void* GetDataPointer(int slot) override {
        return ValidSlot(slot) ? slots_[static_cast<std::size_t>(slot - 1)] : nullptr;
    }
    void RegisterProcTriggerHandler(comms::TProcTriggerHandler, const char*) override {}
    void DeregisterProcTriggerHandler(comms::TProcTriggerHandler) override {}
    void RegisterUserCallbackEx(void*, comms::TApdUserCallbackEx) override {}
    void DeregisterUserCallbackEx(void*) override {}

private:
    struct Timer {
        std::uint32_t length = 0;
        std::uint32_t remaining = 0;
        bool armed = false;
    };
    static constexpr std::size_t kBufferSize = 8192;

    // Shared by both tables; the returned reference lets callers change the stored trigger in
    // place. An unknown handle throws ETrigger and adds no entry.
    template <class Trigger>
    static Trigger& Find(std::map<std::uint16_t, Trigger>& triggers, std::uint16_t handle) {
        const auto it = triggers.find(handle);
        if (it == triggers.end()) throw codes::ETrigger("Invalid trigger handle " + std::to_string(handle));
        return it->second;
    }
    bool ValidSlot(int slot) const { return slot >= 1 && slot <= static_cast<int>(slots_.size()); }

    std::uint16_t handle_;
    std::uint16_t nextHandle_ = 1;
    comms::TLineSettings line_{19200, comms::TParity::pNone, 8, 1};
    std::deque<std::uint8_t> input_;
    std::map<std::uint16_t, Timer> timers_;
    std::map<std::uint16_t, bool> statusTriggers_;  // armed
    std::array<void*, 8> slots_{};
};

}  // namespace fuzz
