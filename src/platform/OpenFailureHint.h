#pragma once

// OpenFailureFacts, PortHolder, OpenFailureHint: what to do when a serial port will not open.
//
// The error line of a port that would not open keeps the port's own message; the hint built
// here is the second line that tells the user what to do about it, in plain words. Building the
// text is separate from finding the facts (platform/OpenFailureFacts.h), so that any front end
// can show it and every case can be checked without a real device.

#include <optional>
#include <string>
#include <vector>

namespace platform {

// A process that has a device open, as /proc shows it.
struct PortHolder {
    int pid = 0;
    std::string program;  // the process's command name, for example "minicom"
    bool operator==(const PortHolder&) const = default;
};

// The name of the desktop service that probes serial ports for modems.
inline constexpr const char* kModemManagerProgram = "ModemManager";

enum class OpenFailureKind {
    Other,              // no remedy to offer
    Permission,         // the user may not use the device
    Busy,               // another program holds it
    MissingLinkTarget,  // a port link leads to a device that is not there
    NoDevice,           // the COM number names no device
};

// Which remedy fits an open error (errno, 0 when the COM number could not be resolved at all).
OpenFailureKind ClassifyOpenFailure(int error, bool resolved, bool viaLink, bool deviceExists);

struct OpenFailureFacts {
    OpenFailureKind kind = OpenFailureKind::Other;
    std::string comName;                     // "COM5"
    std::string devicePath;                  // the device the COM number names; empty when it names none
    std::string linkPath;                    // the port link that names it; empty when no link does
    std::string group;                       // the device's group; empty when unknown
    std::vector<PortHolder> holders;         // other processes that have the device open
    bool heldHere = false;                   // this program has it open (in another window)
    std::optional<PortHolder> modemManager;  // the modem service, when it runs
    std::vector<std::string> presentPorts;   // the COM names that name a device
};

// The hint for the user, one or two sentences; empty for OpenFailureKind::Other.
std::string OpenFailureHint(const OpenFailureFacts& facts);

}  // namespace platform
