#pragma once

// ModemServiceGuard, UsbIds, ModemServiceRefusal: keeping the desktop's modem service off a port.
//
// ModemManager probes serial devices that answer AT commands, which would disturb an upgrade.
// While a session holds a port the guard asks it to leave the device alone; without the
// service, or without a system bus, the guard does nothing and says nothing.
//
// Threads: a guard is used by the thread that owns the port (the GUI thread). Every call to the
// service is bounded, so the caller waits for at most a few seconds even when the service hangs.

#include <memory>
#include <optional>
#include <string>

namespace platform {

// A USB adapter's vendor and product ids as udev matches them ("0403", "6001").
struct UsbIds {
    std::string vendor;
    std::string product;
};

// The service knows the device but would not leave it alone.
struct ModemServiceRefusal {
    std::string devicePath;
    std::string reason;         // the service's own words
    std::optional<UsbIds> ids;  // of the adapter, when they are known
};

class ModemServiceGuard {
public:
    virtual ~ModemServiceGuard() = default;

    // Asks the service to leave `devicePath` alone until Release. Says why when the service knows
    // the device but refuses; nothing otherwise.
    virtual std::optional<ModemServiceRefusal> Inhibit(const std::string& devicePath) = 0;
    // Hands the device back to the service; does nothing when nothing was inhibited. The
    // service also lets go by itself when our bus connection ends.
    virtual void Release() = 0;
};

// ModemManager on the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the system's own socket).
std::unique_ptr<ModemServiceGuard> MakeModemManagerGuard();

// The ids of the USB device at sysfs path `sysfsDevice` or one of its parents.
std::optional<UsbIds> FindUsbIds(const std::string& sysfsDevice);

// The ids of the adapter a tty device (for example "ttyUSB0") sits on.
std::optional<UsbIds> UsbIdsOfTty(const std::string& ttyName);

}  // namespace platform
