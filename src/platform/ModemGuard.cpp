/*
 * Reads the vendor and product ids of a USB adapter from sysfs, starting either from a device path
 * or from a tty name.
 */
#include "platform/ModemGuard.h"

#include <filesystem>
#include <system_error>

#include "platform/KernelSerialDevices.h"

namespace platform {

namespace fs = std::filesystem;

std::optional<UsbIds> FindUsbIds(const std::string& sysfsDevice) {
    const auto folder = UsbDeviceFolder(sysfsDevice);
    if (!folder) return std::nullopt;
    return UsbIds{SysfsAttribute(*folder, "idVendor"), SysfsAttribute(*folder, "idProduct")};
}

std::optional<UsbIds> UsbIdsOfTty(const std::string& ttyName) {
    std::error_code ec;
    // The "device" link leads from the tty class entry to the hardware's folder, from which
    // FindUsbIds can climb.
    const fs::path device = fs::canonical(fs::path("/sys/class/tty") / ttyName / "device", ec);
    return ec ? std::nullopt : FindUsbIds(device.string());
}

}  // namespace platform
