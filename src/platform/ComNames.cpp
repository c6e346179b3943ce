#include "platform/ComNames.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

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
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int> ComNumberOfLinkName(std::string_view name) {
    if (name.size() < 4 || name.substr(0, 3) != "COM") return std::nullopt;
    return ParseDigits(name.substr(3));
}

}  // namespace

int ComNumberForKernelDevice(const std::string& kernelName) {
    for (const auto& family : kFamilies) {
        const std::string_view prefix(family.prefix);
        if (kernelName.compare(0, prefix.size(), prefix) != 0) continue;
        const auto index = ParseDigits(std::string_view(kernelName).substr(prefix.size()));
        if (index && *index <= family.maxIndex) return family.firstCom + *index;
    }
    return 0;
}

std::optional<std::string> KernelDeviceForComNumber(int comNumber) {
    for (const auto& family : kFamilies) {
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
    std::sort(links.begin(), links.end(), [](const PortLink& a, const PortLink& b) { return a.name < b.name; });
    return links;
}

std::optional<PortLink> FindPortLink(int comNumber, const std::string& portsDir) {
    for (auto& link : ListPortLinks(portsDir)) {
        if (ComNumberOfLinkName(link.name) == comNumber) return std::move(link);
    }
    return std::nullopt;
}

std::string PortLinkDevice(const PortLink& link, const std::string& portsDir) {
    const std::filesystem::path target(link.target);
    return (target.is_absolute() ? target : std::filesystem::path(portsDir) / target).string();
}

std::optional<std::string> ResolveComNumber(int comNumber, const std::string& portsDir) {
    if (comNumber < 1) return std::nullopt;
    if (const auto link = FindPortLink(comNumber, portsDir)) return PortLinkDevice(*link, portsDir);
    return KernelDeviceForComNumber(comNumber);
}

}  // namespace platform
