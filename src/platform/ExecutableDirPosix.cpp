/*
 * Reads the /proc/self/exe link and returns the folder of its target, empty on error.
 */
#include <filesystem>
#include <system_error>

#include "platform/ExecutableDir.h"

namespace platform {

std::string ExecutableDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

}  // namespace platform
