#pragma once

// Telephony: the telephony service the modem discovery asks.
//
// The telephony service through which data modems are found, and the event objects it
// notifies with. The contract: one initialisation per application, which hands back a
// notification event and the number of line devices; per line a version negotiation within the
// versions below, the line's capabilities, open, the text identifiers of the line's device
// classes, and close; and a message queue whose arrivals the notification event announces.
//
// Handles are plain numbers; 0 is never a valid handle. Failures are reported by false or an
// empty result; nothing throws.
//
// Threads: WaitForEvent and GetMessage may run on a monitor thread while the other calls run on
// the thread that initialised the service, including PulseEvent, CloseEvent and Shutdown on the
// very handles that are being waited on or read. Implementations must allow that. A wait on an
// event that is closed meanwhile ends by its time-out or a pulse; a wait on a closed handle or a
// read from a shut-down instance fails at once.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The versions of the service this program speaks: 2.1 at most, 1.4 at least.
inline constexpr std::uint32_t kTelephonyHighestVersion = 0x00020001;
inline constexpr std::uint32_t kTelephonyLowestVersion = 0x00010004;

// Capability bits the discovery relies on.
inline constexpr std::uint32_t kMediaModeDataModem = 0x10;
inline constexpr std::uint32_t kLineFeatureMakeCall = 0x08;

enum class EventWaitResult { Signalled, TimedOut, Failed };

class Telephony {
public:
    using LineApp = std::uint64_t;
    using Line = std::uint64_t;
    using Event = std::uint64_t;

    struct Instance {
        LineApp lineApp = 0;
        Event notificationEvent = 0;  // owned by the service: closed by Shutdown, never by the caller
        std::uint32_t lineCount = 0;
    };

    struct DevCaps {
        std::uint32_t mediaModes = 0;
        std::uint32_t lineFeatures = 0;
    };

    virtual ~Telephony() = default;

    // Registers `appName` with the service, asking for notification through an event.
    // `apiVersion` carries the highest version the caller speaks in and the service's out.
    virtual std::optional<Instance> Initialize(const std::string& appName, std::uint32_t& apiVersion) = 0;
    // Ends the instance: its lines close, its notification event is closed.
    virtual void Shutdown(LineApp lineApp) = 0;

    virtual std::optional<std::uint32_t> NegotiateApiVersion(LineApp lineApp, std::uint32_t deviceId,
                                                             std::uint32_t lowest, std::uint32_t highest) = 0;
    virtual std::optional<DevCaps> GetDevCaps(LineApp lineApp, std::uint32_t deviceId, std::uint32_t apiVersion) = 0;
    // Opens the line without call privileges for `mediaMode`.
    virtual std::optional<Line> OpenLine(LineApp lineApp, std::uint32_t deviceId, std::uint32_t apiVersion,
                                         std::uint32_t mediaMode) = 0;
    // The text the line gives for a device class ("comm", "comm/datamodem/portname").
    virtual std::optional<std::string> GetId(Line line, const std::string& deviceClass) = 0;
    virtual void CloseLine(Line line) = 0;

    // Takes the next message of the instance, waiting at most `timeout`; false when none came.
    // The message itself is of no interest to this program.
    virtual bool GetMessage(LineApp lineApp, std::chrono::milliseconds timeout) = 0;

    // A named auto-reset event, not signalled; 0 when it cannot be created.
    virtual Event CreateEvent(const std::string& name) = 0;
    // Releases a thread waiting on the event, if there is one, and leaves the event not signalled.
    virtual void PulseEvent(Event event) = 0;
    virtual EventWaitResult WaitForEvent(Event event, std::chrono::milliseconds timeout) = 0;
    virtual void CloseEvent(Event event) = 0;
};

// The system's telephony service. Linux has none in this version: its initialisation fails.
std::unique_ptr<Telephony> MakeSystemTelephony();

}  // namespace platform
