#pragma once

// OpenFailureKind, OpenFailureFacts, ClassifyOpenFailure, GatherOpenFailureFacts: the facts
// behind a port that would not open.
//
// The facts only: what the device is, who holds it, which ports exist. What a person reads
// about them is worded by the session for its front end.

#include <optional>
#include <string>
#include <vector>

#include "platform/PortHolders.h"
#include "platform/SerialDeviceClassLinux.h"

namespace platform {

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
    std::string devicePath;                  // the device the port names; empty when it names none
    std::string linkPath;                    // the port link that names it; empty when no link does
    std::string group;                       // the device's group; empty when unknown
    std::vector<PortHolder> holders;         // other processes that have the device open
    bool heldHere = false;                   // this program has it open (another session of its own)
    std::optional<PortHolder> modemManager;  // the modem service, when it runs
    std::vector<std::string> presentPorts;   // the COM names that name a device
};

// What a failed open of COM<comNumber> comes from: the device it names (the device path it was
// given as, `givenPath`, when it was), its group, who holds it, which ports exist. `error` is the
// open's errno, 0 when the name resolved to nothing.
OpenFailureFacts GatherOpenFailureFacts(int comNumber, const std::string& portsDir, int error,
                                        const std::string& givenPath = {},
                                        const KernelDeviceLister& listKernelDevices = ListKernelSerialDevices);

}  // namespace platform
