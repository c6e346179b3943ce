#pragma once

// ResolveComNumber, PortLink: COM numbers on Linux.
//
// COM numbers on Linux. A COM number names a device by two rules:
//  1. Port links: an entry "COM<n>" (a symbolic link) in the `ports` folder beside the
//     executable names the device it points to. Links come first and override rule 2.
//  2. Kernel serial devices: ttyS<k> is COM<k+1>, ttyUSB<k> COM<k+100>, ttyACM<k> COM<k+200>,
//     ttyAMA<k> COM<k+300>. Other device families get no COM number.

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

// Where a port link leads: its target, resolved against the links' folder.
std::string PortLinkDevice(const PortLink& link, const std::string& portsDir);

// The device a COM number names: its port link (resolved against the folder) if one exists,
// else the kernel device by rule 2. Nothing for numbers below 1.
std::optional<std::string> ResolveComNumber(int comNumber, const std::string& portsDir);

}  // namespace platform
