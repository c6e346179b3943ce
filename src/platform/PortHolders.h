#pragma once

// FindPortHolders, FindProgram: which processes use a device, as /proc shows them.
//
// Only the processes whose /proc entries we may read are seen: all of them as root, our own
// user's otherwise. Command names are listed for every process.

#include <optional>
#include <string>
#include <vector>

#include "platform/OpenFailureHint.h"

namespace platform {

// The processes that have `devicePath` (or another name of the same device) open, in pid order.
std::vector<PortHolder> FindPortHolders(const std::string& devicePath, const std::string& procDir = "/proc");

// The first running process whose command name is `program`.
std::optional<PortHolder> FindProgram(const std::string& program, const std::string& procDir = "/proc");

}  // namespace platform
