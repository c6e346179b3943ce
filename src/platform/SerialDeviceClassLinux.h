#pragma once

// LinuxSerialDeviceClass: the serial device class on Linux.
//
// The serial device class on Linux: first the port links of the `ports` folder in name order,
// each named as its link; then the kernel serial devices that exist, named COM<n> by their COM
// number, except those without one and those whose number a port link already claims.
// See platform/ComNames.h for the naming rules.

#include <functional>
#include <map>
#include <vector>

#include "platform/KernelSerialDevices.h"
#include "platform/SerialDeviceClass.h"

namespace platform {

// A port of the class: its COM name and what the device offers.
struct PresentPort {
    std::string portName;
    SerialDeviceDetails details;
};

// The ports of the class, in its order (see above).
std::vector<PresentPort> ListPresentPorts(const std::string& portsDir,
                                          const KernelDeviceLister& listKernelDevices = ListKernelSerialDevices);

class LinuxSerialDeviceClass final : public SerialDeviceClass {
public:
    explicit LinuxSerialDeviceClass(std::string portsDir,
                                    KernelDeviceLister listKernelDevices = ListKernelSerialDevices);

    bool ClassGuidsFromName(const std::string& className, std::span<ClassGuid> guids, std::uint32_t& count) override;
    DeviceSet GetPresentDevices(const ClassGuid& classGuid) override;
    bool EnumDevice(DeviceSet set, std::uint32_t memberIndex, DevNode& device) override;
    void DestroyDeviceSet(DeviceSet set) override;
    Library LoadConfigManager() override;
    OpenDevNodeKeyFn ResolveOpenDevNodeKey(Library library) override;
    void FreeLibrary(Library library) override;
    bool ReadPortName(RegKey key, std::span<char> buffer) override;
    void CloseKey(RegKey key) override;
    SerialDeviceDetails DeviceDetails(DevNode device) override;

private:
    const PresentPort* Find(std::uint64_t node) const;

    std::string portsDir_;
    KernelDeviceLister listKernelDevices_;
    std::vector<PresentPort> devices_;  // every device handed out so far: node n is devices_[n - 1]
    std::map<DeviceSet, std::vector<DevNode>> sets_;
    DeviceSet nextSet_ = 1;
};

}  // namespace platform
