/*
 * Backs the port interface with plain containers that a caller drives by hand. Receive feeds the
 * queue that GetChar drains, and every Put call goes through Write. Timers and status triggers
 * draw their handles from one counter and one pool of slots, and each fires once per arming:
 * Elapse and DueStatusTriggers disarm what they return. The registry handle is taken on
 * construction and given back once, by Vanish or the destructor.
 */
#include "comms/InMemoryPort.h"

#include <utility>

#include "codes/Exceptions.h"

namespace comms {

namespace {

// Each kind of trigger has its own map, so a timer handle given to SetStatusTrigger raises just as
// an unknown one does.
template <class Trigger>
Trigger& Find(std::map<std::uint16_t, Trigger>& triggers, std::uint16_t handle) {
    const auto it = triggers.find(handle);
    if (it == triggers.end()) throw codes::ETrigger("Invalid trigger handle " + std::to_string(handle));
    return it->second;
}

}  // namespace

InMemoryPort::InMemoryPort() : handle_(RegisterDispatcher(this)) {}

InMemoryPort::~InMemoryPort() {
    Unregister();
}

void InMemoryPort::Receive(std::string_view bytes) {
    TapReceived(bytes);
    input.insert(input.end(), bytes.begin(), bytes.end());
}

// Bytes already received stay readable. Reopen does not register the handle again, so lookups by
// handle keep failing afterwards.
void InMemoryPort::Vanish() {
    open_ = false;
    Unregister();
}

std::vector<std::uint16_t> InMemoryPort::Elapse(std::uint32_t ticks) {
    std::vector<std::pair<std::uint32_t, std::uint16_t>> due;
    for (auto& [handle, timer] : timers) {
        if (!timer.armed) continue;
        if (timer.remaining <= ticks) {
            // The old remaining time is saved before it is zeroed, as the sort below needs it.
            // With 3 and 5 ticks left, Elapse(4) fires the first timer and leaves the second 1
            // tick.
            due.emplace_back(timer.remaining, handle);
            timer.remaining = 0;
            timer.armed = false;
        } else {
            timer.remaining -= ticks;
        }
    }
    // Timers that ran out at the same tick come out in handle order.
    std::sort(due.begin(), due.end());
    std::vector<std::uint16_t> fired;
    for (const auto& entry : due) fired.push_back(entry.second);
    return fired;
}

std::vector<std::uint16_t> InMemoryPort::DueStatusTriggers() {
    std::vector<std::uint16_t> fired;
    for (auto& [handle, trigger] : statusTriggers) {
        // An stModem trigger matches neither case, so it never comes due here.
        const bool holds = (trigger.type == stOutFree && outFree >= trigger.level) ||
                           (trigger.type == stOutUsed && outUsed <= trigger.level);
        if (trigger.armed && holds) {
            trigger.armed = false;
            fired.push_back(handle);
        }
    }
    return fired;
}

bool InMemoryPort::CharReady() {
    FailIfFailing();
    return !input.empty();
}

std::uint8_t InMemoryPort::GetChar() {
    FailIfFailing();
    if (input.empty()) throw codes::EAPDException(open_ ? codes::ecDeviceRead : codes::ecNotOpen);
    const std::uint8_t byte = input.front();
    input.pop_front();
    return byte;
}

void InMemoryPort::FlushInBuffer() {
    input.clear();
    ++inFlushes;
}

std::uint16_t InMemoryPort::AddTimerTrigger() {
    const std::uint16_t handle = TakeSlot();
    timers[handle] = Timer{};
    return handle;
}

std::uint16_t InMemoryPort::AddStatusTrigger(TStatusTriggerType type) {
    const std::uint16_t handle = TakeSlot();
    statusTriggers[handle] = StatusTrigger{type, 0, false};
    return handle;
}

void InMemoryPort::RemoveTrigger(std::uint16_t handle) {
    // Only a handle that was found gives a slot back, so removing it twice does not enlarge the
    // pool.
    if (timers.erase(handle) + statusTriggers.erase(handle) > 0) ++triggerSlots;
}

void InMemoryPort::SetTimerTrigger(std::uint16_t handle, std::uint32_t ticks, bool on) {
    Timer& timer = Find(timers, handle);
    // A new timer armed with 0 ticks has length 0 and comes due at the next Elapse, even
    // Elapse(0).
    if (ticks != 0) timer.length = ticks;
    timer.armed = on;
    timer.remaining = on ? timer.length : 0;
}

std::uint32_t InMemoryPort::TimerTicksRemaining(std::uint16_t handle) {
    const Timer& timer = Find(timers, handle);
    return timer.armed ? timer.remaining : 0;
}

void InMemoryPort::SetStatusTrigger(std::uint16_t handle, std::uint32_t level, bool on) {
    StatusTrigger& trigger = Find(statusTriggers, handle);
    trigger.level = level;
    trigger.armed = on;
}

void InMemoryPort::SetDataPointer(void* data, int slot) {
    if (slot < 1 || slot > kSlots) throw codes::EAPDException("Invalid data pointer slot " + std::to_string(slot));
    slots_[static_cast<std::size_t>(slot - 1)] = data;
}

void* InMemoryPort::GetDataPointer(int slot) {
    return slot < 1 || slot > kSlots ? nullptr : slots_[static_cast<std::size_t>(slot - 1)];
}

// Registering a handler twice keeps one registration, as on the real port.
void InMemoryPort::RegisterProcTriggerHandler(TProcTriggerHandler handler, const char*) {
    // Runs before the duplicate check, so the check sees whatever the hook did to `handlers`.
    if (beforeRegistration) beforeRegistration();
    if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end()) handlers.push_back(handler);
}

void InMemoryPort::DeregisterProcTriggerHandler(TProcTriggerHandler handler) {
    std::erase(handlers, handler);
}

void InMemoryPort::FailIfFailing() const {
    if (failing) throw codes::EAPDException(codes::ecNotOpen);
}

void InMemoryPort::Write(const void* bytes, std::size_t count) {
    // A refused write leaves no trace: the tap, `sent` and `writeSizes` are untouched.
    if (!open_ || failWrites || failing) throw codes::EAPDException(codes::ecNotOpen);
    const std::string written(static_cast<const char*>(bytes), count);
    TapSent(bytes, count);
    sent += written;
    writeSizes.push_back(count);
    // Called last, so the callback finds this write already in `sent`, and an answer it queues
    // with Receive reaches the tap after the bytes it answers.
    if (onSend) onSend(written);
}

std::uint16_t InMemoryPort::TakeSlot() {
    if (triggerSlots == 0) throw codes::ENoMoreTriggers(codes::ecNoMoreTriggers);
    --triggerSlots;
    return nextHandle_++;
}

void InMemoryPort::Unregister() {
    // The exchange lets Vanish and then the destructor call this; a second removal could hit a
    // port that has since been given the same handle.
    if (std::exchange(registered_, false)) UnregisterDispatcher(handle_);
}

}  // namespace comms
