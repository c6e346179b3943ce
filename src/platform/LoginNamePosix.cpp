/*
 * Finds a printable name for a user id, going from the user database to $USER to the bare number,
 * so the result is never empty.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/LoginName.h"

namespace platform {
namespace {

constexpr std::size_t kFirstBuffer = 1024;
constexpr std::size_t kLargestBuffer = 1024 * 1024;

// The reentrant lookup: the session may run beside other threads that read the user database.
std::optional<std::string> AccountName(uid_t uid) {
    // ERANGE means the entry did not fit, so the lookup repeats with twice the room: 1024, 2048
    // and so on up to 1048576 bytes. Any other failure ends the search at once.
    for (std::size_t size = kFirstBuffer; size <= kLargestBuffer; size *= 2) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* found = nullptr;
        const int error = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) continue;
        if (error != 0 || found == nullptr || found->pw_name == nullptr || *found->pw_name == '\0') break;
        // Copies the name out, since found->pw_name points into the buffer that dies with this
        // pass.
        return std::string(found->pw_name);
    }
    return std::nullopt;
}

}  // namespace

std::string LoginName() {
    return LoginNameOf(geteuid(), std::getenv("USER"));
}

std::string LoginNameOf(std::uint32_t uid, const char* userVariable) {
    if (auto name = AccountName(static_cast<uid_t>(uid))) return *name;
    if (userVariable != nullptr && *userVariable != '\0') return userVariable;
    return std::to_string(uid);
}

}  // namespace platform
