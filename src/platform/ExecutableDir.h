#pragma once

#include <string>

namespace platform {

// The folder of the running executable, without a trailing separator; empty text when the
// system cannot tell.
std::string ExecutableDir();

}  // namespace platform
