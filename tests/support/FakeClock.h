#pragma once

// FakeClock: a clock that tests move by hand.

#include <atomic>

#include "platform/Clock.h"

namespace testsupport {

// A clock that only moves when a test tells it to. Safe to read from any thread.
class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(std::uint64_t startMs = 1'000'000) : now_(startMs) {}
    std::uint64_t NowMs() const override { return now_.load(); }
    void Advance(std::uint64_t ms) { now_ += ms; }
    void Set(std::uint64_t ms) { now_ = ms; }

private:
    std::atomic<std::uint64_t> now_;
};

}  // namespace testsupport
