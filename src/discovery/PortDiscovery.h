#pragma once

// TModemLink, TLineList, ComPortInfo, ListComPorts: port and modem discovery.
//
// Port and modem discovery: the serial ports the connection dialog offers.
//
// Two passes build the list. The first walks the present devices of the system's serial port
// class and takes each one's port name; it stops at the first device whose name cannot be read
// or is COM followed by no number of 1 or more, and skips names that do not begin with COM
// (printer ports). The second collects the telephony lines of data modems and adds the ports
// they sit on, upper-cased, unless the list has them already (ignoring case). Every failure
// ends its step quietly.
//
// Threads: everything here runs on the calling thread (the GUI thread), except the monitor
// thread that a TModemLink keeps alive between InitLines and ShutdownLines.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "discovery/ModemThread.h"
#include "platform/SerialDeviceClass.h"
#include "platform/Telephony.h"

namespace discovery {

// What the dialog shows beside a port name (as its tooltip).
struct ComPortInfo {
    std::string name;                         // "COM5"
    std::string devicePath;                   // "/dev/ttyUSB0" or where a port link points; empty for a modem's port
    std::string description;                  // the device's own description (a modem's device name), may be empty
    std::optional<platform::UsbAdapter> usb;  // for USB adapters
    std::string stableLink;                   // its /dev/serial/by-id link, if it has one
};

// Clears `list` and fills it with port names: first the system's serial ports, then the ports
// of data modems. When `details` is given it is cleared and receives one entry per listed name,
// in the same order.
void ListComPorts(std::vector<std::string>& list, std::vector<ComPortInfo>* details = nullptr);

// The same over the given serial device class and telephony service; `monitorWait` bounds each
// wait of the monitor thread.
void ListComPorts(std::vector<std::string>& list, std::vector<ComPortInfo>* details, platform::SerialDeviceClass& ports,
                  platform::Telephony& telephony,
                  std::chrono::milliseconds monitorWait = TModemThread::kDefaultWaitLimit);

// Fills a port list as ListComPorts does.
using PortLister = std::function<void(std::vector<std::string>&, std::vector<ComPortInfo>*)>;

// The ports as the connection dialog offers them: sorted as text without regard to case (COM10
// before COM2), each with what is known of it (only its name, when nothing is).
std::vector<ComPortInfo> SortedComPorts(const PortLister& lister);

// One data-modem line.
struct TLineInfo {
    static constexpr std::size_t kMaxNameLength = 255;

    std::string deviceName;  // what the line gives for "comm", at most kMaxNameLength characters
    std::string portName;    // what it gives for "comm/datamodem/portname", or the device name when that is empty
    std::uint32_t deviceId = 0;
    platform::Telephony::Event notificationEvent = 0;  // "lbcommev<deviceId>", owned
};

// The line records behind one lock: adding a record, merging the names and freeing the records
// each hold it while they work on the records.
class TLineList {
public:
    using Records = std::vector<std::unique_ptr<TLineInfo>>;

    void Add(std::unique_ptr<TLineInfo> record) {
        const std::lock_guard lock(mutex_);
        records_.push_back(std::move(record));
    }
    // Runs `work` on the records while holding the lock.
    template <typename Work>
    void WithLock(Work&& work) {
        const std::lock_guard lock(mutex_);
        work(records_);
    }

private:
    std::mutex mutex_;
    Records records_;
};

// The data-modem lines of one telephony instance. Created → initialised (InitLines: instance,
// monitor thread, records) → shut down (ShutdownLines), which is the created state again.
class TModemLink {
public:
    explicit TModemLink(platform::Telephony& telephony,
                        std::chrono::milliseconds monitorWait = TModemThread::kDefaultWaitLimit);
    ~TModemLink();
    TModemLink(const TModemLink&) = delete;
    TModemLink& operator=(const TModemLink&) = delete;

    // Releases what an earlier call set up, initialises the telephony service, starts the
    // monitor thread and records every line that is a data modem able to make calls and
    // names its device and port. False when the service could not be initialised.
    bool InitLines();
    // Appends each recorded port name, upper-cased, that `list` does not hold yet (ignoring
    // case); `details` receives an entry for each name appended.
    void MergePortNames(std::vector<std::string>& list, bool clearFirst, std::vector<ComPortInfo>* details = nullptr);
    // Stops the monitor thread, frees the records and their events and shuts the instance down;
    // returns when the monitor thread has ended.
    void ShutdownLines();

private:
    void AddLineIfDataModem(std::uint32_t deviceId);

    platform::Telephony& telephony_;
    const std::chrono::milliseconds monitorWait_;
    std::unique_ptr<TModemThread> thread_;
    platform::Telephony::LineApp lineApp_ = 0;
    platform::Telephony::Event notificationEvent_ = 0;  // owned by the telephony instance
    TLineList lines_;
};

}  // namespace discovery
