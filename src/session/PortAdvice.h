#pragma once

// THintFront, OpenFailureHint, NetworkOpenFailureHint, RawLineNotice, DescribeOpenFailure, AccessRemedy,
// ModemServiceAdvice: what to do about a port.
//
// The error line of a port that would not open keeps the port's own message; the hint worded
// here is the line that tells the user what to do about it, in plain words, from the facts the
// platform finds. So is the advice when ModemManager will not leave a port alone. Wording is
// kept apart from finding the facts, so that every case can be checked without a real device.

#include <string>

#include "platform/ModemGuard.h"
#include "platform/OpenFailureFacts.h"

namespace session {

// Who reads the hint: a port this program holds already is another window's in the one, another
// unit of the same run in the other.
enum class THintFront { Window, Console };

// The hint for the user, one or two sentences; empty when there is no remedy to offer.
std::string OpenFailureHint(const platform::OpenFailureFacts& facts, THintFront front);

// The hint for a connection to a serial server (`portName`, rfc2217:// or tcp://) that failed with
// `error` (platform/NetworkSerialDevice.h lists them): the server's host and port, the cause and
// what to check.
std::string NetworkOpenFailureHint(const std::string& portName, int error);

// Said once when a raw TCP port (`portName`, tcp://) opens: its line is set by the server alone.
std::string RawLineNotice(int comNumber, const std::string& portName);

// The hint for a failed open of COM<comNumber>, or of the device path it was given as
// (`givenPath`); `error`: the open's errno, 0 when the name resolved to nothing. Empty when there
// is no remedy to offer.
std::string DescribeOpenFailure(int comNumber, const std::string& portsDir, int error, THintFront front,
                                const std::string& givenPath = {});

// What gives the user access to a device of `group` that they may not open: joining the group
// ("it belongs to the group ..."), or for a device of root's alone, the administrator. The
// permission hint and the port listing both say it.
std::string AccessRemedy(const std::string& group);

// What happened and the udev rule that keeps ModemManager off the adapter, filled in with its ids
// when they are known.
std::string ModemServiceAdvice(const platform::ModemServiceRefusal& refusal);

}  // namespace session
