/*
 * Reads the standard library's steady clock in whole milliseconds and hands out one shared,
 * stateless instance of that reader.
 */
#include "platform/Clock.h"

#include <chrono>

namespace platform {

std::uint64_t SteadyClock::NowMs() const {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

const SteadyClock& SteadyClock::Instance() {
    static const SteadyClock clock;
    return clock;
}

}  // namespace platform
