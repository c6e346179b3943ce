/*
 * Works out what lies behind a failed open: finds the device the port stood for, has
 * ClassifyOpenFailure pick a kind, then looks up only what that kind calls for. The group, the
 * holders and the list of present ports are therefore each filled for one kind alone and stay
 * empty for the others.
 */
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/ComNames.h"
#include "platform/DeviceAccess.h"
#include "platform/OpenFailureFacts.h"
#include "platform/PortHolders.h"

namespace platform {

namespace {

bool Exists(const std::string& path) {
    // With an error code the check does not throw; a path that cannot be examined counts as
    // absent.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Our own process is a holder when another session window has the port.
void AddHolders(OpenFailureFacts& facts) {
    const int self = static_cast<int>(::getpid());
    for (PortHolder& holder : FindPortHolders(facts.devicePath)) {
        if (holder.pid == self) {
            facts.heldHere = true;
        } else {
            facts.holders.push_back(std::move(holder));
        }
    }
    facts.modemManager = FindProgram(kModemManagerProgram);
}

}  // namespace

// A port given by its device path never went through a port link.
OpenFailureFacts GatherOpenFailureFacts(int comNumber, const std::string& portsDir, int error,
                                        const std::string& givenPath, const KernelDeviceLister& listKernelDevices) {
    OpenFailureFacts facts;
    facts.comName = "COM" + std::to_string(comNumber);
    // Zero, a negative number or a given path skips the link search and leaves the device to
    // PortDevice.
    const auto link = comNumber > 0 && givenPath.empty() ? FindPortLink(comNumber, portsDir) : std::nullopt;
    if (link) {
        facts.linkPath = (std::filesystem::path(portsDir) / link->name).string();
        facts.devicePath = PortLinkDevice(*link, portsDir);
    } else {
        facts.devicePath = PortDevice(comNumber, givenPath, portsDir).value_or(std::string());
    }
    const bool resolved = !facts.devicePath.empty();
    // An empty path is never looked up. ENOENT through a link whose device path is non-empty but
    // absent gives MissingLinkTarget.
    facts.kind = ClassifyOpenFailure(error, resolved, link.has_value(), resolved && Exists(facts.devicePath));
    switch (facts.kind) {
        case OpenFailureKind::Permission:
            facts.group = DeviceGroup(facts.devicePath);
            break;
        case OpenFailureKind::Busy:
            AddHolders(facts);
            break;
        case OpenFailureKind::NoDevice:
            for (const PresentPort& port : ListPresentPorts(portsDir, listKernelDevices)) {
                facts.presentPorts.push_back(port.portName);
            }
            break;
        case OpenFailureKind::MissingLinkTarget:
        case OpenFailureKind::Other:
            break;
    }
    return facts;
}

}  // namespace platform
