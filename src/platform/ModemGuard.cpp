#include "platform/ModemGuard.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::optional<UsbIds> FindUsbIds(const std::string& sysfsDevice) {
    std::error_code ec;
    for (fs::path dir = fs::weakly_canonical(sysfsDevice, ec); !ec && dir.has_relative_path();
         dir = dir.parent_path()) {
        UsbIds ids{FirstLine(dir / "idVendor"), FirstLine(dir / "idProduct")};
        if (!ids.vendor.empty() && !ids.product.empty()) return ids;
    }
    return std::nullopt;
}

std::optional<UsbIds> UsbIdsOfTty(const std::string& ttyName) {
    std::error_code ec;
    const fs::path device = fs::canonical(fs::path("/sys/class/tty") / ttyName / "device", ec);
    return ec ? std::nullopt : FindUsbIds(device.string());
}

}  // namespace platform
