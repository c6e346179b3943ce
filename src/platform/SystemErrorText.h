#pragma once

// SystemErrorText: the system's text for an error number.

#include <string>

namespace platform {

// The operating system's own text for error number `err`, or empty text when the system has
// none (on Linux: when the C library only says the number is unknown).
std::string SystemErrorText(int err);

}  // namespace platform
