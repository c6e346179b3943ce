#pragma once

// PortHolder, FindPortHolders, FindProgram: which processes use a device, as /proc shows them.
//
// Only the processes whose /proc entries we may read are seen: all of them as root, our own
// user's otherwise. Command names are listed for every process, whole where the kernel cut them
// (from the process's arguments or executable).

#include <optional>
#include <string>
#include <vector>

namespace platform {

// A process that has a device open, as /proc shows it.
struct PortHolder {
    int pid = 0;
    std::string program;  // the process's command name, whole, for example "tql772-upgrader-cli"
    bool operator==(const PortHolder&) const = default;
};

// The name of the desktop service that probes serial ports for modems.
inline constexpr const char* kModemManagerProgram = "ModemManager";

// The processes that have `devicePath` (or another name of the same device) open, in pid order.
std::vector<PortHolder> FindPortHolders(const std::string& devicePath, const std::string& procDir = "/proc");

// The first running process whose command name is `program`.
std::optional<PortHolder> FindProgram(const std::string& program, const std::string& procDir = "/proc");

}  // namespace platform
