#pragma once

// LinePacer: one direction of the simulated line paced to a bit rate.

#include <cstddef>
#include <optional>

#include "Outbox.h"

namespace tqlsim {

// Paces one direction of the line to a bit rate: 10 bits a byte (start, 8 data, stop), so
// B bit/s pass B/10 bytes a second. After a quiet spell it lets a short burst through at once,
// as the UART's FIFO would, but never builds up more credit than that. A rate of 0 is unpaced.
// Single-threaded.
class LinePacer {
public:
    explicit LinePacer(unsigned bitsPerSecond);

    bool paced() const { return byteTime_.count() > 0; }
    // How many bytes may pass now.
    std::size_t Allowance(TimePoint now) const;
    // Books bytes that passed now.
    void Consume(std::size_t bytes, TimePoint now);
    // When at least one byte may pass again; nothing when unpaced.
    std::optional<TimePoint> NextSlot() const;

    static constexpr std::size_t kBurst = 16;

private:
    TimePoint Base(TimePoint now) const;

    std::chrono::nanoseconds byteTime_;
    TimePoint nextFree_{};
};

}  // namespace tqlsim
