/*
 * Implements the comms port interface without a device, thread or timer. The three write calls
 * meet in Send, which checks the port, records the bytes and then runs onSend, where a test can
 * queue an answer with Receive for GetChar to hand out in arrival order. Line settings and data
 * slots are stored and read back, while triggers only get handles that nothing here fires, and
 * callback registrations are dropped.
 */
#pragma once

// An in-memory serial port for rule tests: what the code under test sends is captured, what
// the "line" says is queued by the test. It can fail like a port closed under its user.
// Single-threaded; no dispatcher runs.

#include <deque>
#include <functional>
#include <map>
#include <string>

#include "codes/Exceptions.h"
#include "comms/PortInterface.h"

namespace testsupport {

class FakeComPort : public comms::TApdCustomComPort {
public:
    // Called with every block of bytes the code under test sends.
    std::function<void(const std::string& sent)> onSend;
    // Grows with each successful write and is never emptied here, so a test that checks a single
    // step clears it first.
    std::string sent;
    std::deque<std::uint8_t> input;
    bool open = true;
    bool failing = false;  // every data operation raises, as on a port that has gone

    void Receive(const std::string& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }

    void SetComNumber(int n) override { comNumber_ = n; }
    int ComNumber() const override { return comNumber_; }
    void SetBaud(std::int32_t b) override { line_.Baud = b; }
    std::int32_t Baud() const override { return line_.Baud; }
    void SetDataBits(int d) override { line_.DataBits = d; }
    int DataBits() const override { return line_.DataBits; }
    void SetStopBits(int s) override { line_.StopBits = s; }
    int StopBits() const override { return line_.StopBits; }
    void SetParity(comms::TParity p) override { line_.Parity = p; }
    comms::TParity Parity() const override { return line_.Parity; }
    void SetSWFlowOptions(comms::TSWFlowOptions) override {}
    void SetHWFlowOptions(unsigned mask) override { hw_ = mask; }
    unsigned HWFlowOptions() const override { return hw_; }
    void SetRS485Mode(bool) override {}
    bool Open() const override { return open; }
    void SetOpen(bool o) override { open = o; }
    comms::TLineSettings GetLine() const override { return line_; }

    void PutString(std::string_view text) override { Send(std::string(text)); }
    void PutChar(std::uint8_t byte) override { Send(std::string(1, static_cast<char>(byte))); }
    void PutBlock(const void* bytes, std::size_t count) override {
        Send(std::string(static_cast<const char*>(bytes), count));
    }
    // As on the real port, bytes received before the link went stay readable.
    bool CharReady() override {
        // Check also raises for a port that is merely closed, so it is called only when failing is
        // set; otherwise queued bytes could not be read after a close.
        if (failing) Check();
        return !input.empty();
    }
    std::uint8_t GetChar() override {
        if (failing) Check();
        // Must come before front(), which is undefined on an empty deque. With nothing queued, an
        // open port raises ecDeviceRead and a closed one ecNotOpen.
        if (input.empty()) throw codes::EAPDException(open ? codes::ecDeviceRead : codes::ecNotOpen);
        const std::uint8_t b = input.front();
        input.pop_front();
        return b;
    }
    std::size_t InBuffUsed() override { return input.size(); }
    std::size_t InBuffFree() override { return 8192 - input.size(); }
    std::size_t OutBuffUsed() override { return 0; }
    std::size_t OutBuffFree() override { return 8192; }
    void FlushInBuffer() override { input.clear(); }
    void FlushOutBuffer() override {}
    bool CheckDCD() override { return true; }

    std::uint16_t DispatcherHandle() const override { return 0; }
    // The counter is shared with status triggers and incremented first: a timer and then a status
    // trigger on a new port get 1 and 2.
    std::uint16_t AddTimerTrigger() override { return ++nextHandle_; }
    std::uint16_t AddStatusTrigger(comms::TStatusTriggerType) override { return ++nextHandle_; }
    void RemoveTrigger(std::uint16_t) override {}
    void SetTimerTrigger(std::uint16_t, std::uint32_t, bool) override {}
    std::uint32_t TimerTicksRemaining(std::uint16_t) override { return 0; }
    void SetStatusTrigger(std::uint16_t, std::uint32_t, bool) override {}
    void ChangeLengthTrigger(std::size_t) override {}
    void SetDataPointer(void* data, int slot) override { slots_[slot] = data; }
    // A slot that was never set reads as nullptr, because the map's operator[] adds a null entry
    // for it.
    void* GetDataPointer(int slot) override { return slots_[slot]; }
    void RegisterProcTriggerHandler(comms::TProcTriggerHandler) override {}
    void DeregisterProcTriggerHandler(comms::TProcTriggerHandler) override {}
    void RegisterUserCallbackEx(void*, comms::TApdUserCallbackEx) override {}
    void DeregisterUserCallbackEx(void*) override {}

private:
    void Check() const {
        if (failing || !open) throw codes::EAPDException(codes::ecNotOpen);
    }
    void Send(const std::string& bytes) {
        // Raises before anything is recorded, so a refused write leaves sent unchanged and onSend
        // uncalled.
        Check();
        sent += bytes;
        // Runs last, so sent already ends with this block when the handler looks at it.
        if (onSend) onSend(bytes);
    }

    int comNumber_ = 0;
    comms::TLineSettings line_{9600, comms::TParity::pNone, 8, 1};
    unsigned hw_ = 0;
    std::uint16_t nextHandle_ = 0;
    std::map<int, void*> slots_;
};

}  // namespace testsupport
