#pragma once

// SerialDeviceClass: the system's serial device class, as the port discovery walks it.
//
// The system's serial device class: the devices a port list is built from and the port name
// each one carries in its hardware key. The contract, in the order the discovery uses it: a
// device class is found by name as a class GUID; the present devices of that class form a
// device set, walked by index until the first index without a device; the configuration-manager
// library is loaded and its key function opens a device's hardware key for reading; the key's
// port name is read as text. Each step may fail, and the discovery skips what fails.
//
// Handles are plain numbers; 0 is never a valid handle. Every handle that was handed out must
// be given back (DestroyDeviceSet, FreeLibrary, CloseKey).
//
// Threads: an instance is used by one thread at a time (the discovery runs on the GUI thread).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform {

struct ClassGuid {
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(const ClassGuid&) const = default;
};

// What a USB serial adapter says about itself; texts may be empty.
struct UsbAdapter {
    std::string manufacturer;  // "FTDI"
    std::string product;       // "FT232R USB UART"
    std::string serialNumber;  // "A1B2C3"
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// What a device offers beyond its port name, for the port list's tooltips.
struct SerialDeviceDetails {
    std::string devicePath;         // "/dev/ttyUSB0", or where a port link points
    std::string description;        // may be empty
    std::optional<UsbAdapter> usb;  // only for USB adapters
    std::string stableLink;         // its /dev/serial/by-id link, if it has one
};

class SerialDeviceClass {
public:
    using DeviceSet = std::uint64_t;
    using DevNode = std::uint32_t;
    using RegKey = std::uint64_t;
    using Library = std::uint64_t;
    // Opens the hardware key of a device for reading; false when it cannot be opened.
    using OpenDevNodeKeyFn = std::function<bool(DevNode, RegKey&)>;

    // The name of the class of serial ports.
    static constexpr const char* kPortsClassName = "Ports";
    // A port name is read into this many bytes including its terminating NUL.
    static constexpr std::size_t kPortNameBufferSize = 7;

    virtual ~SerialDeviceClass() = default;

    // Writes the GUIDs of the classes called `className` into `guids` and sets `count` to how
    // many there are. Fails when `guids` has less room than `count` (always so with no room,
    // which is how the count is learnt) or when the class is unknown (count 0).
    virtual bool ClassGuidsFromName(const std::string& className, std::span<ClassGuid> guids, std::uint32_t& count) = 0;
    // The set of devices of the class that are present, or 0.
    virtual DeviceSet GetPresentDevices(const ClassGuid& classGuid) = 0;
    // The device at `memberIndex` of the set; false when there is none.
    virtual bool EnumDevice(DeviceSet set, std::uint32_t memberIndex, DevNode& device) = 0;
    virtual void DestroyDeviceSet(DeviceSet set) = 0;

    // Loads the configuration-manager library; 0 when it is missing.
    virtual Library LoadConfigManager() = 0;
    // The library's function that opens a device's hardware key; empty when missing.
    virtual OpenDevNodeKeyFn ResolveOpenDevNodeKey(Library library) = 0;
    virtual void FreeLibrary(Library library) = 0;

    // Reads the key's "portname" value as text with its terminating NUL into `buffer`. Fails when
    // the value is missing or does not fit (a name longer than buffer.size() - 1 characters);
    // the buffer is then left as it was.
    virtual bool ReadPortName(RegKey key, std::span<char> buffer) = 0;
    virtual void CloseKey(RegKey key) = 0;

    // Where a device lives and what it calls itself.
    virtual SerialDeviceDetails DeviceDetails(DevNode device) = 0;
};

// The system's serial device class; on Linux it is built from the port links in `portsDir`
// and the kernel serial devices.
std::unique_ptr<SerialDeviceClass> MakeSystemSerialDeviceClass(const std::string& portsDir);

}  // namespace platform
