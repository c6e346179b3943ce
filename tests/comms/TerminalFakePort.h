/*
 * Holds two byte stores joined to nothing else: Receive appends to the back of one and GetChar
 * takes from its front, while the Put calls append to the other, so a test reads sent output back
 * in order. Sending, CharReady and GetChar first go through Check, which throws when the port is
 * closed or failing. Buffer counts, flushes and the carrier check skip it and still answer on a
 * closed port.
 */
#pragma once

// A port for the terminal's tests: bytes "received" are whatever the test puts in `incoming`,
// bytes sent are collected in `sent`. Only the data operations do something; it can fail like a
// port closed under its user. Single-threaded: no dispatcher.

#include <deque>
#include <string>

#include "comms/ComPort.h"
#include "transfer/AdExcept.h"

namespace comms::test {

class TerminalFakePort final : public TApdCustomComPort {
public:
    static constexpr std::size_t kBufferSize = 8192;

    void Receive(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

    std::deque<char> incoming;
    std::string sent;
    // Independent of `failing`: SetOpen(true) does not end a failure, and closing leaves both byte
    // stores as they were.
    bool open = true;
    bool failing = false;  // every data operation raises, as on a port that has gone

    // --- data ----------------------------------------------------------------------------------
    void PutString(std::string_view text) override {
        Check();
        sent += text;
    }
    void PutChar(std::uint8_t byte) override {
        Check();
        sent += static_cast<char>(byte);
    }
    void PutBlock(const void* bytes, std::size_t count) override {
        Check();
        sent.append(static_cast<const char*>(bytes), count);
    }
    bool CharReady() override {
        Check();
        return !incoming.empty();
    }
    std::uint8_t GetChar() override {
        Check();
        // The caller must have seen CharReady return true, since front() on an empty deque is
        // undefined. The cast keeps bytes above 127 positive where char is signed.
        const auto byte = static_cast<std::uint8_t>(incoming.front());
        incoming.pop_front();
        return byte;
    }
    std::size_t InBuffUsed() override { return incoming.size(); }
    // Receive sets no limit, so this holds only while a test keeps `incoming` within kBufferSize;
    // beyond that the unsigned difference wraps.
    std::size_t InBuffFree() override { return kBufferSize - incoming.size(); }
    // Sent bytes count as gone at once, so the output side always has its full room, however long
    // `sent` grows.
    std::size_t OutBuffUsed() override { return 0; }
    std::size_t OutBuffFree() override { return kBufferSize; }
    void FlushInBuffer() override { incoming.clear(); }
    void FlushOutBuffer() override {}
    bool CheckDCD() override { return true; }
    bool Open() const override { return open; }
    void SetOpen(bool value) override { open = value; }

    // --- everything else is inert --------------------------------------------------------------
    void SetComNumber(int) override {}
    int ComNumber() const override { return 1; }
    void SetBaud(std::int32_t) override {}
    std::int32_t Baud() const override { return 19200; }
    void SetDataBits(int) override {}
    int DataBits() const override { return 8; }
    void SetStopBits(int) override {}
    int StopBits() const override { return 1; }
    void SetParity(TParity) override {}
    TParity Parity() const override { return TParity::pNone; }
    void SetSWFlowOptions(TSWFlowOptions) override {}
    void SetHWFlowOptions(unsigned) override {}
    unsigned HWFlowOptions() const override { return hwfNone; }
    void SetRS485Mode(bool) override {}
    // Repeats the values of the single getters above; the setters change none of them, so edit
    // both places together.
    TLineSettings GetLine() const override { return {19200, TParity::pNone, 8, 1}; }
    std::uint16_t DispatcherHandle() const override { return 0; }
    // Every trigger gets handle 0 and none ever fires, and a timer always reports no ticks left,
    // as if it had run out.
    std::uint16_t AddTimerTrigger() override { return 0; }
    std::uint16_t AddStatusTrigger(TStatusTriggerType) override { return 0; }
    void RemoveTrigger(std::uint16_t) override {}
    void SetTimerTrigger(std::uint16_t, std::uint32_t, bool) override {}
    std::uint32_t TimerTicksRemaining(std::uint16_t) override { return 0; }
    void SetStatusTrigger(std::uint16_t, std::uint32_t, bool) override {}
    void ChangeLengthTrigger(std::size_t) override {}
    void SetDataPointer(void*, int) override {}
    void* GetDataPointer(int) override { return nullptr; }
    void RegisterProcTriggerHandler(TProcTriggerHandler) override {}
    void DeregisterProcTriggerHandler(TProcTriggerHandler) override {}
    void RegisterUserCallbackEx(void*, TApdUserCallbackEx) override {}
    void DeregisterUserCallbackEx(void*) override {}

private:
    // Called before the stores are touched, so a refused operation loses and adds nothing. Both
    // causes raise the same ecNotOpen, and the user of the port cannot tell them apart.
    void Check() const {
        if (failing || !open) throw transfer::EAPDException(transfer::ecNotOpen);
    }
};

}  // namespace comms::test
