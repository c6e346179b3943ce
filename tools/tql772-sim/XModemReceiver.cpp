/*
 * Receives an upload as a state machine driven from two sides: Feed takes each byte and Poll acts
 * on silence. A full block is checked and then acknowledged, refused with a NAK or answered with a
 * cancel, and accepted data gathers until EOT. Requested faults bend this path just before or
 * after a block is accepted. While an answer is held back, the receiver is deaf and incoming bytes
 * are only counted. Once the result leaves Running, both entry points do nothing.
 */
#include "XModemReceiver.h"

#include <algorithm>
#include <span>

#include "Crc16.h"

namespace tqlsim {
namespace {

constexpr std::size_t kHeaderSize = 3;  // header byte, block number, its complement
constexpr std::size_t kCrcSize = 2;

// Whole block on the line: 3 + 128 + 2 = 133 bytes for SOH, 3 + 1024 + 2 = 1029 for STX.
std::size_t BlockSizeFor(std::uint8_t header) {
    return kHeaderSize + (header == kStx ? 1024U : 128U) + kCrcSize;
}

}  // namespace

XModemReceiver::XModemReceiver(ReceiverTiming timing, ReceiverFaults faults, Outbox& out, TimePoint now)
    : timing_(timing),
      faults_(faults),
      out_(out),
      startedAt_(now),
      nextStartChar_(now + timing.startInterval),
      lastByteAt_(now) {
    out_.Send(kCrcStart);
}

void XModemReceiver::Feed(std::uint8_t byte, TimePoint now) {
    if (result_ != Result::Running) return;
    // A byte can come in after the deaf spell is due but before Poll has run; waking here first
    // lets it be heard.
    Wake(now);
    if (stalled_.Holding(now)) {
        ++lostWhileDeaf_;  // deaf: the byte is lost
        return;
    }
    lastByteAt_ = now;
    // The sender's cancel sequence is CANs, possibly followed by backspaces.
    if (byte == kCan) {
        // Counted in every phase, as a cancel may arrive in the middle of a block. There CANs may
        // also be plain data, so Poll acts on them only once the line has gone quiet.
        ++cans_;
    } else if (byte != kBs) {
        cans_ = 0;
    }
    switch (phase_) {
        case Phase::AwaitBlock:
            AwaitBlockByte(byte);
            break;
        case Phase::InBlock:
            block_.push_back(byte);
            if (block_.size() == blockSize_) CheckBlock(now);
            break;
        case Phase::Purge:
            break;
    }
}

// A single CAN is ignored as possible noise; the second in a row ends the upload. EOT completes it
// even when no block came before, leaving the data empty.
void XModemReceiver::AwaitBlockByte(std::uint8_t byte) {
    if (byte == kCan) {
        if (cans_ >= 2) Fail("cancelled by the sender");
        return;
    }
    if (byte == kStx || byte == kSoh) {
        started_ = true;
        block_.assign(1, byte);
        blockSize_ = BlockSizeFor(byte);
        phase_ = Phase::InBlock;
    } else if (byte == kEot) {
        out_.Send(kAck);
        result_ = Result::Complete;
    } else if (started_) {
        // Line noise where a block should begin: let the line fall quiet, then ask again.
        phase_ = Phase::Purge;
    }
    // Before the first block, stray bytes are ignored and the 'C' keeps coming.
}

void XModemReceiver::CheckBlock(TimePoint now) {
    phase_ = Phase::AwaitBlock;
    const std::uint8_t number = block_[1];
    const std::uint8_t complement = block_[2];
    const std::size_t dataSize = blockSize_ - kHeaderSize - kCrcSize;
    const std::span<const std::uint8_t> payload(block_.data() + kHeaderSize, dataSize);
    const unsigned sentCrc = (unsigned{block_[kHeaderSize + dataSize]} << 8) | block_[kHeaderSize + dataSize + 1];

    // Both bytes are promoted to int, so the sum does not wrap: block 1 needs complement 254.
    if (number + complement != 0xFF) {
        Reject("bad block number");
    } else if (Crc16Xmodem(payload) != sentCrc) {
        // Number and CRC are proven before the sequence is judged, so a damaged block earns a NAK
        // and not a cancel.
        Reject("bad CRC");
    } else if (accepted_ > 0 && number == lastNumber_) {
        out_.Send(kAck);  // our ACK was lost or late: the block is known already
        out_.Report("XMODEM duplicate block " + std::to_string(number));
    } else if (number != static_cast<std::uint8_t>(lastNumber_ + 1)) {
        Abort("block " + std::to_string(number) + " out of sequence, expected " +
              std::to_string(static_cast<std::uint8_t>(lastNumber_ + 1)));
    } else {
        AcceptNew(number, now);
    }
}

// Faults that refuse the block come before anything is stored, so a refused block leaves no trace
// in data_ and its repetition is still the next in sequence.
void XModemReceiver::AcceptNew(std::uint8_t number, TimePoint now) {
    const int ordinal = accepted_ + 1;
    if (faults_.nakAlways) {
        Reject("fault: NAK on every block");
        return;
    }
    // With nakEvery 3, the third block is refused and remembered in nakedOrdinal_; its repetition
    // has the same ordinal and passes. The next one refused is the sixth.
    if (faults_.nakEvery > 0 && ordinal % faults_.nakEvery == 0 && nakedOrdinal_ != ordinal) {
        nakedOrdinal_ = ordinal;
        Reject("fault: NAK on request");
        return;
    }
    if (accepted_ == faults_.cancelAfterBlocks) {
        Abort("fault: cancelled after " + std::to_string(accepted_) + " blocks");
        return;
    }
    const auto payload = block_.begin() + kHeaderSize;
    data_.insert(data_.end(), payload, block_.end() - kCrcSize);
    accepted_ = ordinal;
    lastNumber_ = number;
    errors_ = 0;
    // Decided after the data is stored but before any ACK, so the host never learns that this
    // block arrived.
    if (accepted_ == faults_.vanishAfterBlocks) {
        result_ = Result::Vanish;
    } else if (faults_.stall.count() > 0 && accepted_ == 1) {
        out_.Report("XMODEM stalling " + std::to_string(faults_.stall.count()) + " ms");
        Acknowledge(now + faults_.stall, now);
    } else {
        Acknowledge(now + faults_.ackDelay, now);
    }
}

// A time in the future puts the ACK into stalled_, and that also makes Feed discard bytes until
// Wake releases it.
void XModemReceiver::Acknowledge(TimePoint at, TimePoint now) {
    if (at > now) {
        stalled_.Hold(std::string(1, static_cast<char>(kAck)), at);
    } else {
        out_.Send(kAck);
    }
}

// Ends a deaf spell once its time has come: the held answer goes out, and the bytes the
// sender spent meanwhile are told.
bool XModemReceiver::Wake(TimePoint now) {
    if (!stalled_.ReleaseIfDue(now, out_)) return false;
    if (lostWhileDeaf_ > 0) out_.Report("XMODEM lost " + std::to_string(lostWhileDeaf_) + " bytes while deaf");
    lostWhileDeaf_ = 0;
    return true;
}

void XModemReceiver::Reject(const std::string& reason) {
    phase_ = Phase::AwaitBlock;
    // The tenth error on a block still gets a NAK, the eleventh cancels. Only an accepted block
    // resets the count; a duplicate does not.
    if (++errors_ > kErrorLimit && !faults_.nakAlways) {
        Abort("too many errors, last: " + reason);
        return;
    }
    out_.Send(kNak);
    out_.Report("XMODEM NAK block " + std::to_string(accepted_ + 1) + ": " + reason);
}

void XModemReceiver::Fail(std::string reason) {
    result_ = Result::Failed;
    failure_ = std::move(reason);
}

void XModemReceiver::Abort(std::string reason) {
    // One CAN would do for some senders; lrzsz and most others act only on two in a row.
    out_.Send(kCan);
    out_.Send(kCan);
    Fail(std::move(reason));
}

void XModemReceiver::Poll(TimePoint now) {
    if (result_ != Result::Running) return;
    // The silence clock restarts on waking. Otherwise a stall of 12 s would count against a
    // blockWait of 10 s and bring a timeout right behind the ACK.
    if (Wake(now)) {
        lastByteAt_ = now;
        return;
    }
    if (stalled_.Holding(now)) return;
    const auto quiet = now - lastByteAt_;
    if (phase_ != Phase::AwaitBlock) {
        if (quiet < timing_.lineQuiet) return;
        if (cans_ >= 2) {
            Fail("cancelled by the sender");  // its cancel sequence cut a block short
            return;
        }
        // Restarted so that the sender gets the full blockWait to answer the NAK.
        lastByteAt_ = now;
        Reject(phase_ == Phase::InBlock ? "incomplete block" : "line noise");
    } else if (!started_) {
        if (now - startedAt_ >= timing_.startGiveUp) {
            Fail("no block arrived");
        } else if (now >= nextStartChar_) {
            out_.Send(kCrcStart);
            nextStartChar_ = now + timing_.startInterval;
        }
    } else if (quiet >= timing_.blockWait) {
        lastByteAt_ = now;
        Reject("timeout");
    }
}

// Follows the order of Poll's own tests; a time left out here would make the event loop sleep past
// it.
TimePoint XModemReceiver::NextDeadline() const {
    if (const auto due = stalled_.Due()) return *due;
    if (phase_ != Phase::AwaitBlock) return lastByteAt_ + timing_.lineQuiet;
    if (!started_) return std::min(nextStartChar_, startedAt_ + timing_.startGiveUp);
    return lastByteAt_ + timing_.blockWait;
}

}  // namespace tqlsim
