#include "comms/SerialChannel.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "codes/Exceptions.h"

namespace comms {

using codes::EAPDException;

namespace {

std::uint32_t CharTimeUs(const platform::SerialSettings& settings) {
    if (settings.baud <= 0) return 0;
    const int parityBits = settings.parity == platform::SerialParity::None ? 0 : 1;
    const int bits = 1 + settings.dataBits + parityBits + settings.stopBits;
    return static_cast<std::uint32_t>(bits * 1'000'000LL / settings.baud);
}

}  // namespace

SerialChannel::SerialChannel(const platform::Clock& clock, std::uint32_t msPerTick)
    : clock_(clock), msPerTick_(msPerTick == 0 ? 1 : msPerTick), triggers_(msPerTick_) {}

void SerialChannel::Attach(std::unique_ptr<platform::SerialDevice> device, const platform::SerialSettings& settings) {
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
    charTimeUs_ = CharTimeUs(settings);
    gone_ = false;
    in_.Clear();
    out_.Clear();
    unannounced_ = 0;
    driverQueueEmpty_ = false;  // a previous user's output may still be leaving
    usable_ = device_ != nullptr;
}

void SerialChannel::BeginClose() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    usable_ = false;
    outputMoved_.notify_all();
}

void SerialChannel::Detach() {
    std::unique_ptr<platform::SerialDevice> closing;
    {
        std::lock_guard lock(mutex_);
        closing = std::move(device_);
        usable_ = false;
        gone_ = false;
        closing_ = false;
        in_.Clear();
        out_.Clear();
        unannounced_ = 0;
        driverQueueEmpty_ = false;
        triggers_.DisarmAll();
        dispatcherThread_ = {};
    }
    // `closing` is destroyed here, outside the lock.
}

int SerialChannel::Configure(const platform::SerialSettings& settings) {
    std::lock_guard lock(mutex_);
    if (!device_ || gone_) return 0;
    const int error = device_->Configure(settings);
    if (error == 0) charTimeUs_ = CharTimeUs(settings);
    return error;
}

void SerialChannel::Write(const std::uint8_t* bytes, std::size_t count) {
    std::unique_lock lock(mutex_);
    RequireUsableLocked();
    while (count > 0) {
        // Each piece is queued whole or not at all.
        const std::size_t piece = std::min(count, kPortBufferSize);
        WaitForRoomLocked(lock, piece);
        out_.Push(bytes, piece);
        bytes += piece;
        count -= piece;
        PushOutputLocked();
        RequireUsableLocked();
    }
    // What the driver did not take yet, the dispatcher sends as it becomes writable.
    if (!out_.Empty()) WakeLocked();
}

bool SerialChannel::CharReady() {
    std::lock_guard lock(mutex_);
    return !in_.Empty();
}

std::uint8_t SerialChannel::GetChar() {
    std::lock_guard lock(mutex_);
    if (in_.Empty()) throw codes::EAPDException(device_ && !gone_ ? codes::ecDeviceRead : codes::ecNotOpen);
    // A full buffer stopped the dispatcher reading; room again means it may go on.
    if (in_.Free() == 0) WakeLocked();
    return in_.PopFront();
}

std::size_t SerialChannel::InUsed() {
    std::lock_guard lock(mutex_);
    return in_.Used();
}

std::size_t SerialChannel::InFree() {
    std::lock_guard lock(mutex_);
    return in_.Free();
}

std::size_t SerialChannel::OutUsed() {
    std::lock_guard lock(mutex_);
    return OutUsedLocked();
}

std::size_t SerialChannel::OutFree() {
    std::lock_guard lock(mutex_);
    return OutFreeLocked();
}

void SerialChannel::FlushIn() {
    std::lock_guard lock(mutex_);
    if (in_.Free() == 0) WakeLocked();
    in_.Clear();
    unannounced_ = 0;
    if (device_ && !gone_) device_->DiscardInput();
}

void SerialChannel::FlushOut() {
    std::lock_guard lock(mutex_);
    out_.Clear();
    if (device_ && !gone_) device_->DiscardOutput();
    driverQueueEmpty_ = true;
    outputMoved_.notify_all();
}

std::uint8_t SerialChannel::ModemStatus() {
    std::lock_guard lock(mutex_);
    return ModemStatusLocked();
}

void SerialChannel::SetAvailThreshold(std::size_t length) {
    std::lock_guard lock(mutex_);
    availThreshold_ = std::max<std::size_t>(length, 1);
    WakeLocked();
}

std::uint16_t SerialChannel::AddTimer() {
    std::lock_guard lock(mutex_);
    return triggers_.AddTimer();
}

std::uint16_t SerialChannel::AddStatus(TStatusTriggerType type) {
    std::lock_guard lock(mutex_);
    return triggers_.AddStatus(type);
}

void SerialChannel::RemoveTrigger(std::uint16_t handle) {
    std::lock_guard lock(mutex_);
    triggers_.Remove(handle);
}

void SerialChannel::SetTimer(std::uint16_t handle, std::uint32_t ticks, bool on) {
    std::lock_guard lock(mutex_);
    triggers_.SetTimer(handle, ticks, on, clock_.NowMs());
    WakeLocked();  // the new deadline may come before the dispatcher's current wait ends
}

std::uint32_t SerialChannel::TicksRemaining(std::uint16_t handle) {
    std::lock_guard lock(mutex_);
    return triggers_.TicksRemaining(handle, clock_.NowMs());
}

void SerialChannel::SetStatus(std::uint16_t handle, std::uint32_t level, bool on) {
    std::lock_guard lock(mutex_);
    // Reading the modem lines is a driver call: only a modem trigger needs them.
    triggers_.SetStatus(handle, level, on, triggers_.WatchesModem(handle) ? ModemStatusLocked() : 0);
    WakeLocked();  // the condition may hold already, or need the fine output watch
}

void SerialChannel::AwaitActivity() {
    platform::SerialDevice* device = nullptr;
    bool forRead = false;
    bool forWrite = false;
    int budgetMs = 0;
    {
        std::lock_guard lock(mutex_);
        if (!device_ || gone_) return;
        dispatcherThread_ = std::this_thread::get_id();
        device = device_.get();
        forRead = in_.Free() > 0;  // a full buffer leaves the bytes to the driver's flow control
        forWrite = !out_.Empty();
        budgetMs = WaitBudgetMsLocked();
    }
    // The device stays attached while the dispatcher runs, so it is waited on without the lock.
    const platform::WaitResult activity = device->Wait(forRead, forWrite, budgetMs);
    std::lock_guard lock(mutex_);
    if (gone_) return;
    // On a hang-up the bytes that arrived before it are still read.
    if (activity.readable || activity.hangup) ReadAvailableLocked();
    // Output is offered on every wake, not only when the device reports room: a pseudo-
    // terminal can accept a large write while it reports no room.
    PushOutputLocked();
    if (activity.hangup) MarkGoneLocked();
}

std::optional<PortEvent> SerialChannel::NextEvent() {
    std::lock_guard lock(mutex_);
    if (!device_) return std::nullopt;
    if (!gone_) {
        LineLevels levels = triggers_.OutputLevelArmed() ? OutputLevelsLocked() : LineLevels{};
        if (triggers_.ModemArmed()) levels.modemStatus = ModemStatusLocked();
        if (const auto handle = triggers_.TakeDueStatus(levels)) return PortEvent{apwTriggerStatus, *handle};
    }
    unannounced_ = std::min(unannounced_, in_.Used());
    if (unannounced_ > 0 && unannounced_ >= availThreshold_) {
        unannounced_ = 0;
        return PortEvent{apwTriggerAvail, static_cast<std::uint32_t>(in_.Used())};
    }
    if (!gone_) {
        if (const auto handle = triggers_.TakeExpiredTimer(clock_.NowMs())) return PortEvent{apwTriggerTimer, *handle};
    }
    return std::nullopt;
}

bool SerialChannel::Gone() {
    std::lock_guard lock(mutex_);
    return gone_;
}

void SerialChannel::Wake() {
    std::lock_guard lock(mutex_);
    WakeLocked();
}

int SerialChannel::WaitBudgetMsLocked() {
    const bool mustLook = !out_.Empty() || triggers_.ModemArmed();
    std::uint64_t budget = mustLook ? kWakeIntervalMs : kIdleWakeMs;
    if (const auto deadline = triggers_.NextTimerDeadline()) {
        const std::uint64_t now = clock_.NowMs();
        budget = std::min(budget, *deadline > now ? *deadline - now : 0);
    }
    if (triggers_.OutputLevelArmed()) {
        if (const auto bytesToGo = triggers_.BytesToOutputLevel(OutputLevelsLocked())) {
            budget = std::min(budget, OutputWatchMsLocked(*bytesToGo));
        }
    }
    return static_cast<int>(budget);
}

std::uint64_t SerialChannel::OutputWatchMsLocked(std::size_t bytesToGo) const {
    // The line cannot send the bytes faster than its rate, so looking sooner would only cost
    // wake-ups (a 1 KB block at 19200 bit/s would take some 500 of them). Half that time,
    // because the driver's count leaves out what an adapter holds in its own FIFO.
    const std::uint64_t earliestMs = std::uint64_t{bytesToGo} * charTimeUs_ / 2000;
    return std::max<std::uint64_t>(earliestMs, kOutputWatchMs);
}

void SerialChannel::SetTapping(bool on) {
    std::lock_guard lock(mutex_);
    tapping_ = on;
    if (!on) tapped_.clear();
}

std::string SerialChannel::TakeTapped() {
    std::lock_guard lock(mutex_);
    return std::exchange(tapped_, {});
}

void SerialChannel::ReadAvailableLocked() {
    for (;;) {
        const auto space = in_.BackSpace();
        if (space.empty()) return;
        const platform::IoResult result = device_->Read(space.data(), space.size());
        if (tapping_) tapped_.append(reinterpret_cast<const char*>(space.data()), result.count);
        in_.Commit(result.count);
        unannounced_ += result.count;
        if (result.gone) {
            MarkGoneLocked();
            return;
        }
        if (result.count < space.size()) return;
    }
}

void SerialChannel::PushOutputLocked() {
    for (;;) {
        const auto piece = out_.FrontPiece();
        if (piece.empty()) break;
        const platform::IoResult result = device_->Write(piece.data(), piece.size());
        out_.Drop(result.count);
        if (result.count > 0) driverQueueEmpty_ = false;
        if (result.gone) {
            MarkGoneLocked();
            break;
        }
        if (result.count < piece.size()) break;
    }
    outputMoved_.notify_all();
}

void SerialChannel::WaitForRoomLocked(std::unique_lock<std::mutex>& lock, std::size_t count) {
    const platform::Deadline deadline(clock_, std::uint64_t{kRoomWaitTicks} * msPerTick_);
    for (;;) {
        PushOutputLocked();
        RequireUsableLocked();
        if (OutFreeLocked() >= count) return;
        if (deadline.Expired()) throw codes::EAPDException(codes::ecDeviceWrite);
        // The driver's own queue drains without notice, so look again shortly.
        outputMoved_.wait_for(lock, std::chrono::milliseconds(kOutputWatchMs));
    }
}

void SerialChannel::MarkGoneLocked() {
    gone_ = true;
    usable_ = false;
    out_.Clear();  // nothing will ever send it
    outputMoved_.notify_all();
}

void SerialChannel::RequireUsableLocked() const {
    if (!device_ || gone_ || closing_) throw codes::EAPDException(codes::ecNotOpen);
}

void SerialChannel::WakeLocked() {
    // The dispatcher looks at the buffers and triggers again before each wait, so what a
    // handler changes on its own thread needs no wake-up (it would cost two system calls and
    // a pass through the loop for each change).
    if (device_ && std::this_thread::get_id() != dispatcherThread_) device_->Wake();
}

std::size_t SerialChannel::OutUsedLocked() {
    // Seen empty with nothing written since, it still is: no need to ask the driver.
    if (!device_ || gone_ || driverQueueEmpty_) return out_.Used();
    const std::size_t queued = device_->OutputQueued();
    driverQueueEmpty_ = queued == 0;
    return out_.Used() + queued;
}

LineLevels SerialChannel::OutputLevelsLocked() {
    LineLevels levels;
    levels.outUsed = OutUsedLocked();
    levels.outFree = FreeFor(levels.outUsed);
    return levels;
}

std::size_t SerialChannel::OutFreeLocked() {
    return FreeFor(OutUsedLocked());
}

std::size_t SerialChannel::FreeFor(std::size_t outUsed) {
    return outUsed >= kPortBufferSize ? 0 : kPortBufferSize - outUsed;
}

std::uint8_t SerialChannel::ModemStatusLocked() {
    if (!device_ || gone_) return 0;
    return device_->ModemStatus().value_or(platform::kModemDCD);
}

}  // namespace comms
