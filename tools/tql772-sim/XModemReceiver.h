#pragma once

// XModemReceiver, ReceiverTiming, ReceiverFaults: the module's XModem receiver, with faults on request.

#include <cstdint>
#include <string>
#include <vector>

#include "Outbox.h"

namespace tqlsim {

// How long the receiver waits for things. Defaults are those of a patient real receiver;
// tests shorten them.
struct ReceiverTiming {
    Ms startInterval{1000};  // 'C' is repeated this often until the first block begins
    Ms startGiveUp{60000};   // no block begun by then: the upload is abandoned
    Ms lineQuiet{500};       // silence that ends a broken block or the purge of line noise
    Ms blockWait{10000};     // silence between blocks that earns a NAK
};

// Faults the receiver plays on request. Off unless set.
struct ReceiverFaults {
    int cancelAfterBlocks = -1;  // accept this many blocks, then cancel at the next one
    int nakEvery = 0;            // NAK every n-th new block once; its repetition is accepted
    bool nakAlways = false;      // NAK every block, and never give up on the errors
    Ms stall{0};                 // after the first block, stay deaf this long before its ACK
    Ms ackDelay{0};              // a slow receiver: each ACK comes this long after its block
    int vanishAfterBlocks = -1;  // after this many blocks the line disappears (no ACK)
};

// The receiving end of an XModem upload with CRC-16 and 128- or 1024-byte blocks, as the module
// runs it after "AT+WDWL". Fed byte by byte and polled for its time-outs; the answers go to the
// outbox. Single-threaded; the owner supplies the time.
class XModemReceiver {
public:
    enum class Result { Running, Complete, Failed, Vanish };

    XModemReceiver(ReceiverTiming timing, ReceiverFaults faults, Outbox& out, TimePoint now);

    void Feed(std::uint8_t byte, TimePoint now);
    void Poll(TimePoint now);
    // The next moment Poll has something to do (while Running).
    TimePoint NextDeadline() const;

    Result result() const { return result_; }
    const std::string& failure() const { return failure_; }
    // The accepted blocks' data, padding included.
    const std::vector<std::uint8_t>& data() const { return data_; }
    int blocks() const { return accepted_; }

    static constexpr int kErrorLimit = 10;  // errors on one block before the receiver gives up

private:
    enum class Phase { AwaitBlock, InBlock, Purge };

    void AwaitBlockByte(std::uint8_t byte);
    void CheckBlock(TimePoint now);
    void AcceptNew(std::uint8_t number, TimePoint now);
    void Acknowledge(TimePoint at, TimePoint now);
    bool Wake(TimePoint now);
    void Reject(const std::string& reason);
    void Fail(std::string reason);
    void Abort(std::string reason);  // cancels: CAN CAN, then Failed

    ReceiverTiming timing_;
    ReceiverFaults faults_;
    Outbox& out_;

    Phase phase_ = Phase::AwaitBlock;
    Result result_ = Result::Running;
    std::string failure_;
    std::vector<std::uint8_t> block_;
    std::size_t blockSize_ = 0;
    std::vector<std::uint8_t> data_;
    bool started_ = false;  // a block header arrived: stop asking with 'C'
    int accepted_ = 0;
    std::uint8_t lastNumber_ = 0;
    int errors_ = 0;  // on the current block
    int cans_ = 0;    // CANs in a row, backspaces between them not counting
    int nakedOrdinal_ = 0;
    TimePoint startedAt_;
    TimePoint nextStartChar_;
    TimePoint lastByteAt_;
    HeldOutput stalled_;
    long lostWhileDeaf_ = 0;
};

}  // namespace tqlsim
