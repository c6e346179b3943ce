#pragma once

// PacedRelay: a serial line paced to a bit rate, for senders measured as on a real line.
//
// A serial line between a sender on a pseudo-terminal and a receiver on a pair of pipes, paced
// to a bit rate the way a UART would send: each byte (10 bits: start, 8 data, stop) leaves no
// earlier than the previous one's end, on an absolute schedule so that sleep jitter does not
// add up. Bytes are taken from the source only as a 16-byte transmit FIFO frees up, and handed
// to the far side when their last bit would have arrived. Bit rate 0 relays at once.
//
// Thread rules: the constructor and Finish() belong to the owning thread; each direction runs
// on its own thread between Start() and Finish(). The figures (Window, LastByte) are read after
// Finish() only.

#include <cstdint>
#include <memory>
#include <string>

namespace bench {

class PacedLine;

class PacedRelay {
public:
    explicit PacedRelay(std::uint32_t bitRate);
    ~PacedRelay();
    PacedRelay(const PacedRelay&) = delete;
    PacedRelay& operator=(const PacedRelay&) = delete;

    // The terminal device the sender opens (raw, 8 data bits).
    const std::string& HostPath() const { return hostPath_; }
    // The receiver's ends: it reads the line from ReceiverInput and answers on ReceiverOutput.
    // The relay closes its copies when Start() runs, so the receiver's exit ends the line.
    int ReceiverInput() const { return toReceiver_[0]; }
    int ReceiverOutput() const { return fromReceiver_[1]; }

    // Starts relaying once the sender has opened the host side.
    void Start();
    // Waits until the receiver has closed its output and its last byte has reached the host,
    // then stops the other direction.
    void Finish();

    // Seconds from the start of the first byte the sender put on the line to the end of the
    // last one (its EOT) at the receiver; negative when nothing was sent.
    double SendingSeconds() const;
    // Seconds from there to the end of the receiver's last reply at the sender.
    double FinalReplySeconds() const;
    // The last byte each side sent (-1 when it sent none).
    int LastSenderByte() const;
    int LastReceiverByte() const;

private:
    int hostMaster_ = -1;
    std::string hostPath_;
    int toReceiver_[2] = {-1, -1};
    int fromReceiver_[2] = {-1, -1};
    std::unique_ptr<PacedLine> outbound_;  // sender -> receiver
    std::unique_ptr<PacedLine> inbound_;   // receiver -> sender
};

}  // namespace bench
