#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <optional>

#include "platform/KernelSerialDevices.h"
#include "platform/LowLatency.h"

namespace platform {

namespace {

constexpr int kLowestTimerMs = 1;

// The serial-core settings of the device, where its driver reports them.
std::optional<serial_struct> SerialInfo(int fd) {
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) return std::nullopt;
    return serial;
}

// Hands back the settings as reported with only ASYNC_LOW_LATENCY changed: an ordinary user may
// change only this flag and its few neighbours. False when the driver refuses.
bool SetLowLatencyFlag(int fd, serial_struct serial, bool on) {
    serial.flags = on ? (serial.flags | ASYNC_LOW_LATENCY) : (serial.flags & ~ASYNC_LOW_LATENCY);
    return ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

// The sysfs folder of the device that the tty `path` names (every link followed) belongs to,
// found by its device number: for a USB adapter its usb-serial port, where the drivers that have
// a latency timer (ftdi_sio) show it. Empty when `path` names no character device.
std::string ParentDeviceFolder(const std::string& path) {
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return {};
    return "/sys/dev/char/" + std::to_string(major(device.st_rdev)) + ":" + std::to_string(minor(device.st_rdev)) +
           "/device";
}

// The timer in milliseconds as sysfs shows it; 0 when it shows none.
int TimerMs(const std::string& text) {
    int ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    return ec == std::errc() && end == text.data() + text.size() ? ms : 0;
}

// Writes `value` to the sysfs attribute `file`; false when this process may not.
bool WriteAttribute(const std::string& file, const std::string& value) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);  // a whole new value, as `echo >` writes
    if (fd < 0) return false;
    const bool written = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    ::close(fd);
    return written;
}

}  // namespace

LowLatency LowLatency::Request(int fd, const std::string& path) {
    LowLatency change;
    // The flag first: drivers that honour it let any user set it, and it leaves the adapter's
    // own timer setting untouched. A driver that reports the flag set hands bytes over at once
    // already. The attribute is the way left where the flag is refused.
    if (const auto serial = SerialInfo(fd)) {
        if ((serial->flags & ASYNC_LOW_LATENCY) != 0) return change;
        if (SetLowLatencyFlag(fd, *serial, true)) {
            change.flagSet_ = true;
            return change;
        }
    }
    const std::string folder = ParentDeviceFolder(path);
    if (folder.empty()) return change;
    const std::string before = SysfsAttribute(folder, "latency_timer");
    const std::string file = folder + "/latency_timer";
    if (TimerMs(before) > kLowestTimerMs && WriteAttribute(file, std::to_string(kLowestTimerMs))) {
        change.timerFile_ = file;
        change.timerBefore_ = before;
    }
    return change;
}

void LowLatency::Restore(int fd) const {
    if (const auto serial = flagSet_ ? SerialInfo(fd) : std::nullopt) SetLowLatencyFlag(fd, *serial, false);
    if (!timerFile_.empty()) WriteAttribute(timerFile_, timerBefore_);
}

}  // namespace platform
