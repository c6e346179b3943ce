#pragma once

// SerialChannel: the data path of one port (device, buffers, triggers).
//
// The data path of one port: its device, its input and output buffers, its triggers, and the
// events they produce. The port (TApdComPort) owns one channel for its whole life and attaches
// a device to it while it is open; the port's dispatcher thread moves the bytes and collects
// the events (AwaitActivity, NextEvent).
//
// Thread rules
//  - One lock guards every field. Every function takes it itself and never calls out (no
//    handler, no callback) while holding it, so any function is safe from any thread,
//    including from a trigger handler on the dispatcher thread.
//  - Attach, BeginClose and Detach belong to the port's owning thread: Attach and Detach run
//    only while no dispatcher runs, BeginClose just before the dispatcher is stopped.
//    AwaitActivity, NextEvent and Gone belong to the dispatcher thread.
//  - Usable() is a lock-free read.
//  - A change that may shorten the dispatcher's wait wakes it, except when made on the
//    dispatcher thread itself (from a handler): it takes its next wait's measure afterwards.
//
// Error rules
//  - Write raises EAPDException(ecNotOpen) when no device is attached or the device has gone,
//    and EAPDException(ecDeviceWrite) when the output buffer stays too full for the bytes for
//    kRoomWaitTicks ticks (a peer that never takes data must not freeze the caller).
//  - GetChar with nothing received raises EAPDException: ecNotOpen when closed, else
//    ecDeviceRead.
//  - Trigger functions raise as TriggerTable does.
//  - A device that vanishes is never an exception of the dispatcher: the channel turns
//    unusable (Gone), keeps the bytes already received for reading, and drops unsent output.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "comms/PortInterface.h"
#include "comms/RingBuffer.h"
#include "comms/TriggerTable.h"
#include "platform/Clock.h"
#include "platform/SerialDevice.h"

namespace comms {

inline constexpr std::size_t kPortBufferSize = 8192;
// While output waits for the driver to take it, or a modem-status trigger is armed, the
// dispatcher looks at least this often: neither always announces itself.
inline constexpr int kWakeIntervalMs = 50;
// With nothing to look at, the dispatcher sleeps until activity, a wake-up or the next timer,
// and at most this long. Every wake costs a context switch: during a slow transfer these
// wakes used to be most of its CPU time.
inline constexpr int kIdleWakeMs = 1000;
// While an output-level trigger is armed and output is pending, the queue is looked at this
// often once the line may have sent enough of it: the driver does not announce that its own
// queue has emptied.
inline constexpr int kOutputWatchMs = 1;
// How long Write waits for room before it gives up.
inline constexpr std::uint32_t kRoomWaitTicks = 91;

struct PortEvent {
    std::uint32_t msg;
    std::uint32_t wParam;
};

class SerialChannel {
public:
    SerialChannel(const platform::Clock& clock, std::uint32_t msPerTick);

    // --- owning thread, no dispatcher running ---------------------------------------------
    // `settings` are those the device was opened with.
    void Attach(std::unique_ptr<platform::SerialDevice> device, const platform::SerialSettings& settings);
    // Refuses further output and ends every wait for output room (as ecNotOpen), so that a
    // handler busy writing cannot hold up the close that follows.
    void BeginClose();
    // Closes the device (unsent bytes are dropped), empties both buffers, disarms triggers.
    void Detach();
    // Applies line settings to the attached device; 0 or an error number.
    int Configure(const platform::SerialSettings& settings);

    // Attached and not gone.
    bool Usable() const { return usable_.load(); }

    // --- data, any thread ---------------------------------------------------------------------
    void Write(const std::uint8_t* bytes, std::size_t count);
    bool CharReady();
    std::uint8_t GetChar();
    std::size_t InUsed();
    std::size_t InFree();
    std::size_t OutUsed();
    std::size_t OutFree();
    void FlushIn();
    void FlushOut();
    // Modem status bits; carrier counts as on for a device without modem lines and as off
    // for a closed or vanished one.
    std::uint8_t ModemStatus();
    void SetAvailThreshold(std::size_t length);

    // --- triggers, any thread ---------------------------------------------------------------------
    std::uint16_t AddTimer();
    std::uint16_t AddStatus(TStatusTriggerType type);
    void RemoveTrigger(std::uint16_t handle);
    void SetTimer(std::uint16_t handle, std::uint32_t ticks, bool on);
    std::uint32_t TicksRemaining(std::uint16_t handle);
    void SetStatus(std::uint16_t handle, std::uint32_t level, bool on);

    // --- dispatcher thread ---------------------------------------------------------------------
    // Waits for device activity, a wake-up or the next deadline (at most kWakeIntervalMs while
    // something must be looked at, else kIdleWakeMs), then moves bytes between the device and
    // the buffers.
    void AwaitActivity();
    // The next due event: status triggers first, then data available, then timers. Each
    // armed trigger is disarmed as its event is taken. After the device has gone only the
    // data event for bytes still unannounced is produced.
    std::optional<PortEvent> NextEvent();
    bool Gone();
    // Ends the dispatcher's current or next wait at once (any thread).
    void Wake();

    // --- line tap ------------------------------------------------------------------------------
    // While on, every received byte is also kept for the tap until the dispatcher takes it.
    void SetTapping(bool on);
    // The bytes received since the last call (dispatcher thread).
    std::string TakeTapped();

private:
    int WaitBudgetMsLocked();
    std::uint64_t OutputWatchMsLocked(std::size_t bytesToGo) const;
    void ReadAvailableLocked();
    void PushOutputLocked();
    void WaitForRoomLocked(std::unique_lock<std::mutex>& lock, std::size_t count);
    void MarkGoneLocked();
    void RequireUsableLocked() const;
    void WakeLocked();
    std::size_t OutUsedLocked();
    std::size_t OutFreeLocked();
    LineLevels OutputLevelsLocked();
    static std::size_t FreeFor(std::size_t outUsed);
    std::uint8_t ModemStatusLocked();

    const platform::Clock& clock_;
    const std::uint32_t msPerTick_;

    std::mutex mutex_;
    std::condition_variable outputMoved_;
    std::unique_ptr<platform::SerialDevice> device_;
    std::atomic<bool> usable_{false};
    bool gone_ = false;
    bool closing_ = false;
    RingBuffer<kPortBufferSize> in_;
    RingBuffer<kPortBufferSize> out_;
    std::size_t unannounced_ = 0;  // received bytes no data event has announced yet
    // The driver reported nothing unsent and we have written nothing since: its queue grows
    // only by our writes, so it is still empty.
    bool driverQueueEmpty_ = false;
    std::size_t availThreshold_ = 1;
    std::uint32_t charTimeUs_ = 0;  // one character on the line at the current settings; 0: unknown
    TriggerTable triggers_;
    bool tapping_ = false;
    std::string tapped_;                // received bytes the tap has not seen yet
    std::thread::id dispatcherThread_;  // the thread that last waited in AwaitActivity
};

}  // namespace comms
