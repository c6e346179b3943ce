#pragma once

// SerialDevice, SerialSettings: an open serial device.
//
// An open serial device (a real port, the slave side of a pseudo-terminal, or a port on a serial
// server over TCP), non-blocking, in raw 8-bit mode, used exclusively by this process. While a
// local port is open, a USB adapter is asked to hand over received bytes at once
// (platform/LowLatency.h); closing puts it back.
//
// Thread rules
//  - The object is not locked inside. Its user serialises Read, Write, Configure, OutputQueued,
//    ModemStatus and the Discard calls (the comms layer holds its port lock around them).
//  - Wait is called by one thread at a time (the port's dispatcher) and may run concurrently
//    with the calls above; Wake may be called from any thread at any time and makes a running
//    or the next Wait return at once.
//
// Error rules
//  - Open reports failure as an error number (errno values as <cerrno> names them). A device
//    that another opener holds reports EBUSY, whichever way the conflict was noticed: its lock,
//    or another process that has it open without one.
//  - Read and Write never fail silently: a device that has gone away (hang-up, unplug, far
//    end of a pseudo-terminal closed) is reported through IoResult::gone; every other
//    condition is a count of bytes moved, possibly 0.
//  - Modem lines that the driver cannot report, and RS-485 control that it lacks, are "not
//    available", never an error.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

enum class SerialParity : std::uint8_t { None, Odd, Even, Mark, Space };

struct SerialSettings {
    std::int32_t baud = 9600;
    int dataBits = 8;  // 5 to 8
    int stopBits = 1;  // 1 or 2
    SerialParity parity = SerialParity::None;
    bool rtsCts = false;  // hardware flow control in both directions
    bool xonIn = false;   // we send XON/XOFF to pace the peer
    bool xonOut = false;  // we obey XON/XOFF from the peer
    bool rs485 = false;   // RTS switches the transmitter (where the driver supports it)
};

// Whether a device can be set to a line value: a bit rate the system has a code for, 5 to 8 data
// bits, 1 or 2 stop bits. Open and Configure refuse any other with EINVAL.
bool IsSupportedBaud(std::int32_t baud);
bool IsSupportedDataBits(int dataBits);
bool IsSupportedStopBits(int stopBits);

// Modem status bits, as the engine knows them.
inline constexpr std::uint8_t kModemCTS = 0x10;
inline constexpr std::uint8_t kModemDSR = 0x20;
inline constexpr std::uint8_t kModemRI = 0x40;
inline constexpr std::uint8_t kModemDCD = 0x80;

struct IoResult {
    std::size_t count = 0;  // bytes moved
    bool gone = false;      // the device has disappeared; it will never move a byte again
};

struct WaitResult {
    bool readable = false;
    bool writable = false;
    bool hangup = false;  // the device reports a hang-up or an error condition
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Opens `path` exclusively and configures it. On failure returns null and sets `error`. A
    // network port name (rfc2217://HOST:PORT, tcp://HOST:PORT) opens a connection to a serial
    // server instead (NetworkSerialDevice.h), which the server keeps for one client at a time.
    static std::unique_ptr<SerialDevice> Open(const std::string& path, const SerialSettings& settings, int& error);

    // Applies new line settings; returns 0 or an error number.
    virtual int Configure(const SerialSettings& settings) = 0;

    virtual IoResult Read(std::uint8_t* buffer, std::size_t capacity) = 0;
    virtual IoResult Write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Bytes the driver still holds for sending (0 where it cannot tell).
    virtual std::size_t OutputQueued() = 0;
    // The modem status bits, or nothing when the device has no modem lines.
    virtual std::optional<std::uint8_t> ModemStatus() = 0;
    virtual void DiscardInput() = 0;
    virtual void DiscardOutput() = 0;

    // Waits until the device is readable (when asked), writable (when asked), hung up, woken,
    // or `timeoutMs` passed.
    virtual WaitResult Wait(bool forRead, bool forWrite, int timeoutMs) = 0;
    virtual void Wake() = 0;
};

}  // namespace platform
