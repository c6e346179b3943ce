/*
 * Decides whether a user may read and write a device node, and which group owns it.
 * ProcessIdentity collects the effective ids that the checks compare with. DeviceAccessOf stats
 * the path, tries the mode bits through ModeGrantsReadWrite first and asks the kernel second. A
 * path that cannot be stat'ed gives no answer rather than a refusal.
 */
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/DeviceAccess.h"

namespace platform {
namespace {

std::string GroupName(gid_t gid) {
    std::array<char, 4096> buffer{};
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    return found->gr_name;
}

}  // namespace

UserIdentity ProcessIdentity() {
    UserIdentity user{static_cast<unsigned>(::geteuid()), {static_cast<unsigned>(::getegid())}, true};
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    const int got = ::getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < got; ++i) user.groups.push_back(static_cast<unsigned>(groups[static_cast<std::size_t>(i)]));
    return user;
}

// Only one class of bits counts, as in the kernel: an owner whose own bits are missing is refused
// even if group or others have them. With mode 0660 a group member needs 060 and passes, while a
// stranger needs 006 and fails.
bool ModeGrantsReadWrite(const NodeOwnership& node, const UserIdentity& user) {
    if (user.uid == 0) return true;
    unsigned wanted = S_IROTH | S_IWOTH;
    if (node.uid == user.uid) {
        wanted = S_IRUSR | S_IWUSR;
    } else if (std::find(user.groups.begin(), user.groups.end(), node.gid) != user.groups.end()) {
        wanted = S_IRGRP | S_IWGRP;
    }
    return (node.mode & wanted) == wanted;
}

std::optional<DeviceAccess> DeviceAccessOf(const std::string& devicePath, const UserIdentity& user) {
    struct stat status {};
    if (::stat(devicePath.c_str(), &status) != 0) return std::nullopt;
    const NodeOwnership node{static_cast<unsigned>(status.st_uid), static_cast<unsigned>(status.st_gid),
                             static_cast<unsigned>(status.st_mode)};
    // The mode bits do not show everything, for example an access list entry for one user.
    // faccessat answers for the calling process by its effective ids, so it counts only when
    // user.process is set.
    const bool allowed = ModeGrantsReadWrite(node, user) ||
                         (user.process && ::faccessat(AT_FDCWD, devicePath.c_str(), R_OK | W_OK, AT_EACCESS) == 0);
    return DeviceAccess{allowed, GroupName(status.st_gid)};
}

std::string DeviceGroup(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? GroupName(status.st_gid) : std::string();
}

}  // namespace platform
