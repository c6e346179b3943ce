/*
 * Translates between COM numbers and Linux device paths in both directions, using the links in a
 * ports folder and the fixed table kFamilies. Each link lookup rereads the folder through
 * ListPortLinks, so a changed link takes effect on the next call. ResolveComNumber goes from
 * number to device, by link or else by table; ComNumberForPath goes the other way and compares
 * files with SameDevice rather than path texts. A missing links folder counts as an empty one.
 */
#include "platform/ComNames.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "platform/NetworkPortName.h"

namespace platform {

namespace {

// Each family owns a range of COM numbers; ttyS99 would collide with ttyUSB0 and has none.
struct DeviceFamily {
    const char* prefix;
    int firstCom;
    int maxIndex;
};

constexpr std::array kFamilies{
    DeviceFamily{"ttyS", 1, 98},
    DeviceFamily{"ttyUSB", 100, 99},
    DeviceFamily{"ttyACM", 200, 99},
    DeviceFamily{"ttyAMA", 300, 99},
};

// Digits only, no sign, no blanks; nothing for anything else.
std::optional<int> ParseDigits(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    // Digits alone can still exceed an int: from_chars then reports an error and the result is
    // nothing. Leading zeros pass, so 007 is 7.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int> ComNumberOfLinkName(std::string_view name) {
    // Case counts here, and at least one character must follow COM: com5 and a bare COM give
    // nothing.
    if (name.size() < 4 || name.substr(0, 3) != "COM") return std::nullopt;
    return ParseDigits(name.substr(3));
}

bool IsSerialDevice(const std::filesystem::path& device, const std::string& ttyClassDir) {
    std::error_code ec;
    if (!std::filesystem::is_character_file(device, ec)) return false;
    // Pseudo-terminals have no entry in the terminal class folder, so their directory decides.
    // This needs a path whose links have already been followed.
    if (device.parent_path() == "/dev/pts") return true;
    return std::filesystem::exists(std::filesystem::path(ttyClassDir) / device.filename(), ec);
}

std::optional<int> LinkedComNumber(const std::filesystem::path& device, const std::string& portsDir) {
    for (const PortLink& link : ListPortLinks(portsDir)) {
        if (SameDevice(PortLinkDevice(link, portsDir), device.string())) return ComNumberOfLinkName(link.name);
    }
    return std::nullopt;
}

}  // namespace

// By the file itself, links followed: std::filesystem::equivalent refuses device files.
bool SameDevice(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    // Both paths must exist: even two equal strings give false when nothing is there.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int ComNumberForKernelDevice(const std::string& kernelName) {
    for (const auto& family : kFamilies) {
        const std::string_view prefix(family.prefix);
        if (kernelName.compare(0, prefix.size(), prefix) != 0) continue;
        // The rest must be all digits: ttyUSB3 gives 100 + 3 = 103, while ttySAC0 matches the
        // prefix ttyS but leaves AC0 and ends with 0.
        const auto index = ParseDigits(std::string_view(kernelName).substr(prefix.size()));
        if (index && *index <= family.maxIndex) return family.firstCom + *index;
    }
    return 0;
}

std::optional<std::string> KernelDeviceForComNumber(int comNumber) {
    for (const auto& family : kFamilies) {
        // The ranges do not overlap, so at most one family fits. For 205 the indexes 204 and 105
        // are too large, and ttyACM gets 5. Whether the device exists is not checked.
        const int index = comNumber - family.firstCom;
        if (index >= 0 && index <= family.maxIndex) return "/dev/" + std::string(family.prefix) + std::to_string(index);
    }
    return std::nullopt;
}

std::vector<PortLink> ListPortLinks(const std::string& portsDir) {
    std::vector<PortLink> links;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(portsDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!it->is_symlink(ec) || !ComNumberOfLinkName(name)) continue;
        const auto target = std::filesystem::read_symlink(it->path(), ec);
        if (ec) {
            ec.clear();
            continue;
        }
        links.push_back({name, target.string()});
    }
    // Directory order is unspecified; sorting makes the first match repeatable for the lookups.
    // The order is by text, so COM10 comes before COM2.
    std::sort(links.begin(), links.end(), [](const PortLink& a, const PortLink& b) { return a.name < b.name; });
    return links;
}

std::optional<PortLink> FindPortLink(int comNumber, const std::string& portsDir) {
    for (auto& link : ListPortLinks(portsDir)) {
        // Two spellings can carry one number: COM05 sorts before COM5 and wins.
        if (ComNumberOfLinkName(link.name) == comNumber) return std::move(link);
    }
    return std::nullopt;
}

std::string PortLinkDevice(const PortLink& link, const std::string& portsDir) {
    // Tested first, since a network name is not an absolute path and would otherwise be joined to
    // the folder.
    if (IsNetworkPortName(link.target)) return link.target;
    const std::filesystem::path target(link.target);
    return (target.is_absolute() ? target : std::filesystem::path(portsDir) / target).string();
}

std::optional<int> LinkedNetworkComNumber(const std::string& portName, const std::string& portsDir) {
    for (const PortLink& link : ListPortLinks(portsDir)) {
        if (link.target == portName) return ComNumberOfLinkName(link.name);
    }
    return std::nullopt;
}

std::optional<std::string> ResolveComNumber(int comNumber, const std::string& portsDir) {
    if (comNumber < 1) return std::nullopt;
    // A link wins even when its target does not exist, because only the link itself is read.
    if (const auto link = FindPortLink(comNumber, portsDir)) return PortLinkDevice(*link, portsDir);
    return KernelDeviceForComNumber(comNumber);
}

// A path that leads nowhere stays as given, so that opening it fails as it should.
std::optional<std::string> PortDevice(int comNumber, const std::string& givenPath, const std::string& portsDir) {
    if (givenPath.empty()) return ResolveComNumber(comNumber, portsDir);
    if (IsNetworkPortName(givenPath)) return givenPath;
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(givenPath, ec);
    return ec ? givenPath : device.string();
}

PathComNumber ComNumberForPath(const std::string& path, const std::string& portsDir, const std::string& ttyClassDir) {
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(path, ec);
    if (ec) return {};
    PathComNumber result{PathComNumber::Kind::NoSerialDevice, 0, device.string()};
    if (!IsSerialDevice(device, ttyClassDir)) return result;
    const auto linked = LinkedComNumber(device, portsDir);
    // Uses the resolved file name, so a by-id link leading to /dev/ttyUSB0 is looked up as ttyUSB0
    // and gives 100.
    result.comNumber = linked ? *linked : ComNumberForKernelDevice(device.filename().string());
    result.kind = result.comNumber > 0 ? PathComNumber::Kind::ComPort : PathComNumber::Kind::NoComNumber;
    return result;
}

std::optional<std::string> StableLinkOf(const std::string& devicePath, const std::string& linkDir) {
    std::error_code ec;
    std::set<std::string> links;  // in name order
    for (std::filesystem::directory_iterator it(linkDir, ec), end; !ec && it != end; it.increment(ec)) {
        links.insert(it->path().string());
    }
    // Compared only after all paths are collected, so the answer does not depend on directory
    // order. A link that leads nowhere fails in SameDevice and is passed over.
    for (const std::string& link : links) {
        if (SameDevice(link, devicePath)) return link;
    }
    return std::nullopt;
}

}  // namespace platform
