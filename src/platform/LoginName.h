#pragma once

// LoginName, LoginNameOf: the name of the user the program runs as.

#include <cstdint>
#include <string>

namespace platform {

// The login name of the user the program runs as (its effective user id).
std::string LoginName();

// The rule behind LoginName for user id `uid` and the value of $USER (null when unset): the
// account's name in the user database, else $USER, else the number itself. A user id without
// an account is common in containers.
std::string LoginNameOf(std::uint32_t uid, const char* userVariable);

}  // namespace platform
