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

// The kernel keeps the first 15 bytes of a command name; "tql772-upgrader-cli" and
// "tql772-upgrader" must not look alike.
constexpr std::size_t kCommLength = 15;

std::string ReadFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The file name of argv[0], or of the executable where the arguments are unreadable.
std::vector<std::string> FullNameCandidates(const std::string& processDir) {
    std::ifstream cmdline(processDir + "/cmdline");
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    std::error_code ec;
    const fs::path exe = fs::read_symlink(processDir + "/exe", ec);
    return {fs::path(argv0).filename().string(), ec ? std::string() : exe.filename().string()};
}

// The command name, whole: a cut one is completed from a longer name that begins with it (a
// process that rewrote its arguments keeps the short one).
std::string CommandName(const std::string& procDir, int pid) {
    const std::string processDir = procDir + "/" + std::to_string(pid);
    const std::string comm = ReadFirstLine(processDir + "/comm");
    if (comm.size() < kCommLength) return comm;
    for (const std::string& name : FullNameCandidates(processDir)) {
        if (name.size() > comm.size() && name.compare(0, comm.size(), comm) == 0) return name;
    }
    return comm;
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
