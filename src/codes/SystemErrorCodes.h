#pragma once

// SystemErrorCode, TSystemOperation: the one errno -> result code conversion.
//
// SystemErrorCode: the one place where an operating-system error number (errno) becomes this
// program's result code (codes/ResultCodes.h).
//
// Error rules
//  - Every errno is mapped by its meaning. An errno without a fitting code is passed on negated,
//    so that its text is the system's own, but only when the system has a text for it and the
//    table has no record of that number: the table's file and device codes use some of the same
//    numbers for other meanings (-EIO, -5, would read as "File access denied"), and those get
//    the operation's general code.
//  - A device's "no such device" family (missing, vanished, not a serial device, a serial
//    server that cannot be reached) is ecBadId; a device held by another program (or a serial
//    server's port held by another client) is ecAlreadyOpen.

#include <cstdint>

namespace codes {

// What the program was doing when the system refused.
enum TSystemOperation : std::uint8_t {
    soDeviceOpen,  // opening or configuring a serial device
    soFileRead,    // finding, opening or reading a file to send
};

std::int32_t SystemErrorCode(int error, TSystemOperation operation);

}  // namespace codes
