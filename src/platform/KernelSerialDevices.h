#pragma once

// KernelSerialDevice, ListKernelSerialDevices, UsbDeviceFolder: the kernel's serial devices as
// sysfs describes them, and the USB device a sysfs device sits on.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/SerialDeviceClass.h"

namespace platform {

struct KernelSerialDevice {
    std::string kernelName;         // "ttyUSB0"
    std::string path;               // "/dev/ttyUSB0"
    std::string description;        // a USB adapter's product text; empty for other devices
    std::optional<UsbAdapter> usb;  // only for USB adapters
};

using KernelDeviceLister = std::function<std::vector<KernelSerialDevice>()>;

// The serial devices of the tty class folder `classFolder` (the system's is /sys/class/tty):
// every tty backed by hardware, in the order of their COM numbers, then by name. Left out are
// the virtual ones (consoles, pseudo-terminals) and the serial core's ports whose UART type is
// unknown, the placeholders the 8250 driver makes for ports that are not fitted.
std::vector<KernelSerialDevice> ListKernelSerialDevicesIn(const std::string& classFolder);

// The system's kernel serial devices (ListKernelSerialDevicesIn of /sys/class/tty).
std::vector<KernelSerialDevice> ListKernelSerialDevices();

// The sysfs folder of the USB device at sysfs path `sysfsDevice` or the nearest of its parents
// that is one (it names a vendor and a product id); nothing when there is none.
std::optional<std::string> UsbDeviceFolder(const std::string& sysfsDevice);

// The first line of the sysfs attribute file `name` in `folder`; empty when it cannot be read.
std::string SysfsAttribute(const std::string& folder, const std::string& name);

}  // namespace platform
