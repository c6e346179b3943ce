// The XModem transmitter against a receiver that answers anything at any time. Whatever came
// before, a receiver that from then on only answers garbage must see the transfer end within the
// handshake and block error limits.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "comms/InMemoryPort.h"
#include "platform/Clock.h"
#include "transfer/FileSource.h"
#include "transfer/NotificationReceiver.h"
#include "transfer/TransferCore.h"
#include "transfer/XmodemTransmitter.h"

namespace {

// A clock moved by hand, with the port's timers.
class HandClock final : public platform::Clock {
public:
    std::uint64_t NowMs() const override { return now_; }
    void Advance(std::uint64_t ms) { now_ += ms; }

private:
    std::uint64_t now_ = 1'000'000;
};

// Answers the request for the file as the transfer component does, and keeps the finish.
class FinishWatch final : public transfer::TProtocolWindow {
public:
    void NotifyStatus(transfer::TProtocolData&, std::uint16_t) override {}
    void NotifyLog(transfer::TProtocolData&, std::uint16_t) override {}
    bool RequestNextFile(transfer::TProtocolData& P, std::string& name) override {
        return transfer::apNextFileMask(P, name);
    }
    void NotifyError(std::int32_t) override {}
    void PostFinish(transfer::TProtocolData&, std::int32_t) override { finished = true; }

    bool finished = false;
};

// One XModem-1K transmit of `file`, driven as the port's dispatcher would: received bytes are
// announced after the output-level triggers that are due, timers fire as time moves on.
class Transmit {
public:
    explicit Transmit(const std::string& file) {
        transfer::apInitProtocolData(record_, &port_, 0);
        transfer::TProtocolData& P = *record_;
        transfer::apSetProtocolWindow(P, &watch_);
        transfer::xpReinit(P, true, true, false);
        transfer::apSetHandshakeWait(P, 91, 12);
        transfer::apSetEfficiencyParms(P, 5, 1000);
        P.Clock = &clock_;
        transfer::apSetFileMask(P, file);
        transfer::apStartProtocol(P, transfer::ptXmodem1K, transfer::xpPrepareTransmit, transfer::xpTransmit);
    }

    void Receive(std::uint8_t byte) {
        const char received = static_cast<char>(byte);
        port_.Receive(std::string_view(&received, 1));
        Pump();
        if (port_.InBuffUsed() > 0) Deliver(comms::apwTriggerAvail, static_cast<std::uint32_t>(port_.InBuffUsed()));
    }
    void Elapse(std::uint32_t ticks) {
        clock_.Advance(platform::TicksToMs(ticks));
        Pump();
        for (const std::uint16_t timer : port_.Elapse(ticks)) Deliver(comms::apwTriggerTimer, timer);
    }
    bool Finished() const { return watch_.finished; }

private:
    void Deliver(std::uint32_t msg, std::uint32_t wParam) { transfer::xpTransmit(msg, wParam, port_.LParam()); }
    void Pump() {
        for (const std::uint16_t trigger : port_.DueStatusTriggers()) Deliver(comms::apwTriggerStatus, trigger);
    }

    comms::InMemoryPort port_;
    FinishWatch watch_;
    HandClock clock_;
    std::unique_ptr<transfer::TProtocolData> record_;
};

constexpr std::uint8_t kElapseMarker = 0xF7;  // the next byte is a number of ticks to move on
constexpr std::uint32_t kBlockWaitTicks = 91;
// Handshake retries, then block errors at 1K and again after the drop to 128-byte blocks.
constexpr int kGarbageRepliesToEnd = 200;

const std::string& FirmwareFile() {
    static const std::string path = [] {
        const std::string name = "/tmp/tql-xmodem-fuzz-" + std::to_string(::getpid()) + ".dwl";
        std::ofstream out(name, std::ios::binary);
        for (int i = 0; i < 3000; ++i) out.put(static_cast<char>(i * 7));
        return name;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Transmit t(FirmwareFile());
    for (std::size_t i = 0; i < size && !t.Finished(); ++i) {
        if (data[i] == kElapseMarker && i + 1 < size) {
            t.Elapse(data[++i]);
        } else {
            t.Receive(data[i]);
        }
    }
    for (int reply = 0; reply < kGarbageRepliesToEnd && !t.Finished(); ++reply) {
        t.Receive('x');
        t.Elapse(kBlockWaitTicks);
    }
    if (!t.Finished()) std::abort();
    return 0;
}
