/*
 * Builds the port list in two passes and offers a sorted view of it. ListComPorts runs the
 * device-class pass first and goes on to a local TModemLink only if that pass could start.
 * InitLines brings up the telephony instance with its monitor thread and stores one record per
 * usable modem line, which MergePortNames then reads. ShutdownLines undoes this and also suits an
 * object that was never initialised, so InitLines and the destructor both call it.
 */
#include "discovery/PortDiscovery.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/ProgramFolder.h"

namespace discovery {

namespace {

using platform::SerialDeviceClass;
using platform::Telephony;

constexpr const char* kTelephonyAppName = "Lintelbox";
constexpr const char* kLineEventPrefix = "lbcommev";

// Runs a release step when the scope ends, however it ends.
template <typename Release>
class OnExit {
public:
    explicit OnExit(Release release) : release_(std::move(release)) {}
    ~OnExit() { release_(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    Release release_;
};

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return UpperAscii(c); });
    return text;
}

// The four-iterator form of std::equal also compares lengths, so COM1 does not match COM10.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

// The && chain stops at the first mismatch, a NUL included, so a name shorter than three
// characters is not read past its end.
bool StartsWithCom(const char* name) {
    return UpperAscii(name[0]) == 'C' && UpperAscii(name[1]) == 'O' && UpperAscii(name[2]) == 'M';
}

// The number after "COM" as the C library reads it: optional blanks and sign, then the leading
// digits; 0 when there are none.
long ComNumber(const char* name) {
    return std::strtol(name + 3, nullptr, 10);
}

// A name as the line's fixed 256-byte buffers hold it: up to its first NUL, at most 255 characters.
std::string FixedName(const std::string& text) {
    return text.substr(0, std::min(text.find('\0'), TLineInfo::kMaxNameLength));
}

// The serial port class's devices, in enumeration order. False when the class, its devices or
// the configuration manager cannot be had: then the modem pass is skipped as well.
bool ListSystemPorts(SerialDeviceClass& ports, std::vector<std::string>& list, std::vector<ComPortInfo>* details) {
    // The first call passes no room and serves only to obtain the count, which alone is checked;
    // the second fills a vector of that size.
    std::uint32_t guidCount = 0;
    ports.ClassGuidsFromName(SerialDeviceClass::kPortsClassName, {}, guidCount);
    if (guidCount < 1) return false;
    std::vector<platform::ClassGuid> guids(guidCount);
    if (!ports.ClassGuidsFromName(SerialDeviceClass::kPortsClassName, guids, guidCount)) return false;

    const SerialDeviceClass::DeviceSet set = ports.GetPresentDevices(guids.front());
    if (set == 0) return false;
    const OnExit destroySet([&] { ports.DestroyDeviceSet(set); });
    const SerialDeviceClass::Library configManager = ports.LoadConfigManager();
    if (configManager == 0) return false;
    // Guards run in reverse order of declaration: the library is freed first, then the device set.
    // The function resolved from the library is used only while this guard holds it.
    const OnExit freeLibrary([&] { ports.FreeLibrary(configManager); });
    const SerialDeviceClass::OpenDevNodeKeyFn openDevNodeKey = ports.ResolveOpenDevNodeKey(configManager);
    if (!openDevNodeKey) return false;

    // Filled once: a shorter name read after a longer one ends at its own NUL.
    std::array<char, SerialDeviceClass::kPortNameBufferSize> portName{};
    for (std::uint32_t index = 0;; ++index) {
        SerialDeviceClass::DevNode device = 0;
        SerialDeviceClass::RegKey key = 0;
        if (!ports.EnumDevice(set, index, device) || !openDevNodeKey(device, key)) break;
        const bool read = ports.ReadPortName(key, portName);
        // Closed before the result is looked at, so that neither the break nor the continue below
        // leaves the key open.
        ports.CloseKey(key);
        if (!read) break;
        if (!StartsWithCom(portName.data())) continue;
        // LPT1 was skipped above and the walk went on; COM0 or COMX ends it here, keeping the
        // names already listed.
        if (ComNumber(portName.data()) < 1) break;
        list.emplace_back(portName.data());
        if (details != nullptr) {
            const platform::SerialDeviceDetails found = ports.DeviceDetails(device);
            details->push_back({list.back(), found.devicePath, found.description, found.usb, found.stableLink});
        }
    }
    return true;
}

}  // namespace

std::vector<ComPortInfo> SortedComPorts(const PortLister& lister) {
    std::vector<std::string> names;
    std::vector<ComPortInfo> details;
    lister(names, &details);
    std::vector<ComPortInfo> ports;
    for (const std::string& name : names) {
        const auto known =
            std::find_if(details.begin(), details.end(), [&](const ComPortInfo& info) { return info.name == name; });
        ports.push_back(known != details.end() ? *known : ComPortInfo{name, {}, {}, std::nullopt, {}});
    }
    // Stable, so names that differ only in case, which compare equal here, keep the lister's
    // order.
    std::stable_sort(ports.begin(), ports.end(), [](const ComPortInfo& a, const ComPortInfo& b) {
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) { return UpperAscii(x) < UpperAscii(y); });
    });
    return ports;
}

void ListComPorts(std::vector<std::string>& list, std::vector<ComPortInfo>* details) {
    const auto ports = platform::MakeSystemSerialDeviceClass(platform::PortLinksFolder());
    const auto telephony = platform::MakeSystemTelephony();
    ListComPorts(list, details, *ports, *telephony);
}

void ListComPorts(std::vector<std::string>& list, std::vector<ComPortInfo>* details, platform::SerialDeviceClass& ports,
                  platform::Telephony& telephony, std::chrono::milliseconds monitorWait) {
    list.clear();
    if (details != nullptr) details->clear();
    // ListSystemPorts returns false only before it adds its first name, so both outputs are empty
    // here.
    if (!ListSystemPorts(ports, list, details)) return;

    TModemLink modems(telephony, monitorWait);
    // The result can be ignored: after a failure there are no records, and the merge adds nothing.
    modems.InitLines();
    modems.MergePortNames(list, false, details);
}

TModemLink::TModemLink(platform::Telephony& telephony, std::chrono::milliseconds monitorWait)
    : telephony_(telephony), monitorWait_(monitorWait) {}

TModemLink::~TModemLink() {
    ShutdownLines();
}

bool TModemLink::InitLines() {
    ShutdownLines();
    std::uint32_t apiVersion = platform::kTelephonyHighestVersion;
    const std::optional<Telephony::Instance> instance = telephony_.Initialize(kTelephonyAppName, apiVersion);
    if (!instance) return false;
    lineApp_ = instance->lineApp;
    notificationEvent_ = instance->notificationEvent;
    // Started before any line is opened, so notifications are drained during the whole collection.
    // The thread copies both handles, so they must be set first.
    thread_ = std::make_unique<TModemThread>(telephony_, lineApp_, notificationEvent_, monitorWait_);
    for (std::uint32_t deviceId = 0; deviceId < instance->lineCount; ++deviceId) AddLineIfDataModem(deviceId);
    return true;
}

void TModemLink::AddLineIfDataModem(std::uint32_t deviceId) {
    const auto version = telephony_.NegotiateApiVersion(lineApp_, deviceId, platform::kTelephonyLowestVersion,
                                                        platform::kTelephonyHighestVersion);
    if (!version) return;
    const auto caps = telephony_.GetDevCaps(lineApp_, deviceId, *version);
    if (!caps || (caps->mediaModes & platform::kMediaModeDataModem) == 0 ||
        (caps->lineFeatures & platform::kLineFeatureMakeCall) == 0) {
        return;
    }
    const auto line = telephony_.OpenLine(lineApp_, deviceId, *version, platform::kMediaModeDataModem);
    if (!line) return;
    std::optional<std::string> deviceName;
    std::optional<std::string> portName;
    {
        // Closes the line at the end of this inner block, also on the two early returns; the
        // record needs only the strings.
        const OnExit closeLine([&] { telephony_.CloseLine(*line); });
        deviceName = telephony_.GetId(*line, "comm");
        if (!deviceName) return;
        portName = telephony_.GetId(*line, "comm/datamodem/portname");
        if (!portName) return;
    }
    auto record = std::make_unique<TLineInfo>();
    record->deviceName = FixedName(*deviceName);
    record->portName = FixedName(*portName);
    if (record->portName.empty()) record->portName = record->deviceName;
    record->deviceId = deviceId;
    // Device 3 gets lbcommev3. TLineInfo has no destructor that closes the event, so ShutdownLines
    // must do it before dropping the record.
    record->notificationEvent = telephony_.CreateEvent(kLineEventPrefix + std::to_string(deviceId));
    lines_.Add(std::move(record));
}

void TModemLink::MergePortNames(std::vector<std::string>& list, bool clearFirst, std::vector<ComPortInfo>* details) {
    if (clearFirst) {
        list.clear();
        if (details != nullptr) details->clear();
    }
    lines_.WithLock([&](const TLineList::Records& records) {
        for (const auto& record : records) {
            std::string name = UpperAscii(record->portName);
            // Checked against the growing list, so duplicates among the records are caught too:
            // with COM3 listed, records com3, com5 and COM5 add COM5 once.
            const bool known = std::any_of(list.begin(), list.end(),
                                           [&](const std::string& entry) { return EqualIgnoringCase(entry, name); });
            if (known) continue;
            // Must precede the push_back below, which moves name away.
            if (details != nullptr) details->push_back({name, {}, record->deviceName, std::nullopt, {}});
            list.push_back(std::move(name));
        }
    });
}

void TModemLink::ShutdownLines() {
    if (thread_) {
        // The flag is set before the pulse, so a monitor thread woken by it finds the request
        // while draining messages. The pulse alone does not end the thread, which then waits
        // again.
        thread_->Terminate();
        telephony_.PulseEvent(notificationEvent_);
    }
    lines_.WithLock([&](TLineList::Records& records) {
        for (const auto& record : records) {
            if (record->notificationEvent != 0) telephony_.CloseEvent(record->notificationEvent);
        }
        records.clear();
    });
    // Comes before the join: the shutdown makes the monitor's next wait fail, whereas joining
    // first could last until a wait timed out, up to monitorWait_.
    if (lineApp_ != 0) telephony_.Shutdown(lineApp_);
    thread_.reset();
    // Zero marks the created state, so a second call does not shut the same instance down twice.
    lineApp_ = 0;
    notificationEvent_ = 0;
}

}  // namespace discovery
