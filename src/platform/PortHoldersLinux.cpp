#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/PortHolders.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The pids of /proc, in ascending order.
std::vector<int> ProcessIds(const std::string& procDir) {
    std::vector<int> pids;
    std::error_code ec;
    for (fs::directory_iterator it(procDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        int pid = 0;
        const auto [rest, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error == std::errc() && rest == name.data() + name.size()) pids.push_back(pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string CommandName(const std::string& procDir, int pid) {
    std::ifstream comm(procDir + "/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Two names of one device: the same device number for device files, the same file otherwise.
bool SameDevice(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool HasOpen(const std::string& procDir, int pid, const struct stat& device) {
    std::error_code ec;
    for (fs::directory_iterator it(procDir + "/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        struct stat opened {};
        if (::stat(it->path().c_str(), &opened) == 0 && SameDevice(opened, device)) return true;
    }
    return false;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const std::string& devicePath, const std::string& procDir) {
    struct stat device {};
    if (::stat(devicePath.c_str(), &device) != 0) return {};
    std::vector<PortHolder> holders;
    for (const int pid : ProcessIds(procDir)) {
        if (HasOpen(procDir, pid, device)) holders.push_back({pid, CommandName(procDir, pid)});
    }
    return holders;
}

std::optional<PortHolder> FindProgram(const std::string& program, const std::string& procDir) {
    for (const int pid : ProcessIds(procDir)) {
        if (CommandName(procDir, pid) == program) return PortHolder{pid, program};
    }
    return std::nullopt;
}

}  // namespace platform
