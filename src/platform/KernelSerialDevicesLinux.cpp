/*
 * Builds the list of hardware serial ports by walking a tty class folder in sysfs. Each entry is
 * resolved to its real device path, virtual and unfitted ports are dropped, and UsbDeviceFolder
 * climbs from that path to find the USB device whose attributes describe the adapter.
 * SysfsAttribute does the reading and turns a missing file into an empty string, which the other
 * functions take as "not there".
 */
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>

#include "platform/ComNames.h"
#include "platform/KernelSerialDevices.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// A USB id as sysfs writes it, four hex digits; 0 when it is not one.
std::uint16_t HexId(const std::string& text) {
    std::uint16_t id = 0;
    // The whole text must be consumed: "0403" gives 0x0403, while "0403x" stops early and gives 0.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id, 16);
    return ec == std::errc() && end == text.data() + text.size() ? id : 0;
}

std::optional<UsbAdapter> UsbAdapterAt(const fs::path& device) {
    const auto folder = UsbDeviceFolder(device.string());
    if (!folder) return std::nullopt;
    return UsbAdapter{SysfsAttribute(*folder, "manufacturer"), SysfsAttribute(*folder, "product"),
                      SysfsAttribute(*folder, "serial"), HexId(SysfsAttribute(*folder, "idVendor")),
                      HexId(SysfsAttribute(*folder, "idProduct"))};
}

// Consoles and pseudo-terminals have no hardware: sysfs keeps them under devices/virtual.
bool IsVirtual(const fs::path& device) {
    return device.string().find("/devices/virtual/") != std::string::npos;
}

// The serial core tells the UART type of each of its ports; 0 is a port that is not there.
bool IsUnfittedPort(const fs::path& device) {
    return fs::exists(device / "type") && SysfsAttribute(device.string(), "type") == "0";
}

}  // namespace

std::vector<KernelSerialDevice> ListKernelSerialDevicesIn(const std::string& classFolder) {
    std::vector<KernelSerialDevice> devices;
    std::error_code ec;
    // A folder that cannot be opened leaves the iterator at its end, so the list is empty.
    for (const fs::directory_entry& entry : fs::directory_iterator(classFolder, ec)) {
        std::error_code resolved;
        // The class entries are links. Resolving them gives the path below /sys/devices that
        // IsVirtual searches and UsbAdapterAt climbs. An entry that no longer resolves is skipped
        // without ending the listing.
        const fs::path device = fs::canonical(entry.path(), resolved);
        if (resolved || IsVirtual(device) || IsUnfittedPort(device)) continue;
        const std::string name = entry.path().filename().string();
        std::optional<UsbAdapter> usb = UsbAdapterAt(device);
        // Copies the product text before usb is moved into the new element.
        std::string description = usb ? usb->product : std::string();
        devices.push_back({name, "/dev/" + name, std::move(description), std::move(usb)});
    }
    std::sort(devices.begin(), devices.end(), [](const KernelSerialDevice& a, const KernelSerialDevice& b) {
        return std::tuple(ComNumberForKernelDevice(a.kernelName), a.kernelName) <
               std::tuple(ComNumberForKernelDevice(b.kernelName), b.kernelName);
    });
    return devices;
}

std::vector<KernelSerialDevice> ListKernelSerialDevices() {
    return ListKernelSerialDevicesIn("/sys/class/tty");
}

std::optional<std::string> UsbDeviceFolder(const std::string& sysfsDevice) {
    std::error_code ec;
    // Links are resolved first so that parent_path climbs the device tree and not the folders of
    // the link. The climb ends at "/", which has no relative part.
    for (fs::path dir = fs::weakly_canonical(sysfsDevice, ec); !ec && dir.has_relative_path();
         dir = dir.parent_path()) {
        if (!SysfsAttribute(dir.string(), "idVendor").empty() && !SysfsAttribute(dir.string(), "idProduct").empty()) {
            return dir.string();
        }
    }
    return std::nullopt;
}

std::string SysfsAttribute(const std::string& folder, const std::string& name) {
    std::ifstream in(fs::path(folder) / name);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace platform
