/*
 * Follows the /proc/self/exe link to the running binary and returns its parent folder, empty on
 * error.
 */
#include "platform/ExecutableDir.h"

#include <filesystem>
#include <system_error>

namespace platform {

std::string ExecutableDir() {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return executable.parent_path().string();
}

}  // namespace platform
