/*
 * Turns the facts about a failed open into advice for the user. OpenFailureHint picks a helper by
 * kind, and the helper builds its sentences from the facts that are filled, with vaguer wording
 * where one is empty. Nothing here queries the system: even ClassifyOpenFailure is told whether
 * the device exists.
 */
#include "platform/OpenFailureHint.h"

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

std::string Quoted(const std::string& text) {
    return '"' + text + '"';
}

// Holders 97 "screen" and 412 "minicom" become "screen (process 97), minicom (process 412)"; an
// empty list gives an empty text.
std::string JoinHolders(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const PortHolder& holder : holders) {
        if (!text.empty()) text += ", ";
        text += holder.program + " (process " + std::to_string(holder.pid) + ")";
    }
    return text;
}

std::string PermissionHint(const OpenFailureFacts& facts) {
    // Joining the root group would hand out far more than one serial port.
    if (facts.group.empty() || facts.group == "root") {
        return "You may not use " + facts.devicePath + ": ask the administrator for access to it.";
    }
    // $USER stays as written, for the user's shell to fill in when the command is run.
    return "You may not use " + facts.devicePath + ". It belongs to the group " + Quoted(facts.group) +
           ": add yourself to it with " + Quoted("sudo usermod -aG " + facts.group + " $USER") +
           ", then log out and in again.";
}

std::string ModemManagerRemedy() {
    return "ModemManager probes serial ports for modems: stop it with " + Quoted("sudo systemctl stop ModemManager") +
           ", or keep it off this adapter with a udev rule that sets ID_MM_DEVICE_IGNORE.";
}

// Goes from the surest finding to the vaguest. A process seen holding the device comes before
// facts.modemManager, which tells only that the service is running, not that it has this device
// open.
std::string BusyHint(const OpenFailureFacts& facts) {
    const auto modemManager = std::find_if(facts.holders.begin(), facts.holders.end(), [](const PortHolder& holder) {
        return holder.program == kModemManagerProgram;
    });
    if (modemManager != facts.holders.end()) {
        // Only the service is named here, even when other holders were found too.
        return facts.devicePath + " is in use by " + JoinHolders({*modemManager}) + ". " + ModemManagerRemedy();
    }
    if (!facts.holders.empty()) {
        return facts.devicePath + " is in use by " + JoinHolders(facts.holders) +
               ": close that program, then open the port again.";
    }
    if (facts.heldHere) return facts.devicePath + " is already open in another session window.";
    // Another user's processes are hidden from us; ModemManager, running as root, is the usual one.
    if (facts.modemManager) {
        return facts.devicePath + " is in use, probably by " + JoinHolders({*facts.modemManager}) + ". " +
               ModemManagerRemedy();
    }
    return facts.devicePath + " is in use by another program; " + Quoted("sudo fuser -v " + facts.devicePath) +
           " names it.";
}

std::string NoDeviceHint(const OpenFailureFacts& facts) {
    std::string text = facts.comName + " names no serial device on this computer. ";
    if (facts.presentPorts.empty()) return text + "No serial ports are present.";
    text += "Ports present: ";
    for (std::size_t i = 0; i < facts.presentPorts.size(); ++i) {
        // The separator goes before every name but the first: COM1 and COM5 give "COM1, COM5".
        text += (i == 0 ? "" : ", ") + facts.presentPorts[i];
    }
    return text + ".";
}

}  // namespace

OpenFailureKind ClassifyOpenFailure(int error, bool resolved, bool viaLink, bool deviceExists) {
    // Tested before the error, which is 0 for a name that resolved to nothing and would otherwise
    // end as Other.
    if (!resolved) return OpenFailureKind::NoDevice;
    switch (error) {
        case EACCES:
        case EPERM:
            return OpenFailureKind::Permission;
        case EBUSY:
            return OpenFailureKind::Busy;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EIO:  // a serial device node without hardware behind it
            if (viaLink && !deviceExists) return OpenFailureKind::MissingLinkTarget;
            // A link whose device does exist gets no remedy, since neither a missing target nor a
            // missing device would be true.
            return viaLink ? OpenFailureKind::Other : OpenFailureKind::NoDevice;
        default:
            return OpenFailureKind::Other;
    }
}

std::string OpenFailureHint(const OpenFailureFacts& facts) {
    switch (facts.kind) {
        case OpenFailureKind::Permission:
            return PermissionHint(facts);
        case OpenFailureKind::Busy:
            return BusyHint(facts);
        case OpenFailureKind::MissingLinkTarget:
            return "The port link " + facts.linkPath + " points to " + facts.devicePath +
                   ", which does not exist: the device is not plugged in.";
        case OpenFailureKind::NoDevice:
            return NoDeviceHint(facts);
        case OpenFailureKind::Other:
            break;
    }
    // Other ends here; the empty text tells the caller that there is no hint to show.
    return {};
}

}  // namespace platform
