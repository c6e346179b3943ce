#pragma once

// TriggerTable: the port's timer and status triggers.
//
// The port's timer and status triggers: handles, arming, and which of them are due.
//
// Thread rules: not locked; the port guards its table with its own lock. Times are
// milliseconds of the port's monotonic clock, lengths are ticks of the port's tick length.
//
// Error rules: Add* raise codes::ENoMoreTriggers when every slot of the kind is taken;
// SetTimer, SetStatus and TicksRemaining raise codes::ETrigger for a handle that is not a
// trigger of the right kind. Remove ignores unknown handles, so that stopping a transfer twice,
// or after the port went away, does no harm.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "comms/PortInterface.h"

namespace comms {

inline constexpr std::size_t kMaxTimerTriggers = 16;
inline constexpr std::size_t kMaxStatusTriggers = 16;

// The measurements status triggers are compared with, sampled by the port.
struct LineLevels {
    std::size_t outUsed = 0;
    std::size_t outFree = 0;
    std::uint8_t modemStatus = 0;
};

class TriggerTable {
public:
    explicit TriggerTable(std::uint32_t msPerTick) : msPerTick_(msPerTick == 0 ? 1 : msPerTick) {}

    std::uint16_t AddTimer();
    std::uint16_t AddStatus(TStatusTriggerType type);
    void Remove(std::uint16_t handle);

    void SetTimer(std::uint16_t handle, std::uint32_t ticks, bool on, std::uint64_t nowMs);
    std::uint32_t TicksRemaining(std::uint16_t handle, std::uint64_t nowMs) const;
    // `modemStatus` is the current modem status, the reference a modem trigger watches for
    // changes from.
    void SetStatus(std::uint16_t handle, std::uint32_t level, bool on, std::uint8_t modemStatus);
    void DisarmAll();

    // Which measurements the armed status triggers need.
    bool OutputLevelArmed() const;
    bool ModemArmed() const;
    // Whether `handle` is a modem-status trigger (false for any other handle): only those need
    // the modem status that SetStatus takes.
    bool WatchesModem(std::uint16_t handle) const;
    // The fewest bytes that must still leave the output for an armed output-level trigger to
    // fire (0 when one holds already); nothing when none is armed.
    std::optional<std::size_t> BytesToOutputLevel(const LineLevels& levels) const;
    std::optional<std::uint64_t> NextTimerDeadline() const;

    // The first armed status trigger (in order of creation) whose condition holds, disarmed.
    std::optional<std::uint16_t> TakeDueStatus(const LineLevels& levels);
    // The armed timer that ran out first, disarmed.
    std::optional<std::uint16_t> TakeExpiredTimer(std::uint64_t nowMs);

private:
    struct Timer {
        std::uint16_t handle;
        std::uint32_t lengthTicks = 0;
        std::uint64_t deadlineMs = 0;
        bool armed = false;
    };
    struct Status {
        std::uint16_t handle;
        TStatusTriggerType type;
        std::uint32_t level = 0;
        std::uint8_t modemReference = 0;
        bool armed = false;
    };

    std::uint16_t NewHandle();
    bool HandleInUse(std::uint16_t handle) const;
    Timer& FindTimer(std::uint16_t handle);
    const Timer& FindTimer(std::uint16_t handle) const;
    Status& FindStatus(std::uint16_t handle);
    static bool ConditionHolds(const Status& trigger, const LineLevels& levels);
    static bool WatchesOutput(const Status& trigger);
    // For an output-level trigger: bytes that must leave before its condition holds.
    static std::size_t BytesToGo(const Status& trigger, const LineLevels& levels);

    std::uint32_t msPerTick_;
    std::vector<Timer> timers_;
    std::vector<Status> statuses_;
    std::uint16_t nextHandle_ = 1;
};

}  // namespace comms
