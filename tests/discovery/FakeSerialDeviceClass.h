#pragma once

// FakeSerialDeviceClass: a serial device class played from a script.
//
// A serial device class played from a script: the devices in enumeration order and the ways
// the class, its device set and the configuration manager can fail. It counts what is handed
// out and given back. Single-threaded, like the discovery's first pass.
//
// Kept beside the discovery tests, its only users: it stands in for a platform service that
// nothing else in the tests replaces.

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/SerialDeviceClass.h"

namespace testsupport {

struct FakePortDevice {
    std::optional<std::string> portName;  // nothing: the hardware key has no "portname" value
    bool keyOpens = true;
    std::string devicePath;
    std::string description;
};

inline FakePortDevice Port(std::string name) {
    return {std::move(name), true, {}, {}};
}
inline FakePortDevice PortWithoutName() {
    return {std::nullopt, true, {}, {}};
}
inline FakePortDevice PortWithoutKey() {
    return {"COM9", false, {}, {}};
}

class FakeSerialDeviceClass final : public platform::SerialDeviceClass {
public:
    // The script.
    std::vector<FakePortDevice> devices;
    std::uint32_t guidCount = 1;
    bool guidsFail = false;  // the call with room for the GUIDs fails
    bool noDeviceSet = false;
    bool noConfigManager = false;
    bool noOpenKeyFunction = false;

    // What was handed out and not given back yet.
    int openSets = 0;
    int loadedLibraries = 0;
    int openKeys = 0;
    bool AllReleased() const { return openSets == 0 && loadedLibraries == 0 && openKeys == 0; }

    bool ClassGuidsFromName(const std::string& className, std::span<platform::ClassGuid> guids,
                            std::uint32_t& count) override {
        count = className == kPortsClassName ? guidCount : 0;
        return count > 0 && guids.size() >= count && !guidsFail;
    }
    DeviceSet GetPresentDevices(const platform::ClassGuid&) override {
        if (noDeviceSet) return 0;
        ++openSets;
        return kSet;
    }
    bool EnumDevice(DeviceSet set, std::uint32_t memberIndex, DevNode& device) override {
        if (set != kSet || memberIndex >= devices.size()) return false;
        device = memberIndex + 1;
        return true;
    }
    void DestroyDeviceSet(DeviceSet set) override {
        if (set == kSet) --openSets;
    }
    Library LoadConfigManager() override {
        if (noConfigManager) return 0;
        ++loadedLibraries;
        return kLibrary;
    }
    OpenDevNodeKeyFn ResolveOpenDevNodeKey(Library library) override {
        if (library != kLibrary || noOpenKeyFunction) return {};
        return [this](DevNode device, RegKey& key) {
            if (!Device(device).keyOpens) return false;
            ++openKeys;
            key = device;
            return true;
        };
    }
    void FreeLibrary(Library library) override {
        if (library == kLibrary) --loadedLibraries;
    }
    bool ReadPortName(RegKey key, std::span<char> buffer) override {
        const std::optional<std::string>& name = Device(key).portName;
        if (!name || name->size() >= buffer.size()) return false;
        std::memcpy(buffer.data(), name->c_str(), name->size() + 1);
        return true;
    }
    void CloseKey(RegKey) override { --openKeys; }
    platform::SerialDeviceDetails DeviceDetails(DevNode device) override {
        return {Device(device).devicePath, Device(device).description, std::nullopt, {}};
    }

private:
    static constexpr DeviceSet kSet = 0x5e7;
    static constexpr Library kLibrary = 0x11b;

    const FakePortDevice& Device(std::uint64_t node) const { return devices.at(node - 1); }
};

}  // namespace testsupport
