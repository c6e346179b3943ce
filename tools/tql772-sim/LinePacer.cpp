/*
 * Paces bytes by nextFree_, the time the next one may start: Allowance says how many fit now, and
 * Consume moves that time on.
 */
#include "LinePacer.h"

#include <algorithm>
#include <limits>

namespace tqlsim {

LinePacer::LinePacer(unsigned bitsPerSecond)
    : byteTime_(bitsPerSecond == 0 ? std::chrono::nanoseconds{0}
                                   : std::chrono::nanoseconds{10'000'000'000LL / bitsPerSecond}) {}

TimePoint LinePacer::Base(TimePoint now) const {
    // Idle time earns credit for at most kBurst - 1 bytes, so after a long pause Allowance gives
    // kBurst, however long it was.
    return std::max(nextFree_, now - byteTime_ * static_cast<long>(kBurst - 1));
}

std::size_t LinePacer::Allowance(TimePoint now) const {
    if (!paced()) return std::numeric_limits<std::size_t>::max();
    if (now < nextFree_) return 0;
    return static_cast<std::size_t>((now - Base(now)) / byteTime_) + 1;
}

void LinePacer::Consume(std::size_t bytes, TimePoint now) {
    if (!paced() || bytes == 0) return;
    nextFree_ = Base(now) + byteTime_ * static_cast<long>(bytes);
}

std::optional<TimePoint> LinePacer::NextSlot() const {
    if (!paced()) return std::nullopt;
    return nextFree_;
}

}  // namespace tqlsim
