#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "platform/LowLatency.h"
#include "platform/NetworkSerialDevice.h"
#include "platform/PortHolders.h"
#include "platform/SerialDevice.h"

namespace platform {

namespace {

struct SpeedCode {
    std::int32_t baud;
    speed_t code;
};

constexpr std::array kSpeeds{
    SpeedCode{50, B50},           SpeedCode{75, B75},           SpeedCode{110, B110},
    SpeedCode{134, B134},         SpeedCode{150, B150},         SpeedCode{200, B200},
    SpeedCode{300, B300},         SpeedCode{600, B600},         SpeedCode{1200, B1200},
    SpeedCode{1800, B1800},       SpeedCode{2400, B2400},       SpeedCode{4800, B4800},
    SpeedCode{9600, B9600},       SpeedCode{19200, B19200},     SpeedCode{38400, B38400},
    SpeedCode{57600, B57600},     SpeedCode{115200, B115200},   SpeedCode{230400, B230400},
    SpeedCode{460800, B460800},   SpeedCode{500000, B500000},   SpeedCode{576000, B576000},
    SpeedCode{921600, B921600},   SpeedCode{1000000, B1000000}, SpeedCode{1152000, B1152000},
    SpeedCode{1500000, B1500000}, SpeedCode{2000000, B2000000}, SpeedCode{2500000, B2500000},
    SpeedCode{3000000, B3000000}, SpeedCode{3500000, B3500000}, SpeedCode{4000000, B4000000},
};

bool SpeedFor(std::int32_t baud, speed_t& code) {
    for (const auto& speed : kSpeeds) {
        if (speed.baud == baud) {
            code = speed.code;
            return true;
        }
    }
    return false;
}

bool CharacterSizeFor(int dataBits, tcflag_t& size) {
    switch (dataBits) {
        case 5:
            size = CS5;
            return true;
        case 6:
            size = CS6;
            return true;
        case 7:
            size = CS7;
            return true;
        case 8:
            size = CS8;
            return true;
        default:
            return false;
    }
}

tcflag_t ParityFlags(SerialParity parity) {
    switch (parity) {
        case SerialParity::Odd:
            return PARENB | PARODD;
        case SerialParity::Even:
            return PARENB;
        case SerialParity::Mark:
            return PARENB | CMSPAR | PARODD;
        case SerialParity::Space:
            return PARENB | CMSPAR;
        case SerialParity::None:
            break;
    }
    return 0;
}

// Raw 8-bit (or 5..7-bit) mode with the settings' framing and flow control. Returns 0 or errno.
int BuildTermios(const SerialSettings& settings, termios& t) {
    speed_t speed = 0;
    tcflag_t size = 0;
    if (!SpeedFor(settings.baud, speed) || !CharacterSizeFor(settings.dataBits, size) ||
        !IsSupportedStopBits(settings.stopBits)) {
        return EINVAL;
    }
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL | size | ParityFlags(settings.parity);
    if (settings.stopBits == 2) t.c_cflag |= CSTOPB;
    if (settings.rtsCts) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (settings.xonOut) t.c_iflag |= IXON;
    if (settings.xonIn) t.c_iflag |= IXOFF;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return errno;
    return 0;
}

class PosixSerialDevice final : public SerialDevice {
public:
    PosixSerialDevice(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}

    ~PosixSerialDevice() override {
        // Unsent bytes are dropped: otherwise the last close of a port whose peer holds CTS
        // off would wait for the driver's closing time (30 s by default).
        ::tcflush(fd_, TCOFLUSH);
        latency_.Restore(fd_);
        ::ioctl(fd_, TIOCNXCL);  // the next opener, of any privilege, may have the device again
        ::close(fd_);
        ::close(wakeFd_);
    }

    PosixSerialDevice(const PosixSerialDevice&) = delete;
    PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

    // For as long as the device stays open; the destructor puts the driver back.
    void LowerLatency(const std::string& path) { latency_ = LowLatency::Request(fd_, path); }

    int Configure(const SerialSettings& settings) override {
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) return errno;
        if (const int error = BuildTermios(settings, t); error != 0) return error;
        if (::tcsetattr(fd_, TCSANOW, &t) != 0) return errno;
        ApplyRs485(settings.rs485);
        return 0;
    }

    IoResult Read(std::uint8_t* buffer, std::size_t capacity) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, capacity);
            if (n > 0) return {static_cast<std::size_t>(n), false};
            // A tty reads 0 bytes only after a hang-up: non-blocking reads without data fail
            // with EAGAIN instead.
            if (n == 0) return {0, true};
            if (errno == EINTR) continue;
            return {0, errno != EAGAIN && errno != EWOULDBLOCK};
        }
    }

    IoResult Write(const std::uint8_t* bytes, std::size_t count) override {
        for (;;) {
            const ssize_t n = ::write(fd_, bytes, count);
            if (n >= 0) return {static_cast<std::size_t>(n), false};
            if (errno == EINTR) continue;
            return {0, errno != EAGAIN && errno != EWOULDBLOCK};
        }
    }

    std::size_t OutputQueued() override {
        int queued = 0;
        return ::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<std::size_t>(queued) : 0;
    }

    std::optional<std::uint8_t> ModemStatus() override {
        int lines = 0;
        if (::ioctl(fd_, TIOCMGET, &lines) != 0) return std::nullopt;
        std::uint8_t bits = 0;
        if (lines & TIOCM_CTS) bits |= kModemCTS;
        if (lines & TIOCM_DSR) bits |= kModemDSR;
        if (lines & TIOCM_RNG) bits |= kModemRI;
        if (lines & TIOCM_CAR) bits |= kModemDCD;
        return bits;
    }

    void DiscardInput() override { ::tcflush(fd_, TCIFLUSH); }
    void DiscardOutput() override { ::tcflush(fd_, TCOFLUSH); }

    WaitResult Wait(bool forRead, bool forWrite, int timeoutMs) override {
        const short deviceEvents = static_cast<short>((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0));
        std::array<pollfd, 2> fds{pollfd{fd_, deviceEvents, 0}, pollfd{wakeFd_, POLLIN, 0}};
        WaitResult result;
        if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return result;  // time-out or EINTR
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = ::read(wakeFd_, &count, sizeof count);
        }
        const short events = fds[0].revents;
        result.readable = (events & POLLIN) != 0;
        result.writable = (events & POLLOUT) != 0;
        result.hangup = (events & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        return result;
    }

    void Wake() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    }

private:
    // RS-485 direction control by RTS. Drivers without it (pseudo-terminals, most USB
    // adapters) reject the request; the port then works as a plain RS-232 port.
    void ApplyRs485(bool on) {
        if (!on && !rs485Enabled_) return;
        serial_rs485 config{};
        if (on) config.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        if (::ioctl(fd_, TIOCSRS485, &config) == 0) rs485Enabled_ = on;
    }

    int fd_;
    int wakeFd_;
    bool rs485Enabled_ = false;
    LowLatency latency_;
};

// A program that opened the device without its lock (`cat`, a terminal program) would take the
// unit's replies all the same. Our own descriptors, the one just opened among them, are no other
// program's; a pseudo-terminal's master is another device, so whoever plays the far end of one
// is no holder either. Only the processes /proc shows us are seen.
bool HeldByAnotherProcess(const std::string& path) {
    const int self = static_cast<int>(::getpid());
    const auto holders = FindPortHolders(path);
    return std::any_of(holders.begin(), holders.end(), [self](const PortHolder& holder) { return holder.pid != self; });
}

// Opens and locks a terminal device; returns the descriptor or -1 with `error` set.
int OpenExclusive(const std::string& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    termios t{};
    int failure = 0;
    if (::tcgetattr(fd, &t) != 0) {
        failure = errno;  // not a terminal device
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another holder of the lock (in this or another process): the port is in use. The
        // lock also covers privileged openers, whom TIOCEXCL does not stop.
        failure = (errno == EWOULDBLOCK || errno == EAGAIN) ? EBUSY : errno;
    } else if (::ioctl(fd, TIOCEXCL) != 0) {
        failure = errno;
    } else if (HeldByAnotherProcess(path)) {
        failure = EBUSY;
    }
    if (failure != 0) {
        ::close(fd);
        error = failure;
        return -1;
    }
    return fd;
}

}  // namespace

bool IsSupportedBaud(std::int32_t baud) {
    speed_t code = 0;
    return SpeedFor(baud, code);
}

bool IsSupportedDataBits(int dataBits) {
    tcflag_t size = 0;
    return CharacterSizeFor(dataBits, size);
}

bool IsSupportedStopBits(int stopBits) {
    return stopBits == 1 || stopBits == 2;
}

std::unique_ptr<SerialDevice> SerialDevice::Open(const std::string& path, const SerialSettings& settings, int& error) {
    error = 0;
    if (IsNetworkPortName(path)) {
        const auto name = ParseNetworkPortName(path);
        if (!name) {
            error = EINVAL;
            return nullptr;
        }
        return OpenNetworkSerialDevice(*name, settings, error);
    }
    const int fd = OpenExclusive(path, error);
    if (fd < 0) return nullptr;
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        error = errno;
        ::close(fd);
        return nullptr;
    }
    auto device = std::make_unique<PosixSerialDevice>(fd, wakeFd);
    error = device->Configure(settings);
    if (error != 0) return nullptr;
    device->DiscardInput();  // a fresh open starts with nothing received
    device->LowerLatency(path);
    return device;
}

}  // namespace platform
