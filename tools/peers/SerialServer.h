#pragma once

// SerialServer, FreeTcpPort: a ser2net of a test's own, serving one pseudo-terminal on loopback.
//
// ser2net (Debian package ser2net, 4.3) started as `ser2net -n -d -c <own yaml>` with the device
// at 115200 bit/s behind two accepters on free ports: telnet with RFC 2217, and raw TCP. Its
// configuration and its log lie in the caller's folder; the system's ser2net service is never
// touched. Stopped (or killed, as a crash) by the owner.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace peers {

// A TCP port on `address` that nothing listens on just now.
std::uint16_t FreeTcpPort(const std::string& address = "127.0.0.1");

class SerialServer {
public:
    // Serves `device` from `address`; the configuration and log go to `dir`. Waits until both
    // accepters listen (Running() says whether they came up).
    SerialServer(const std::string& device, const std::string& dir, const std::string& address = "127.0.0.1");
    ~SerialServer();
    SerialServer(const SerialServer&) = delete;
    SerialServer& operator=(const SerialServer&) = delete;

    bool Running() const { return running_; }
    std::string Rfc2217Name() const;  // "rfc2217://127.0.0.1:<port>"
    std::string RawName() const;      // "tcp://127.0.0.1:<port>"
    std::uint16_t Rfc2217Port() const { return rfc2217Port_; }
    std::uint16_t RawPort() const { return rawPort_; }
    std::string Log() const;

    // Ends it at once, with no goodbye to its clients.
    void Kill();

private:
    void End(int signal);

    std::string address_;
    std::string dir_;
    std::uint16_t rfc2217Port_ = 0;
    std::uint16_t rawPort_ = 0;
    pid_t pid_ = -1;
    bool running_ = false;
};

}  // namespace peers
