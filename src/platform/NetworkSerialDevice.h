#pragma once

// OpenNetworkSerialDevice, kConnectTimeoutMs, kNegotiationTimeoutMs: a serial port on a device server, over TCP.
//
// A SerialDevice whose line is a TCP connection to a serial device server (NetworkPortName.h):
// RFC 2217 (TelnetCodec.h) or raw bytes. It keeps SerialDevice's thread and error rules, so the
// comms layer above it cannot tell it from a local port; in particular a connection the server
// or the network drops is a device that has gone (IoResult::gone, WaitResult::hangup).
//
// Beyond a local port
//  - Open connects within kConnectTimeoutMs (the host name's look-up aside, which the system's
//    resolver bounds), then settles the telnet options within kNegotiationTimeoutMs, sends the
//    line settings, and throws away whatever the server still held from an earlier client.
//    TCP_NODELAY and keep-alive are on, so that each XModem block leaves at once and a dead
//    link ends as a vanished device instead of a silent one.
//  - Open's errors: ENOENT the host name is not known; ECONNREFUSED, EHOSTUNREACH, ENETUNREACH
//    as connect reports them; ETIMEDOUT nothing answered in time; EBUSY the server accepted and
//    closed at once (its port is held by another client); EPROTO the server speaks the other
//    form (an RFC 2217 port named tcp://, or a raw port named rfc2217://).
//  - Configure on raw TCP changes nothing (the line is the server's) and returns 0; on RFC 2217
//    it sends the requests and returns 0 without waiting for their answers.
//  - DiscardInput drops what has arrived and asks the server to purge its received bytes;
//    DiscardOutput asks the server to purge what it has not sent yet. Bytes handed to the
//    connection stay there (as a local port's bytes in the driver's FIFO would).
//  - OutputQueued counts the bytes not yet handed to the connection and those the server has
//    not acknowledged.
//  - The object locks its own output queue, which Wait drains while the other calls run.

#include <memory>

#include "platform/NetworkPortName.h"
#include "platform/SerialDevice.h"

namespace platform {

inline constexpr int kConnectTimeoutMs = 5000;
inline constexpr int kNegotiationTimeoutMs = 2000;

std::unique_ptr<SerialDevice> OpenNetworkSerialDevice(const NetworkPortName& name, const SerialSettings& settings,
                                                      int& error);

}  // namespace platform
