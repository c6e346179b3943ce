/*
 * Keeps timers and status triggers in two small lists that share one handle sequence, and decides
 * which armed entry is due. An entry starts disarmed, is armed through SetTimer or SetStatus, and
 * is disarmed when a Take function returns its handle, so one arming yields at most one event. No
 * clock or device is read here: the caller passes in the time and the line levels. SerialChannel
 * sizes its wait with NextTimerDeadline and BytesToOutputLevel, then collects events with the Take
 * functions.
 */
#include "comms/TriggerTable.h"

#include <algorithm>
#include <string>

#include "codes/Exceptions.h"

namespace comms {

namespace {

[[noreturn]] void RaiseBadHandle(std::uint16_t handle) {
    throw codes::ETrigger("Invalid trigger handle " + std::to_string(handle));
}

// A miss returns end(), which callers must test before dereferencing.
template <typename Slots>
auto FindSlot(Slots& slots, std::uint16_t handle) {
    return std::find_if(slots.begin(), slots.end(), [handle](const auto& slot) { return slot.handle == handle; });
}

}  // namespace

std::uint16_t TriggerTable::AddTimer() {
    if (timers_.size() >= kMaxTimerTriggers) codes::CheckException(codes::ecNoMoreTriggers);
    timers_.push_back(Timer{NewHandle()});
    return timers_.back().handle;
}

std::uint16_t TriggerTable::AddStatus(TStatusTriggerType type) {
    // ConditionHolds answers false for any other type, so such a trigger could never fire.
    if (type != stModem && type != stOutFree && type != stOutUsed) {
        throw codes::ETrigger("Invalid status trigger type " + std::to_string(static_cast<std::uint32_t>(type)));
    }
    if (statuses_.size() >= kMaxStatusTriggers) codes::CheckException(codes::ecNoMoreTriggers);
    statuses_.push_back(Status{NewHandle(), type});
    return statuses_.back().handle;
}

// Handles are unique across both lists, so at most one erase happens. Erasing keeps the order of
// the rest, on which TakeDueStatus relies.
void TriggerTable::Remove(std::uint16_t handle) {
    if (const auto timer = FindSlot(timers_, handle); timer != timers_.end()) timers_.erase(timer);
    if (const auto status = FindSlot(statuses_, handle); status != statuses_.end()) statuses_.erase(status);
}

void TriggerTable::SetTimer(std::uint16_t handle, std::uint32_t ticks, bool on, std::uint64_t nowMs) {
    Timer& timer = FindTimer(handle);
    // Zero ticks keeps the previous length: after a call with 18, a call with 0 runs 18 ticks
    // again. A timer never given a length is due at once.
    if (ticks != 0) timer.lengthTicks = ticks;
    timer.armed = on;
    // Arming an already armed timer restarts it from nowMs. The product is widened to 64 bits
    // before it can overflow.
    if (on) timer.deadlineMs = nowMs + std::uint64_t{timer.lengthTicks} * msPerTick_;
}

std::uint32_t TriggerTable::TicksRemaining(std::uint16_t handle, std::uint64_t nowMs) const {
    const Timer& timer = FindTimer(handle);
    if (!timer.armed || nowMs >= timer.deadlineMs) return 0;
    // Rounded up, so 0 means exactly "ran out".
    return static_cast<std::uint32_t>((timer.deadlineMs - nowMs + msPerTick_ - 1) / msPerTick_);
}

void TriggerTable::SetStatus(std::uint16_t handle, std::uint32_t level, bool on, std::uint8_t modemStatus) {
    Status& status = FindStatus(handle);
    status.level = level;
    // Each call takes a new reference, so a modem trigger reports changes since its latest
    // SetStatus. Output triggers never read it.
    status.modemReference = modemStatus;
    status.armed = on;
}

// Handles, lengths and levels survive; only the arming is lost.
void TriggerTable::DisarmAll() {
    for (auto& timer : timers_) timer.armed = false;
    for (auto& status : statuses_) status.armed = false;
}

bool TriggerTable::OutputLevelArmed() const {
    return std::any_of(statuses_.begin(), statuses_.end(), [](const Status& s) { return s.armed && WatchesOutput(s); });
}

bool TriggerTable::ModemArmed() const {
    return std::any_of(statuses_.begin(), statuses_.end(),
                       [](const Status& s) { return s.armed && s.type == stModem; });
}

bool TriggerTable::WatchesModem(std::uint16_t handle) const {
    return std::any_of(statuses_.begin(), statuses_.end(),
                       [handle](const Status& s) { return s.handle == handle && s.type == stModem; });
}

std::optional<std::size_t> TriggerTable::BytesToOutputLevel(const LineLevels& levels) const {
    std::optional<std::size_t> fewest;
    for (const auto& status : statuses_) {
        // Modem triggers must be skipped, since BytesToGo treats every type but stOutUsed as
        // stOutFree.
        if (!status.armed || !WatchesOutput(status)) continue;
        const std::size_t toGo = BytesToGo(status, levels);
        if (!fewest || toGo < *fewest) fewest = toGo;
    }
    return fewest;
}

std::optional<std::uint64_t> TriggerTable::NextTimerDeadline() const {
    std::optional<std::uint64_t> next;
    for (const auto& timer : timers_) {
        if (timer.armed && (!next || timer.deadlineMs < *next)) next = timer.deadlineMs;
    }
    return next;
}

std::optional<std::uint16_t> TriggerTable::TakeDueStatus(const LineLevels& levels) {
    for (auto& status : statuses_) {
        if (status.armed && ConditionHolds(status, levels)) {
            status.armed = false;
            return status.handle;
        }
    }
    return std::nullopt;
}

std::optional<std::uint16_t> TriggerTable::TakeExpiredTimer(std::uint64_t nowMs) {
    Timer* first = nullptr;
    for (auto& timer : timers_) {
        // At 250 ms, deadlines of 300, 200 and 200 select the second timer: the strict comparison
        // lets the earlier entry win a tie.
        if (timer.armed && timer.deadlineMs <= nowMs && (first == nullptr || timer.deadlineMs < first->deadlineMs)) {
            first = &timer;
        }
    }
    if (first == nullptr) return std::nullopt;
    first->armed = false;
    return first->handle;
}

// The 16-bit counter wraps past 65535 to 0, which the loop skips. With at most 32 live triggers,
// it always finds a free handle.
std::uint16_t TriggerTable::NewHandle() {
    // Handles are never 0 and never shared between live triggers of either kind, so an
    // event's wParam names exactly one trigger.
    while (nextHandle_ == 0 || HandleInUse(nextHandle_)) ++nextHandle_;
    return nextHandle_++;
}

bool TriggerTable::HandleInUse(std::uint16_t handle) const {
    return FindSlot(timers_, handle) != timers_.end() || FindSlot(statuses_, handle) != statuses_.end();
}

TriggerTable::Timer& TriggerTable::FindTimer(std::uint16_t handle) {
    const auto timer = FindSlot(timers_, handle);
    if (timer == timers_.end()) RaiseBadHandle(handle);
    return *timer;
}

const TriggerTable::Timer& TriggerTable::FindTimer(std::uint16_t handle) const {
    const auto timer = FindSlot(timers_, handle);
    if (timer == timers_.end()) RaiseBadHandle(handle);
    return *timer;
}

TriggerTable::Status& TriggerTable::FindStatus(std::uint16_t handle) {
    const auto status = FindSlot(statuses_, handle);
    if (status == statuses_.end()) RaiseBadHandle(handle);
    return *status;
}

bool TriggerTable::WatchesOutput(const Status& trigger) {
    return trigger.type == stOutFree || trigger.type == stOutUsed;
}

std::size_t TriggerTable::BytesToGo(const Status& trigger, const LineLevels& levels) {
    // The comparison keeps the unsigned subtraction from wrapping: 300 used against level 100
    // leaves 200 to go, while 80 used leaves 0.
    if (trigger.type == stOutUsed) return levels.outUsed > trigger.level ? levels.outUsed - trigger.level : 0;
    return levels.outFree < trigger.level ? trigger.level - levels.outFree : 0;
}

bool TriggerTable::ConditionHolds(const Status& trigger, const LineLevels& levels) {
    switch (trigger.type) {
        case stOutFree:
            return levels.outFree >= trigger.level;
        case stOutUsed:
            return levels.outUsed <= trigger.level;
        case stModem:
            // Here level is a bit mask, not a byte count. Reference 0x80 and status 0x90 differ in
            // 0x10, so the trigger fires only if its mask includes that bit; a zero mask never
            // fires.
            return ((levels.modemStatus ^ trigger.modemReference) & trigger.level) != 0;
    }
    return false;
}

}  // namespace comms
