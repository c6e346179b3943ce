/*
 * Explains to a person why a port did not open and what to do about it. DescribeOpenFailure first
 * resolves the port: a network name is explained from the error number alone, while for a local
 * device the facts are gathered and OpenFailureHint picks the text by their kind. The remaining
 * entry points word related notices, on raw TCP ports, group access and ModemManager. The
 * functions keep no state, and the commands they mention are only quoted, not run.
 */
#include "session/PortAdvice.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/ComNames.h"
#include "platform/NetworkSerialDevice.h"
#include "platform/SystemErrorText.h"

namespace session {

using platform::OpenFailureFacts;
using platform::OpenFailureKind;

namespace {

std::string Quoted(const std::string& text) {
    return '"' + text + '"';
}

std::string JoinHolders(const std::vector<platform::PortHolder>& holders) {
    std::string text;
    for (const platform::PortHolder& holder : holders) {
        if (!text.empty()) text += ", ";
        text += holder.program + " (process " + std::to_string(holder.pid) + ")";
    }
    return text;
}

// The text as a sentence of its own.
std::string Capitalised(std::string text) {
    // The cast to unsigned char matters: toupper is undefined for negative values, which a char
    // above 0x7F can be.
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// Joining the root group would hand out far more than one serial port.
bool AdministratorDecides(const std::string& group) {
    // With an empty group there is no name to put into the usermod command, so that case is
    // handled like root.
    return group.empty() || group == "root";
}

std::string PermissionHint(const OpenFailureFacts& facts) {
    const std::string remedy = AccessRemedy(facts.group);
    // AccessRemedy returns a fragment without capital or full stop, so it can follow a colon here
    // and stand as its own sentence below.
    if (AdministratorDecides(facts.group)) return "You may not use " + facts.devicePath + ": " + remedy + ".";
    return "You may not use " + facts.devicePath + ". " + Capitalised(remedy) + ".";
}

std::string ModemManagerRemedy() {
    return "ModemManager probes serial ports for modems: stop it with " + Quoted("sudo systemctl stop ModemManager") +
           ", or keep it off this adapter with a udev rule that sets ID_MM_DEVICE_IGNORE.";
}

// The causes are tried from the surest to the vaguest: holders found by name, this program itself,
// a guess at ModemManager, and last a command that finds the holder.
std::string BusyHint(const OpenFailureFacts& facts, THintFront front) {
    const auto modemManager = std::find_if(
        facts.holders.begin(), facts.holders.end(),
        [](const platform::PortHolder& holder) { return holder.program == platform::kModemManagerProgram; });
    // ModemManager is looked for before the general case because it is a service: "close that
    // program" would not help. If it is among several holders, only it is named.
    if (modemManager != facts.holders.end()) {
        return facts.devicePath + " is in use by " + JoinHolders({*modemManager}) + ". " + ModemManagerRemedy();
    }
    if (!facts.holders.empty()) {
        return facts.devicePath + " is in use by " + JoinHolders(facts.holders) +
               ": close that program, then open the port again.";
    }
    if (facts.heldHere) {
        return facts.devicePath + (front == THintFront::Window ? " is already open in another session window."
                                                               : " is already open for another unit of this run.");
    }
    // Another user's processes are hidden from us; ModemManager, running as root, is the usual one.
    if (facts.modemManager) {
        return facts.devicePath + " is in use, probably by " + JoinHolders({*facts.modemManager}) + ". " +
               ModemManagerRemedy();
    }
    // The command needs sudo because fuser shows other users' processes only to root.
    return facts.devicePath + " is in use by another program; " + Quoted("sudo fuser -v " + facts.devicePath) +
           " names it.";
}

std::string NoDeviceHint(const OpenFailureFacts& facts) {
    std::string text = facts.comName + " names no serial device on this computer. ";
    if (facts.presentPorts.empty()) return text + "No serial ports are present.";
    text += "Ports present: ";
    for (std::size_t i = 0; i < facts.presentPorts.size(); ++i) {
        // The separator goes before each port but the first, so two ports read "A, B" and the
        // caller's full stop follows directly.
        text += (i == 0 ? "" : ", ") + facts.presentPorts[i];
    }
    return text + ".";
}

std::string Seconds(int ms) {
    // Whole seconds only, the rest is cut off: 2500 gives "2 s", and anything under 1000 gives "0
    // s".
    return std::to_string(ms / 1000) + " s";
}

// What stopped the connection, naming the server; the remedy where there is one.
std::string NetworkCause(const platform::NetworkPortName& name, int error) {
    const std::string server = platform::ServerAddress(name);
    const std::string port = std::to_string(name.port);
    switch (error) {
        case ENOENT:
            return "The host name " + Quoted(name.host) +
                   " is not known: check its spelling, or give the server's "
                   "address instead.";
        case ECONNREFUSED:
            return name.host + " refused the connection on port " + port +
                   ": no serial server listens there. Check the port number and that the server runs.";
        case EHOSTUNREACH:
        case ENETUNREACH:
            return name.host + " cannot be reached from this computer (" + platform::SystemErrorText(error) +
                   "): check the address and the network.";
        case ETIMEDOUT:
            return name.host + " did not answer on port " + port + " within " + Seconds(platform::kConnectTimeoutMs) +
                   ": check the address, the network and any firewall between.";
        // For a network port this stands for a server that accepted the connection and then
        // dropped it, not for a local device in use.
        case EBUSY:
            return "The serial server at " + server +
                   " closed the connection at once: its port is in use by another client. Close that client, then "
                   "open the port again.";
        case EPROTO:
            return name.scheme == platform::NetworkScheme::Rfc2217
                       ? server + " did not answer as an RFC 2217 server within " +
                             Seconds(platform::kNegotiationTimeoutMs) + ": if it is a raw TCP port, name it tcp://" +
                             server + "."
                       : server + " speaks telnet: name it rfc2217://" + server +
                             " (as a raw port it would corrupt the upload's 0xFF bytes).";
        default:
            return "The connection to " + server + " failed: " + platform::SystemErrorText(error) + ".";
    }
}

}  // namespace

std::string NetworkOpenFailureHint(const std::string& portName, int error) {
    const auto name = platform::ParseNetworkPortName(portName);
    // A name that does not parse is answered with the expected forms, and `error` plays no part.
    if (!name) return portName + " is no network port: write rfc2217://HOST:PORT or tcp://HOST:PORT.";
    return NetworkCause(*name, error);
}

std::string RawLineNotice(int comNumber, const std::string& portName) {
    const auto name = platform::ParseNetworkPortName(portName);
    // If the name does not parse, it is shown as given, so the notice still says which port is
    // meant.
    return "COM" + std::to_string(comNumber) + " is the raw TCP port " +
           (name ? platform::ServerAddress(*name) : portName) +
           ": its line speed and framing are the serial server's; this program's line settings do not reach it.";
}

std::string OpenFailureHint(const OpenFailureFacts& facts, THintFront front) {
    switch (facts.kind) {
        case OpenFailureKind::Permission:
            return PermissionHint(facts);
        case OpenFailureKind::Busy:
            return BusyHint(facts, front);
        case OpenFailureKind::MissingLinkTarget:
            return "The port link " + facts.linkPath + " points to " + facts.devicePath +
                   ", which does not exist: the device is not plugged in.";
        case OpenFailureKind::NoDevice:
            return NoDeviceHint(facts);
        // There is no advice for this kind; callers must expect an empty text.
        case OpenFailureKind::Other:
            break;
    }
    return {};
}

std::string DescribeOpenFailure(int comNumber, const std::string& portsDir, int error, THintFront front,
                                const std::string& givenPath) {
    const auto device = platform::PortDevice(comNumber, givenPath, portsDir);
    // Network names must branch off before the facts are gathered, as those describe local devices
    // and their holders. When no device was resolved, the local path is taken as well.
    if (device && platform::IsNetworkPortName(*device)) return NetworkOpenFailureHint(*device, error);
    return OpenFailureHint(platform::GatherOpenFailureFacts(comNumber, portsDir, error, givenPath), front);
}

std::string AccessRemedy(const std::string& group) {
    if (AdministratorDecides(group)) return "ask the administrator for access to it";
    // The -a is essential: usermod -G without it replaces the user's other supplementary groups.
    // Logging in again is needed because running sessions keep their old groups. For the group
    // "dialout" the command reads "sudo usermod -aG dialout $USER".
    return "it belongs to the group " + Quoted(group) + ": add yourself to it with " +
           Quoted("sudo usermod -aG " + group + " $USER") + ", then log out and in again";
}

std::string ModemServiceAdvice(const platform::ModemServiceRefusal& refusal) {
    std::string text = "ModemManager would not leave " + refusal.devicePath + " alone (" + refusal.reason +
                       ") and may disturb the upgrade. Keep it off this adapter with the udev rule ";
    // With known ids the rule can be copied as it stands; otherwise placeholders mark what to fill
    // in. Both branches end with a comma and a space, because the ENV part is appended directly.
    if (refusal.ids) {
        text +=
            "ATTRS{idVendor}==\"" + refusal.ids->vendor + "\", ATTRS{idProduct}==\"" + refusal.ids->product + "\", ";
    } else {
        text += "ATTRS{idVendor}==\"<vendor id>\", ATTRS{idProduct}==\"<product id>\" (lsusb shows the ids), ";
    }
    // Reloading only makes udev read the new rule; plugging the adapter in again raises the event
    // that applies it.
    return text +
           "ENV{ID_MM_DEVICE_IGNORE}=\"1\" in /etc/udev/rules.d/99-tql772-upgrader.rules, run \"sudo udevadm control "
           "--reload\" and plug the adapter in again.";
}

}  // namespace session
