#pragma once

// LowLatency: a serial adapter asked to hand over received bytes at once while its port is open.
//
// USB serial adapters of the FTDI kind keep received bytes until their buffer fills or their
// latency timer runs out, 16 ms by default. An XModem-1K upload waits for the ACK of every
// block, which the adapter holds too: with L the latency and B the line's bytes per second, an
// upload runs at no more than 1024 / (1030 + 2·L·B) of the line (1029 bytes of block, one of
// ACK, and the latency counted twice as the worst case).
//
//   bit/s     16 ms     1 ms
//   19200     93.8 %    99.0 %    (an upgrade takes 5.6 % longer at 16 ms)
//   115200    73.2 %    97.2 %    (33 % longer)
//
// Where the driver lets us, the port asks for the lowest latency: the ASYNC_LOW_LATENCY flag of
// the serial ioctls, or else the adapter's sysfs `latency_timer` set to 1 ms when this process
// may write it. Closing puts back exactly what was there. Where neither is allowed (other
// adapters, pseudo-terminals, an attribute only root may write) nothing changes and nothing is
// reported: the port works as before, only slower.

#include <string>

namespace platform {

class LowLatency {
public:
    // Asks the driver of the terminal device open as `fd`, which the port opened at `path`, for
    // low latency; what it changed is remembered for Restore.
    static LowLatency Request(int fd, const std::string& path);

    // Puts back what Request changed, through the same descriptor, which is still open.
    void Restore(int fd) const;

private:
    bool flagSet_ = false;     // we set ASYNC_LOW_LATENCY
    std::string timerFile_;    // the latency_timer attribute we wrote; empty when none
    std::string timerBefore_;  // its value before
};

}  // namespace platform
