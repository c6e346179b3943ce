#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/NetworkSerialDevice.h"
#include "platform/TelnetCodec.h"

namespace platform {

namespace {

// After the options are settled, what arrives until the line has been quiet this long is what
// the server kept from an earlier client, or its greeting: none of it is the unit's answer.
constexpr int kDrainQuietMs = 100;
constexpr int kDrainLongestMs = 1000;
// Data bytes taken from the caller per write: at most twice as many go on the wire.
constexpr std::size_t kWriteChunk = 4096;
constexpr std::size_t kReadChunk = 8192;
// A link that stops answering ends as a vanished device: keep-alive probes after 5 s of silence,
// every 2 s, 3 unanswered; unacknowledged output is given up after 15 s.
constexpr int kKeepIdleS = 5;
constexpr int kKeepIntervalS = 2;
constexpr int kKeepCount = 3;
constexpr unsigned kUserTimeoutMs = 15000;

struct AddressListFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

AddressList Resolve(const NetworkPortName& name, int& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int result = ::getaddrinfo(name.host.c_str(), std::to_string(name.port).c_str(), &hints, &list);
    if (result == EAI_SYSTEM)
        error = errno;
    else if (result != 0)
        error = ENOENT;  // no address for the name, now or ever: it is not known
    return AddressList(list);
}

// Waits for `events` on `fd` until the deadline; the events that came, 0 on time-out.
short PollUntil(int fd, short events, const Deadline& deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int result = ::poll(&entry, 1, static_cast<int>(deadline.RemainingMs()));
        if (result > 0) return entry.revents;
        if (result == 0 || errno != EINTR) return 0;
    }
}

int ConnectOne(const addrinfo& address, const Deadline& deadline, int& error) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
    if (errno == EINPROGRESS) {
        if (PollUntil(fd, POLLOUT, deadline) == 0) {
            error = ETIMEDOUT;
        } else {
            int failure = 0;
            socklen_t size = sizeof failure;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size);
            if (failure == 0) return fd;
            error = failure;
        }
    } else {
        error = errno;
    }
    ::close(fd);
    return -1;
}

// The first address that takes the connection, all of them within one deadline.
int Connect(const NetworkPortName& name, int& error) {
    const AddressList addresses = Resolve(name, error);
    if (!addresses) return -1;
    const Deadline deadline(SteadyClock::Instance(), kConnectTimeoutMs);
    for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
        if (deadline.Expired()) {
            error = ETIMEDOUT;
            break;
        }
        if (const int fd = ConnectOne(*address, deadline, error); fd >= 0) return fd;
    }
    return -1;
}

void TuneSocket(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
}

class NetworkSerialDevice final : public SerialDevice {
public:
    NetworkSerialDevice(int fd, int wakeFd, bool telnet) : fd_(fd), wakeFd_(wakeFd), telnet_(telnet) {}

    ~NetworkSerialDevice() override {
        ::close(fd_);
        ::close(wakeFd_);
    }

    NetworkSerialDevice(const NetworkSerialDevice&) = delete;
    NetworkSerialDevice& operator=(const NetworkSerialDevice&) = delete;

    // Settles the options, sends the line settings and drains what the server held; 0 or errno.
    int Start(const SerialSettings& settings) {
        if (telnet_) {
            if (const int error = Negotiate(); error != 0) return error;
            Send(TelnetCodec::LineRequests(settings));
        }
        if (const int error = DrainGreeting(); error != 0) return error;
        if (telnet_) Send(TelnetCodec::PurgeRequest(TPurge::Received));
        std::lock_guard lock(outMutex_);
        return gone_ ? ECONNRESET : 0;
    }

    int Configure(const SerialSettings& settings) override {
        if (telnet_ && codec_.ComPortAgreed()) Send(TelnetCodec::LineRequests(settings));
        return 0;
    }

    IoResult Read(std::uint8_t* buffer, std::size_t capacity) override {
        std::array<std::uint8_t, kReadChunk> raw{};
        for (;;) {
            const ssize_t n = ::recv(fd_, raw.data(), std::min(capacity, raw.size()), MSG_DONTWAIT);
            if (n > 0) return {Take(raw.data(), static_cast<std::size_t>(n), buffer), false};
            if (n == 0) return {0, true};  // the server closed the connection
            if (errno == EINTR) continue;
            return {0, errno != EAGAIN && errno != EWOULDBLOCK};
        }
    }

    IoResult Write(const std::uint8_t* bytes, std::size_t count) override {
        std::lock_guard lock(outMutex_);
        if (!FlushLocked() || Unsent() > 0) return {0, gone_};
        const std::size_t taken = std::min(count, kWriteChunk);
        if (telnet_) {
            TelnetCodec::Encode(bytes, taken, out_);
        } else {
            out_.assign(reinterpret_cast<const char*>(bytes), taken);
        }
        FlushLocked();
        return {taken, gone_};
    }

    std::size_t OutputQueued() override {
        int inFlight = 0;
        if (::ioctl(fd_, SIOCOUTQ, &inFlight) != 0 || inFlight < 0) inFlight = 0;
        std::lock_guard lock(outMutex_);
        return Unsent() + static_cast<std::size_t>(inFlight);
    }

    std::optional<std::uint8_t> ModemStatus() override { return codec_.ModemState(); }

    void DiscardInput() override {
        std::array<std::uint8_t, kReadChunk> dropped{};
        while (Read(dropped.data(), dropped.size()).count > 0) {
        }
        if (telnet_ && codec_.ComPortAgreed()) Send(TelnetCodec::PurgeRequest(TPurge::Received));
    }

    void DiscardOutput() override {
        if (telnet_ && codec_.ComPortAgreed()) Send(TelnetCodec::PurgeRequest(TPurge::ToSend));
    }

    WaitResult Wait(bool forRead, bool forWrite, int timeoutMs) override {
        bool unsent = false;
        {
            std::lock_guard lock(outMutex_);
            unsent = Unsent() > 0;
        }
        const short events = static_cast<short>((forRead ? POLLIN : 0) | (forWrite || unsent ? POLLOUT : 0));
        std::array<pollfd, 2> fds{pollfd{fd_, events, 0}, pollfd{wakeFd_, POLLIN, 0}};
        WaitResult result;
        if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return result;  // time-out or EINTR
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = ::read(wakeFd_, &count, sizeof count);
        }
        const short revents = fds[0].revents;
        bool gone = false;
        if ((revents & POLLOUT) && unsent) {
            std::lock_guard lock(outMutex_);
            gone = !FlushLocked();
        }
        result.readable = (revents & POLLIN) != 0;
        result.writable = (revents & POLLOUT) != 0 && forWrite;
        result.hangup = gone || (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        return result;
    }

    void Wake() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    }

private:
    // Received bytes to data bytes in `buffer`; the telnet answers they need are sent.
    std::size_t Take(const std::uint8_t* raw, std::size_t count, std::uint8_t* buffer) {
        if (!telnet_) {
            std::memcpy(buffer, raw, count);
            return count;
        }
        std::string replies;
        const std::size_t data = codec_.Decode(raw, count, buffer, replies);
        if (!replies.empty()) Send(replies);
        return data;
    }

    // Bytes of the protocol itself go behind the data already queued, in order.
    void Send(const std::string& bytes) {
        std::lock_guard lock(outMutex_);
        out_ += bytes;
        FlushLocked();
    }

    std::size_t Unsent() const { return out_.size() - outSent_; }

    // Hands queued bytes to the connection as far as it takes them; false once it is gone.
    bool FlushLocked() {
        while (!gone_ && Unsent() > 0) {
            const ssize_t n = ::send(fd_, out_.data() + outSent_, Unsent(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                outSent_ += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return true;
            } else {
                gone_ = true;
            }
        }
        if (Unsent() == 0) {
            out_.clear();
            outSent_ = 0;
        }
        return !gone_;
    }

    // Reads during the open, data thrown away; false when the server closed the connection.
    bool ReadDuringOpen(const Deadline& deadline, bool& arrived) {
        arrived = false;
        if (PollUntil(fd_, POLLIN, deadline) == 0) return true;
        std::array<std::uint8_t, kReadChunk> data{};
        const IoResult result = Read(data.data(), data.size());
        arrived = true;
        if (!telnet_ && result.count >= 2 && data[0] == kTelnetIac && data[1] >= 251) sawTelnet_ = true;
        return !result.gone;
    }

    int Negotiate() {
        Send(codec_.Greeting());
        const Deadline deadline(SteadyClock::Instance(), kNegotiationTimeoutMs);
        bool arrived = false;
        while (!codec_.Settled()) {
            if (deadline.Expired()) return EPROTO;  // no telnet server: a raw port, most likely
            if (!ReadDuringOpen(deadline, arrived)) return EBUSY;
        }
        return 0;
    }

    int DrainGreeting() {
        const Deadline longest(SteadyClock::Instance(), kDrainLongestMs);
        bool arrived = true;
        while (arrived && !longest.Expired()) {
            const Deadline quiet(SteadyClock::Instance(), kDrainQuietMs);
            if (!ReadDuringOpen(quiet, arrived)) return EBUSY;
            if (sawTelnet_) return EPROTO;  // a telnet port named as a raw one would corrupt 0xFF bytes
        }
        return 0;
    }

    const int fd_;
    const int wakeFd_;
    const bool telnet_;
    TelnetCodec codec_;  // used under the port's lock, as Read is
    bool sawTelnet_ = false;

    std::mutex outMutex_;  // guards the output queue and gone_
    std::string out_;
    std::size_t outSent_ = 0;
    bool gone_ = false;
};

}  // namespace

std::unique_ptr<SerialDevice> OpenNetworkSerialDevice(const NetworkPortName& name, const SerialSettings& settings,
                                                      int& error) {
    error = 0;
    const int fd = Connect(name, error);
    if (fd < 0) return nullptr;
    TuneSocket(fd);
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        error = errno;
        ::close(fd);
        return nullptr;
    }
    auto device = std::make_unique<NetworkSerialDevice>(fd, wakeFd, name.scheme == NetworkScheme::Rfc2217);
    error = device->Start(settings);
    if (error != 0) return nullptr;
    return device;
}

}  // namespace platform
