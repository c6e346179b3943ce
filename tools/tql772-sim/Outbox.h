#pragma once

// Outbox, HeldOutput, the line's control bytes and the simulator's clock: what the simulated device sends.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tqlsim {

using SimClock = std::chrono::steady_clock;
using TimePoint = SimClock::time_point;
using Ms = std::chrono::milliseconds;

// Bytes on the line.
inline constexpr std::uint8_t kSoh = 0x01;
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kBs = 0x08;
inline constexpr std::uint8_t kLf = 0x0A;
inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kCan = 0x18;
inline constexpr std::uint8_t kSub = 0x1A;
inline constexpr std::uint8_t kCrcStart = 'C';

// What the simulated device produced since the owner last emptied it: bytes for the host, in
// the order they go on the line, and report lines for the simulator's standard output.
// The device logic only appends; the event loop (or a test) takes and clears. Single-threaded.
struct Outbox {
    std::string line;
    std::vector<std::string> report;

    void Send(std::uint8_t byte) { line.push_back(static_cast<char>(byte)); }
    void Send(std::string_view bytes) { line.append(bytes); }
    void Report(std::string text) { report.push_back(std::move(text)); }
};

// Output the device keeps back until a moment has come, while it is deaf to the line: a module
// busy with its reset, a receiver that stalls. Bytes arriving meanwhile are lost, as on a real
// device that does not read its UART.
class HeldOutput {
public:
    void Hold(std::string bytes, TimePoint until) {
        bytes_ = std::move(bytes);
        until_ = until;
    }
    bool Holding(TimePoint now) const { return until_ && now < *until_; }
    std::optional<TimePoint> Due() const { return until_; }

    // Moves the held bytes to the outbox once their moment has come; true when it did.
    bool ReleaseIfDue(TimePoint now, Outbox& out) {
        if (!until_ || now < *until_) return false;
        out.Send(bytes_);
        bytes_.clear();
        until_.reset();
        return true;
    }

private:
    std::string bytes_;
    std::optional<TimePoint> until_;
};

}  // namespace tqlsim
