#pragma once

// TProtocolWindow: the receiver of the transfer engine's notifications.
//
// The receiver of the transfer engine's notifications: the transfer component implements it
// (with Qt, on the thread that owns the component), tests implement it with an event spy.
//
// Delivery rules
//  - NotifyStatus, NotifyLog, NotifyError and RequestNextFile are synchronous: the engine waits
//    for them. When the engine calls from a thread other than the receiver's own, the
//    IMPLEMENTATION must bound that wait to 1000 ms and return when it runs out (or at once when
//    its thread cannot respond). After such a wait ran out it must never touch the record or
//    the arguments again: the engine has moved on. Called from the receiver's own thread, the
//    handler simply runs inside the call.
//  - PostFinish is queued and never waits. The record passed to it stays valid (the component
//    owns it), but by then the engine has removed its triggers and its handler from the port.
//  - The engine calls these while it holds the record's StepLock. An implementation must not
//    take that lock, must not throw, and must not call back into the engine except as allowed
//    below.
//  - RequestNextFile is asked once per transmit, during the start on the component's own
//    thread. The usual answer is apNextFileMask(P, name) on the same record.

#include <cstdint>
#include <string>

namespace transfer {

struct TProtocolData;

class TProtocolWindow {
public:
    virtual ~TProtocolWindow() = default;

    // Progress changed. options: bit 0 (apFirstStatus) first of a transfer, bit 1
    // (apLastStatus) last of a transfer.
    virtual void NotifyStatus(TProtocolData& P, std::uint16_t options) = 0;
    // A log event: 4 transmit starting, 5 transmit succeeded, 6 transmit failed.
    virtual void NotifyLog(TProtocolData& P, std::uint16_t code) = 0;
    // The engine wants the name of the file to send. Returns true with the full path in
    // `name` (at most 255 characters), or false when there is none.
    virtual bool RequestNextFile(TProtocolData& P, std::string& name) = 0;
    // The engine recorded an error code; the finish follows later with the same code.
    virtual void NotifyError(std::int32_t code) = 0;
    // The transfer has ended with `code` (0 on success).
    virtual void PostFinish(TProtocolData& P, std::int32_t code) = 0;
};

}  // namespace transfer
