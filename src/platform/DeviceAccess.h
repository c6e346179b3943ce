#pragma once

// UserIdentity, NodeOwnership, ProcessIdentity, ModeGrantsReadWrite, DeviceAccess, DeviceAccessOf, DeviceGroup:
// whether a user may open a device for reading and writing, and the device's group.
//
// A serial device is opened for reading and writing or not at all. Whether a user may is read
// from the device's owner, group and mode, so that a listing can say so without opening the
// device (an open and close of a real serial port toggles its modem lines, which may reset what
// is attached). The facts only: the session words them for a person.

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Who asks.
struct UserIdentity {
    unsigned uid = 0;
    std::vector<unsigned> groups;  // the primary group and every supplementary one
    // This process's own identity: where the mode bits refuse, the kernel is asked too, since an
    // access control list may grant more than the bits show.
    bool process = false;
};

// The identity this process opens files with.
UserIdentity ProcessIdentity();

// A file's owner, group and permission bits, as stat gives them.
struct NodeOwnership {
    unsigned uid = 0;
    unsigned gid = 0;
    unsigned mode = 0;
};

// Whether the permission bits let `user` read and write the file: the owner's bits for its owner,
// the group's for a member of its group, the others' for anybody else; root may always.
bool ModeGrantsReadWrite(const NodeOwnership& node, const UserIdentity& user);

struct DeviceAccess {
    bool allowed = false;
    std::string group;  // the device's group; empty when it has no name
};

// What `user` may do with the device at `devicePath` (links followed); nothing when there is no
// device to look at.
std::optional<DeviceAccess> DeviceAccessOf(const std::string& devicePath, const UserIdentity& user = ProcessIdentity());

// The group of the file at `path`; empty when unknown.
std::string DeviceGroup(const std::string& path);

}  // namespace platform
