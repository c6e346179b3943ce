#pragma once

// ResolveComNumber, PortDevice, PortLink, ComNumberForPath, StableLinkOf: COM numbers on Linux.
//
// COM numbers on Linux. A COM number names a device by two rules:
//  1. Port links: an entry "COM<n>" (a symbolic link) in the `ports` folder beside the
//     executable names the device it points to. Links come first and override rule 2.
//  2. Kernel serial devices: ttyS<k> is COM<k+1>, ttyUSB<k> COM<k+100>, ttyACM<k> COM<k+200>,
//     ttyAMA<k> COM<k+300>. Other device families get no COM number.
// A port named by a device path is that device: the rules give it its COM name, never another
// device.
//
// A port link may also name a port on a serial server: its target is then a network port name
// (NetworkPortName.h), one line such as `COM7 -> rfc2217://10.0.4.20:4001` in `ls -l ports`,
// made with `ln -s rfc2217://10.0.4.20:4001 ports/COM7`. Such a target is taken as it stands.

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct PortLink {
    std::string name;    // "COM5" as spelled in the folder
    std::string target;  // where the link points (as read, may be relative to the folder)
};

// The COM number of a kernel device name ("ttyUSB0" -> 100), or 0 when it has none.
int ComNumberForKernelDevice(const std::string& kernelName);

// The kernel device path of a COM number ("/dev/ttyUSB0" for 100), or nothing.
std::optional<std::string> KernelDeviceForComNumber(int comNumber);

// The port links of the folder whose names are COM followed by digits, in name order.
std::vector<PortLink> ListPortLinks(const std::string& portsDir);

// The port link that names a COM number, if one does.
std::optional<PortLink> FindPortLink(int comNumber, const std::string& portsDir);

// Where a port link leads: its target, resolved against the links' folder (a network port name
// as it stands).
std::string PortLinkDevice(const PortLink& link, const std::string& portsDir);

// The COM number of the first port link (in name order) whose target is the network port name
// `portName` as written, if one is.
std::optional<int> LinkedNetworkComNumber(const std::string& portName, const std::string& portsDir);

// The device a COM number names: its port link (resolved against the folder) if one exists,
// else the kernel device by rule 2. Nothing for numbers below 1.
std::optional<std::string> ResolveComNumber(int comNumber, const std::string& portsDir);

// The device a port opens. A device path the user gave (`givenPath`, every link followed) is that
// device, whatever a port link of its COM number says; only a port named by its COM number alone
// (`givenPath` empty) goes through ResolveComNumber.
std::optional<std::string> PortDevice(int comNumber, const std::string& givenPath, const std::string& portsDir);

// Whether two paths lead to the same file (a device file too), every link followed.
bool SameDevice(const std::string& a, const std::string& b);

// What a device path (a device, or a link to one such as /dev/serial/by-id/...) names.
struct PathComNumber {
    enum class Kind {
        ComPort,         // a serial device with a COM number
        NoSerialDevice,  // missing, or not a terminal device
        NoComNumber,     // a serial device neither rule names
    };
    Kind kind = Kind::NoSerialDevice;
    int comNumber = 0;   // for ComPort
    std::string device;  // the device the path leads to, every link followed; empty when missing
};

// The COM number of the device at `path`, by the same rules in the same order: the first port
// link (in name order) that leads to the same device, else the device's kernel family. A serial
// device is a character device that the kernel lists as a terminal (`ttyClassDir`) or a
// pseudo-terminal.
PathComNumber ComNumberForPath(const std::string& path, const std::string& portsDir,
                               const std::string& ttyClassDir = "/sys/class/tty");

// Where udev keeps the links that name a USB adapter by maker, model and serial number.
inline constexpr const char* kSerialByIdDir = "/dev/serial/by-id";

// The first link (in name order) in `linkDir` that leads to the same device as `devicePath`.
std::optional<std::string> StableLinkOf(const std::string& devicePath, const std::string& linkDir = kSerialByIdDir);

}  // namespace platform
