/*
 * Opens, configures and releases a serial device and connects it to a dispatcher and to user
 * callbacks. Settings are kept in the port object; opening translates them for the device,
 * attaches it to the channel, registers a handle and creates the dispatcher, and releasing undoes
 * this in reverse order. The channel carries the data and decides whether the port counts as open,
 * while dispatcher_ shows whether a device still has to be released. The two differ once a device
 * has vanished, so SetOpen looks at both.
 */
#include "comms/ComPort.h"

#include <algorithm>
#include <optional>

#include "codes/Exceptions.h"
#include "codes/SystemErrorCodes.h"
#include "platform/ComNames.h"
#include "platform/NetworkPortName.h"
#include "platform/ProgramFolder.h"
#include "platform/SerialDevice.h"

namespace comms {

namespace {

using codes::CheckException;

// Opens the port's device (`path`, nothing when its name leads to none); every failure is raised
// here as its exception, and `error` keeps the system's error number (0 when there is no device).
std::unique_ptr<platform::SerialDevice> OpenComDevice(int comNumber, const std::optional<std::string>& path,
                                                      const platform::SerialSettings& settings, int& error) {
    // Cleared first, so that a failure before any device is tried reports 0 and not the number
    // left by an earlier open.
    error = 0;
    // CheckException throws for these negative codes, so the path is dereferenced only when it has
    // a value, and the returned device is not null.
    if (comNumber == 0) codes::CheckException(codes::ecNoPortSelected);
    if (!path) codes::CheckException(codes::ecBadId);
    auto device = platform::SerialDevice::Open(*path, settings, error);
    if (!device) codes::CheckException(codes::SystemErrorCode(error, codes::soDeviceOpen));
    return device;
}

platform::SerialParity DeviceParity(TParity parity) {
    switch (parity) {
        case TParity::pOdd:
            return platform::SerialParity::Odd;
        case TParity::pEven:
            return platform::SerialParity::Even;
        case TParity::pMark:
            return platform::SerialParity::Mark;
        case TParity::pSpace:
            return platform::SerialParity::Space;
        case TParity::pNone:
            break;
    }
    return platform::SerialParity::None;
}

platform::SerialSettings DeviceSettings(const TLineSettings& line, TSWFlowOptions swFlow, unsigned hwFlow, bool rs485) {
    platform::SerialSettings settings;
    settings.baud = line.Baud;
    settings.dataBits = line.DataBits;
    settings.stopBits = line.StopBits;
    settings.parity = DeviceParity(line.Parity);
    // The kernel has one switch for RTS/CTS in both directions.
    settings.rtsCts = (hwFlow & (hwfUseRTS | hwfRequireCTS)) != 0;
    // Each direction has its own switch: swfReceive sets only xonIn, swfTransmit only xonOut, and
    // swfBoth sets the two.
    settings.xonIn = swFlow == TSWFlowOptions::swfReceive || swFlow == TSWFlowOptions::swfBoth;
    settings.xonOut = swFlow == TSWFlowOptions::swfTransmit || swFlow == TSWFlowOptions::swfBoth;
    settings.rs485 = rs485;
    return settings;
}

}  // namespace

TApdComPort::TApdComPort(const platform::Clock& clock, std::uint32_t msPerTick)
    : portsDir_(platform::PortLinksFolder()), channel_(clock, msPerTick) {
    line_.Baud = 19200;
}

// ReleaseDevice rethrows callback failures only after the device is detached, so swallowing them
// here does not cut the release short.
TApdComPort::~TApdComPort() {
    try {
        if (dispatcher_) ReleaseDevice();
    } catch (...) {
        // A user callback's failure must not escape a destructor; the device is released anyway.
    }
}

std::optional<std::string> TApdComPort::DevicePath() const {
    return platform::PortDevice(comNumber_, givenPath_, portsDir_);
}

// True only if the device path parses as a network port name with the raw TCP scheme; a port whose
// name leads to no device gives false.
bool TApdComPort::LineSetElsewhere() const {
    const auto device = DevicePath();
    const auto name = device ? platform::ParseNetworkPortName(*device) : std::nullopt;
    return name && name->scheme == platform::NetworkScheme::RawTcp;
}

// Opening a usable port and closing one without a dispatcher do nothing, so repeated calls send no
// further callbacks.
void TApdComPort::SetOpen(bool open) {
    RejectFromHandler();
    if (open) {
        if (Open()) return;
        // If a callback fails during this release, its exception leaves SetOpen and the port stays
        // closed.
        if (dispatcher_) ReleaseDevice();  // the device vanished: let go of it before reopening
        OpenDevice();
    } else if (dispatcher_) {
        ReleaseDevice();
    }
}

void TApdComPort::PutBlock(const void* bytes, std::size_t count) {
    // The tap sees the bytes before they can reach the device: a fast answer must not come
    // first in its record. A closed port refuses them, so the tap is spared those.
    if (Open()) TapSent(bytes, count);
    channel_.Write(static_cast<const std::uint8_t*>(bytes), count);
}

void TApdComPort::SetLineTap(LineTap* tap) {
    TApdCustomComPort::SetLineTap(tap);
    channel_.SetTapping(tap != nullptr);
}

void TApdComPort::SetDataPointer(void* data, int slot) {
    if (slot < 1 || slot > kDataSlots) throw codes::EAPDException("Invalid data pointer slot " + std::to_string(slot));
    // Slots count from 1, so slot 1 is index 0 and slot 8 is index 7.
    dataSlots_[static_cast<std::size_t>(slot - 1)] = data;
}

void* TApdComPort::GetDataPointer(int slot) {
    return slot < 1 || slot > kDataSlots ? nullptr : dataSlots_[static_cast<std::size_t>(slot - 1)].load();
}

void TApdComPort::RegisterUserCallbackEx(void* owner, TApdUserCallbackEx callback) {
    userCallbacks_.emplace_back(owner, std::move(callback));
}

// Removes every entry of the owner, since registering the same owner twice stores two.
void TApdComPort::DeregisterUserCallbackEx(void* owner) {
    std::erase_if(userCallbacks_, [owner](const auto& entry) { return entry.first == owner; });
}

// On a closed port the new value is merely kept for the next OpenDevice. On an open one, a refusal
// by the device is thrown, which makes ChangeLine put the previous value back.
void TApdComPort::ApplyLineSettings() {
    if (!Open()) return;
    if (const int error = channel_.Configure(DeviceSettings(line_, swFlow_, hwFlow_, rs485_)); error != 0) {
        codes::CheckException(codes::SystemErrorCode(error, codes::soDeviceOpen));
    }
}

void TApdComPort::OpenDevice() {
    const platform::SerialSettings settings = DeviceSettings(line_, swFlow_, hwFlow_, rs485_);
    // If opening throws, nothing has been attached or registered yet and dispatcher_ is still
    // empty.
    channel_.Attach(OpenComDevice(comNumber_, DevicePath(), settings, openError_), settings);
    const std::uint16_t handle = RegisterDispatcher(this);
    // Stored before the dispatcher exists, because its thread may run handlers at once and they
    // can ask for DispatcherHandle().
    dispatcherHandle_ = handle;
    dispatcher_ = std::make_unique<Dispatcher>(channel_, handlers_, handle,
                                               [this](std::string_view bytes) { TapReceived(bytes); });
    // A failing ctOpen callback does not undo the open: the caller gets the exception, but the
    // port stays open until it is released.
    if (const auto failure = NotifyUsers(ctOpen)) std::rethrow_exception(failure);
}

void TApdComPort::ReleaseDevice() {
    const auto closingFailure = NotifyUsers(ctClosing);
    // Must come before Stop, which joins the thread: a handler waiting for output room is refused
    // here and can return, instead of holding up the join.
    channel_.BeginClose();
    dispatcher_->Stop();
    dispatcher_.reset();
    UnregisterDispatcher(dispatcherHandle_.exchange(0));
    channel_.Detach();
    const auto closedFailure = NotifyUsers(ctClosed);
    // Callback failures wait until the device is gone, so they cannot leave it half released. If
    // both rounds failed, the ctClosing exception is the one thrown.
    if (closingFailure) std::rethrow_exception(closingFailure);
    if (closedFailure) std::rethrow_exception(closedFailure);
}

// Closing from the dispatcher thread would make that thread wait for its own end. Without a
// dispatcher there is no such thread to check.
void TApdComPort::RejectFromHandler() const {
    if (dispatcher_ && dispatcher_->OnDispatcherThread()) {
        throw codes::EAPDException(std::string("The port cannot be opened or closed from its own event handler"));
    }
}

std::exception_ptr TApdComPort::NotifyUsers(TApdCallbackType kind) {
    std::exception_ptr first;
    // Working on the copy also means that an owner deregistered during the round is still called
    // in it.
    const auto callbacks = userCallbacks_;  // a callback may deregister itself meanwhile
    for (const auto& [owner, callback] : callbacks) {
        try {
            callback(*this, kind);
        } catch (...) {
            // A failure does not stop the round: the remaining callbacks still run, and later
            // exceptions are dropped in favour of the first.
            if (!first) first = std::current_exception();
        }
    }
    return first;
}

}  // namespace comms
