#pragma once

// Clock, SteadyClock, Deadline: monotonic milliseconds and ticks.

#include <cstdint>

namespace platform {

// A monotonic millisecond clock. Every wait in the program measures time through one of these,
// never through the wall clock, so tests can substitute a clock they drive themselves.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t NowMs() const = 0;
};

// The process-wide monotonic clock (CLOCK_MONOTONIC).
class SteadyClock final : public Clock {
public:
    std::uint64_t NowMs() const override;
    static const SteadyClock& Instance();
};

// The transfer engine's time unit: 55 ms, about 18.2 ticks a second.
inline constexpr std::uint32_t kMsPerTick = 55;

inline constexpr std::uint32_t MsToTicks(std::uint64_t ms) {
    return static_cast<std::uint32_t>(ms / kMsPerTick);
}
inline constexpr std::uint64_t TicksToMs(std::uint32_t ticks) {
    return std::uint64_t{ticks} * kMsPerTick;
}

// A deadline on a clock: "how long is left" with no wrap-around and no negative results.
class Deadline {
public:
    Deadline(const Clock& clock, std::uint64_t durationMs) : clock_(&clock), end_(clock.NowMs() + durationMs) {}
    bool Expired() const { return clock_->NowMs() >= end_; }
    std::uint64_t RemainingMs() const {
        const std::uint64_t now = clock_->NowMs();
        return now >= end_ ? 0 : end_ - now;
    }

private:
    const Clock* clock_;
    std::uint64_t end_;
};

}  // namespace platform
