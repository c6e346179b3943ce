// A serial device on a serial server, against a server played by the test on loopback: what goes
// on the wire both ways, the open's errors, leftover bytes, a server that goes away, and Wait on
// a thread of its own while the data calls run (as the port's dispatcher does).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "peers/SerialServer.h"
#include "platform/NetworkSerialDevice.h"
#include "platform/TelnetCodec.h"
#include "support/PortTestSupport.h"

namespace {

using platform::SerialSettings;

// What a telnet serial server answers to the client's greeting.
const std::string kAgreed("\xFF\xFD\x00\xFF\xFB\x00\xFF\xFD\x2C", 9);

// One client's server on 127.0.0.1: `serve` runs on a thread of its own with the accepted
// connection, which is closed when it returns.
class TestServer {
public:
    explicit TestServer(std::function<void(int)> serve) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof where;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &size);
        port_ = ntohs(where.sin_port);
        ::listen(listener_, 1);
        thread_ = std::thread([this, serve = std::move(serve)] {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            serve(fd);
            ::close(fd);
        });
    }
    ~TestServer() {
        Finish();
        ::close(listener_);
    }
    // Waits until the connection has been served; an accept that never came ends.
    void Finish() {
        if (!thread_.joinable()) return;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
    }
    std::string Name(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_); }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

void SendAll(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Reads until `wanted` has arrived (true) or the client closed the connection (false).
bool ReadUntil(int fd, std::string& received, const std::string& wanted) {
    while (received.find(wanted) == std::string::npos) {
        pollfd entry{fd, POLLIN, 0};
        char chunk[4096];
        if (::poll(&entry, 1, 10000) <= 0) return false;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        received.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

std::unique_ptr<platform::SerialDevice> Open(const std::string& name, int& error, SerialSettings settings = {}) {
    return platform::SerialDevice::Open(name, settings, error);
}

// Reads what the device delivers until `count` bytes came or the device has gone.
std::string ReadData(platform::SerialDevice& device, std::size_t count, bool& gone) {
    std::string data;
    testsupport::PollUntil(
        [&] {
            std::uint8_t buffer[256];
            const platform::IoResult result = device.Read(buffer, sizeof buffer);
            data.append(reinterpret_cast<const char*>(buffer), result.count);
            gone = result.gone;
            return gone || data.size() >= count;
        },
        std::chrono::seconds(10));
    return data;
}

// The port's dispatcher: waits on the device on a thread of its own while the test moves data.
class Waiter {
public:
    explicit Waiter(platform::SerialDevice& device)
        : thread_([this, &device] {
              while (!stop_) device.Wait(true, false, 5);
          }) {}
    ~Waiter() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(NetworkSerialDeviceTest, Rfc2217SettlesSendsTheLineAndCarriesEveryByteBothWays) {
    std::string received;
    const std::string purge = platform::TelnetCodec::PurgeRequest(platform::TPurge::Received);
    TestServer server([&](int fd) {
        // ser2net's own greeting first, then the answers; data only once the client purged.
        SendAll(fd, std::string("\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x01", 9) + kAgreed);
        if (!ReadUntil(fd, received, purge)) return;
        SendAll(fd, std::string("a\xFF\xFF"
                                "b\xFF\xFA\x2C\x6B\xB0\xFF\xF0"
                                "c",
                                12));
        ReadUntil(fd, received, "end-of-test");  // until the client closes
    });
    int error = 0;
    SerialSettings settings;
    settings.baud = 19200;
    auto device = Open(server.Name("rfc2217"), error, settings);
    ASSERT_TRUE(device) << error;
    {
        Waiter dispatcher(*device);
        const std::uint8_t data[] = {0xFF, 'x', 0xFF};
        EXPECT_EQ(device->Write(data, sizeof data).count, sizeof data);
        bool gone = false;
        EXPECT_EQ(ReadData(*device, 4, gone), std::string("a\xFF"
                                                          "bc",
                                                          4));
        EXPECT_FALSE(gone);
        EXPECT_EQ(device->ModemStatus(), platform::kModemDCD | platform::kModemDSR | platform::kModemCTS);
        settings.baud = 9600;
        EXPECT_EQ(device->Configure(settings), 0);
        testsupport::PollUntil([&] { return device->OutputQueued() == 0; }, std::chrono::seconds(5));
    }
    device.reset();
    server.Finish();
    const std::string wire = received;
    const std::string line19200 = platform::TelnetCodec::LineRequests([] {
        SerialSettings s;
        s.baud = 19200;
        return s;
    }());
    // In order: the greeting, the line, the purge, the data with its IACs doubled, the new line.
    const auto greeting = wire.find(std::string("\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x2C", 9));
    const auto line = wire.find(line19200);
    const auto purged = wire.find(purge);
    const auto doubled = wire.find(std::string("\xFF\xFFx\xFF\xFF", 5));
    const auto line9600 = wire.find(platform::TelnetCodec::LineRequests(SerialSettings{}));
    ASSERT_NE(greeting, std::string::npos);
    EXPECT_EQ(wire.find(std::string("\xFF\xFD\x03\xFF\xFB\x03\xFF\xFE\x01", 9)), greeting + 9)
        << "the greeting is answered right behind our own: SGA agreed, ECHO refused";
    EXPECT_LT(greeting, line);
    EXPECT_LT(line, purged);
    EXPECT_LT(purged, doubled);
    EXPECT_LT(doubled, line9600);
    EXPECT_NE(line9600, std::string::npos);
}

TEST(NetworkSerialDeviceTest, RawTcpPassesBytesAsTheyAreAndDropsWhatWasLeftOver) {
    std::string received;
    TestServer server([&](int fd) {
        SendAll(fd, "left by an earlier client");
        if (!ReadUntil(fd, received, "?")) return;
        SendAll(fd, std::string("\xFF\xFF"
                                "fresh",
                                7));
        ReadUntil(fd, received, "end-of-test");
    });
    int error = 0;
    auto device = Open(server.Name("tcp"), error);
    ASSERT_TRUE(device) << error;
    EXPECT_EQ(device->Configure(SerialSettings{}), 0);
    const std::uint8_t ask[] = {0xFF, '?'};
    EXPECT_EQ(device->Write(ask, sizeof ask).count, sizeof ask);
    bool gone = false;
    EXPECT_EQ(ReadData(*device, 7, gone), std::string("\xFF\xFF"
                                                      "fresh",
                                                      7));
    EXPECT_EQ(device->ModemStatus(), std::nullopt);
    device.reset();
    server.Finish();
    EXPECT_EQ(received, "\xFF?") << "no telnet, no line requests";
}

TEST(NetworkSerialDeviceTest, ServerThatGoesAwayIsAVanishedDevice) {
    TestServer server([&](int fd) {
        SendAll(fd, kAgreed);
        std::string received;
        ReadUntil(fd, received, platform::TelnetCodec::PurgeRequest(platform::TPurge::Received));
        SendAll(fd, "last words");
    });
    int error = 0;
    auto device = Open(server.Name("rfc2217"), error);
    ASSERT_TRUE(device) << error;
    bool gone = false;
    EXPECT_EQ(ReadData(*device, 1000, gone), "last words");
    EXPECT_TRUE(gone);
}

struct OpenFailure {
    const char* scheme;
    std::function<void(int)> serve;
    int error;
};

// Each way an open fails has its error number, which the hints and codes are chosen by.
TEST(NetworkSerialDeviceTest, OpenFailuresHaveTheirErrorNumbers) {
    const auto busy = [](int fd) { SendAll(fd, "Port already in use\r\n"); };
    const auto telnet = [](int fd) {
        SendAll(fd, std::string("\xFF\xFB\x03\xFF\xFD\x03", 6));
        std::string received;
        ReadUntil(fd, received, "end-of-test");
    };
    const auto silent = [](int fd) {
        std::string received;
        ReadUntil(fd, received, "end-of-test");
    };
    const OpenFailure cases[] = {
        {"rfc2217", busy, EBUSY},
        {"tcp", busy, EBUSY},
        {"tcp", telnet, EPROTO},
        {"rfc2217", silent, EPROTO},
    };
    for (const OpenFailure& c : cases) {
        TestServer server(c.serve);
        int error = 0;
        EXPECT_FALSE(Open(server.Name(c.scheme), error));
        EXPECT_EQ(error, c.error) << c.scheme;
    }
    int error = 0;
    EXPECT_FALSE(Open("rfc2217://127.0.0.1:" + std::to_string(peers::FreeTcpPort()), error));
    EXPECT_EQ(error, ECONNREFUSED);
    EXPECT_FALSE(Open("tcp://host.invalid:4001", error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(Open("tcp://host:99999", error));
    EXPECT_EQ(error, EINVAL);
}

}  // namespace
