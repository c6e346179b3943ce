/*
 * Presents port links and kernel serial devices as one device class that is walked through numeric
 * handles. GetPresentDevices takes a snapshot with ListPresentPorts, appends it to a list that
 * only grows, and records the new node numbers as a set. EnumDevice reads nodes from that set, the
 * resolved key function turns a node into a key of the same number, and ReadPortName and
 * DeviceDetails look the port up through Find.
 */
#include "platform/SerialDeviceClassLinux.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>

#include "platform/ComNames.h"

namespace platform {

namespace {

// The GUID the serial port class carries on the platform the device-class calls come from.
constexpr ClassGuid kPortsClassGuid{
    {0x78, 0xE9, 0x36, 0x4D, 0x25, 0xE3, 0xCE, 0x11, 0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// The configuration manager is part of this backend; the handle only has to be valid.
constexpr SerialDeviceClass::Library kConfigManager = 1;

// The number in a port link's name ("COM05" -> 5); 0 when it does not fit an int.
int LinkComNumber(const std::string& linkName) {
    int number = 0;
    const char* digits = linkName.data() + 3;  // port link names are COM followed by digits
    // Leading zeros do not matter, so COM5 and COM05 claim the same number. A number too large for
    // an int leaves 0, which no listed kernel device uses.
    const bool fits = std::from_chars(digits, linkName.data() + linkName.size(), number).ec == std::errc();
    return fits ? number : 0;
}

SerialDeviceDetails KernelDetails(const KernelSerialDevice& device) {
    return {device.path, device.description, device.usb, StableLinkOf(device.path).value_or("")};
}

// A link to a kernel serial device (directly or through /dev/serial/by-id) carries that
// device's description; a link whose device is missing has none.
SerialDeviceDetails LinkDetails(const std::string& devicePath, const std::vector<KernelSerialDevice>& kernelDevices) {
    const auto device = std::find_if(kernelDevices.begin(), kernelDevices.end(),
                                     [&](const KernelSerialDevice& k) { return SameDevice(k.path, devicePath); });
    if (device == kernelDevices.end()) return {devicePath, {}, std::nullopt, {}};
    SerialDeviceDetails details = KernelDetails(*device);
    // The path stays as the link gives it, for example a /dev/serial/by-id name, while the other
    // details come from the kernel device.
    details.devicePath = devicePath;
    return details;
}

}  // namespace

LinuxSerialDeviceClass::LinuxSerialDeviceClass(std::string portsDir, KernelDeviceLister listKernelDevices)
    : portsDir_(std::move(portsDir)), listKernelDevices_(std::move(listKernelDevices)) {}

std::vector<PresentPort> ListPresentPorts(const std::string& portsDir, const KernelDeviceLister& listKernelDevices) {
    // Listed once, so that the links and the unlinked devices are judged against the same
    // snapshot.
    const std::vector<KernelSerialDevice> kernelDevices = listKernelDevices();
    std::vector<PresentPort> devices;
    std::set<int> linkedNumbers;
    for (const PortLink& link : ListPortLinks(portsDir)) {
        const std::string path = PortLinkDevice(link, portsDir);
        devices.push_back({link.name, LinkDetails(path, kernelDevices)});
        linkedNumbers.insert(LinkComNumber(link.name));
    }
    for (const KernelSerialDevice& kernel : kernelDevices) {
        const int number = ComNumberForKernelDevice(kernel.kernelName);
        // 0 means the device has no COM number. With a link COM05 present, a kernel device
        // numbered 5 is left out here, as the link already stands for it.
        if (number == 0 || linkedNumbers.contains(number)) continue;
        devices.push_back({"COM" + std::to_string(number), KernelDetails(kernel)});
    }
    return devices;
}

const PresentPort* LinuxSerialDeviceClass::Find(std::uint64_t node) const {
    // Nodes count from 1, which keeps 0 invalid. The pointer holds only until the next
    // GetPresentDevices, which may move the vector's elements.
    return node >= 1 && node <= devices_.size() ? &devices_[node - 1] : nullptr;
}

bool LinuxSerialDeviceClass::ClassGuidsFromName(const std::string& className, std::span<ClassGuid> guids,
                                                std::uint32_t& count) {
    count = className == kPortsClassName ? 1 : 0;
    // `count` is already set at this point, so a call with an empty span fails but still learns
    // that one GUID is needed.
    if (count == 0 || guids.size() < count) return false;
    guids[0] = kPortsClassGuid;
    return true;
}

SerialDeviceClass::DeviceSet LinuxSerialDeviceClass::GetPresentDevices(const ClassGuid& classGuid) {
    if (classGuid != kPortsClassGuid) return 0;
    std::vector<DevNode> members;
    for (PresentPort& device : ListPresentPorts(portsDir_, listKernelDevices_)) {
        devices_.push_back(std::move(device));
        // The size after the push is the new device's node. If a first call finds three ports they
        // become 1 to 3, and a second call numbers its ports from 4, even the same ones, so older
        // nodes keep their meaning.
        members.push_back(static_cast<DevNode>(devices_.size()));
    }
    // A class without ports still gets a valid, empty set; 0 is returned only for another class.
    const DeviceSet set = nextSet_++;
    sets_.emplace(set, std::move(members));
    return set;
}

bool LinuxSerialDeviceClass::EnumDevice(DeviceSet set, std::uint32_t memberIndex, DevNode& device) {
    const auto members = sets_.find(set);
    if (members == sets_.end() || memberIndex >= members->second.size()) return false;
    device = members->second[memberIndex];
    return true;
}

void LinuxSerialDeviceClass::DestroyDeviceSet(DeviceSet set) {
    // Only the membership list goes. The devices stay in devices_, so nodes and keys taken from
    // the set still work afterwards.
    sets_.erase(set);
}

SerialDeviceClass::Library LinuxSerialDeviceClass::LoadConfigManager() {
    return kConfigManager;
}

SerialDeviceClass::OpenDevNodeKeyFn LinuxSerialDeviceClass::ResolveOpenDevNodeKey(Library library) {
    // A foreign handle gets an empty function. The function returned otherwise captures `this`, so
    // it must not be called once this object is gone.
    if (library != kConfigManager) return {};
    // A device's hardware key is the device itself: its only value is the port name.
    return [this](DevNode device, RegKey& key) {
        if (Find(device) == nullptr) return false;
        // Key and node are the same number, which is why Find serves both.
        key = device;
        return true;
    };
}

// The handle stands for no resource, so there is nothing to give back; CloseKey is empty for the
// same reason.
void LinuxSerialDeviceClass::FreeLibrary(Library) {}

bool LinuxSerialDeviceClass::ReadPortName(RegKey key, std::span<char> buffer) {
    const PresentPort* device = Find(key);
    // The size must be strictly smaller, to leave room for the NUL: with a 7-byte buffer COM255
    // fits and COM1000 fails. The check comes before the copy, so a failure leaves the buffer
    // untouched.
    if (device == nullptr || device->portName.size() >= buffer.size()) return false;
    std::memcpy(buffer.data(), device->portName.c_str(), device->portName.size() + 1);
    return true;
}

void LinuxSerialDeviceClass::CloseKey(RegKey) {}

SerialDeviceDetails LinuxSerialDeviceClass::DeviceDetails(DevNode device) {
    const PresentPort* found = Find(device);
    // An unknown node yields empty details instead of an error.
    return found == nullptr ? SerialDeviceDetails{} : found->details;
}

std::unique_ptr<SerialDeviceClass> MakeSystemSerialDeviceClass(const std::string& portsDir) {
    return std::make_unique<LinuxSerialDeviceClass>(portsDir);
}

}  // namespace platform
