#pragma once

// ExecutableDir: the running executable's folder.

#include <string>

namespace platform {

// The folder that holds the running executable, without a trailing slash; empty when the
// system cannot tell.
std::string ExecutableDir();

}  // namespace platform
