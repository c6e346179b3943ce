#pragma once

// TransmitHarness, ExpectedBlock, ReferenceCrc: one XModem transmit driven by hand.
//
// Drives one XModem transmit over an InMemoryPort the way the port's dispatcher would: received
// bytes announce themselves after the output-level triggers that are due, timers fire when the
// test moves time on. Also an independent oracle for the expected blocks.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comms/InMemoryPort.h"
#include "support/FakeClock.h"
#include "support/NotificationSpy.h"
#include "transfer/TransferCore.h"
#include "transfer/XmodemTransmitter.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

inline const Bytes kCancelSequence = {0x18, 0x18, 0x18, 0x08, 0x08, 0x08};

// CRC-16/XMODEM computed bit by bit, independent of the engine's table.
inline std::uint16_t ReferenceCrc(const std::uint8_t* data, std::size_t count) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// The block that carries `length` bytes of `file` from `offset`, padded with 0x1A.
inline Bytes ExpectedBlock(const Bytes& file, std::size_t offset, std::uint32_t number, std::size_t length, bool crc) {
    Bytes data(length, 0x1A);
    for (std::size_t i = 0; i < length && offset + i < file.size(); ++i) {
        data[i] = file[offset + i];
    }
    const auto low = static_cast<std::uint8_t>(number & 0xFF);
    Bytes block;
    block.reserve(transfer::kBlockDataOffset + length + 2);
    block.push_back(length == 1024 ? transfer::cStx : transfer::cSoh);
    block.push_back(low);
    block.push_back(static_cast<std::uint8_t>(255 - low));
    block.insert(block.end(), data.begin(), data.end());
    if (crc) {
        const std::uint16_t value = ReferenceCrc(data.data(), data.size());
        block.push_back(static_cast<std::uint8_t>(value >> 8));
        block.push_back(static_cast<std::uint8_t>(value & 0xFF));
    } else {
        unsigned sum = 0;
        for (const std::uint8_t byte : data) {
            sum += byte;
        }
        block.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    }
    return block;
}

inline std::string Text(std::uint8_t byte) {
    return std::string(1, static_cast<char>(byte));
}

class TransmitHarness {
public:
    explicit TransmitHarness(const std::string& mask, std::uint32_t options = 0) {
        transfer::apInitProtocolData(record_, &port, options);
        P = record_.get();
        transfer::apSetProtocolWindow(*P, &spy);
        transfer::xpReinit(*P, true, true, false);
        transfer::apSetHandshakeWait(*P, 91, 12);
        transfer::apSetEfficiencyParms(*P, 5, 1000);
        P->Clock = &clock;
        transfer::apSetFileMask(*P, mask);
    }

    void Start(transfer::TProtocolType type = transfer::ptXmodem1K) {
        transfer::apStartProtocol(*P, type, transfer::xpPrepareTransmit, transfer::xpTransmit);
    }

    int Deliver(std::uint32_t msg, std::uint32_t wParam) { return transfer::xpTransmit(msg, wParam, port.LParam()); }

    // Output-level triggers that are due, as the dispatcher reports them.
    void Pump() {
        for (const std::uint16_t handle : port.DueStatusTriggers()) {
            Deliver(comms::apwTriggerStatus, handle);
        }
    }

    void Receive(std::string_view bytes) {
        port.Receive(bytes);
        Pump();
        if (port.CharReady()) {
            Deliver(comms::apwTriggerAvail, static_cast<std::uint32_t>(port.input.size()));
        }
    }
    void Receive(std::uint8_t byte) { Receive(Text(byte)); }

    void Elapse(std::uint32_t ticks) {
        clock.Advance(platform::TicksToMs(ticks));
        Pump();
        for (const std::uint16_t handle : port.Elapse(ticks)) {
            Deliver(comms::apwTriggerTimer, handle);
        }
    }

    Bytes TakeSent() {
        Bytes sent(port.sent.begin(), port.sent.end());
        port.sent.clear();
        port.writeSizes.clear();
        return sent;
    }

    // The length the wait timer was last armed with.
    std::uint32_t WaitLength() const { return port.timers.at(P->WaitTimer).length; }

    bool Finished() const { return spy.Finish().has_value(); }

    comms::InMemoryPort port;
    NotificationSpy spy;
    FakeClock clock;
    transfer::TProtocolData* P = nullptr;

private:
    std::unique_ptr<transfer::TProtocolData> record_;
};

}  // namespace testsupport
