#pragma once

// The xp... routines: the XModem-1K transmitter.
//
// The XModem transmitter: sends one file as numbered 1024- or 128-byte blocks with a CRC-16 or
// checksum, each acknowledged by the receiver (or streamed in G mode), and ends with EOT.
//
// It is a state machine without a thread of its own. apStartProtocol (TransferCore.h) prepares it
// with xpPrepareTransmit, runs its first step and registers xpTransmit with the port; from then
// on each port event, and the component's cancel request, runs one or more steps of it under
// the record's StepLock. Outcomes arrive as the finish notification (PostFinish,
// NotificationReceiver.h).

#include <cstdint>

#include "transfer/TransferCore.h"

namespace transfer {

// Wire bytes.
inline constexpr std::uint8_t cSoh = 0x01;
inline constexpr std::uint8_t cStx = 0x02;
inline constexpr std::uint8_t cEot = 0x04;
inline constexpr std::uint8_t cAck = 0x06;
inline constexpr std::uint8_t cBs = 0x08;
inline constexpr std::uint8_t cNak = 0x15;
inline constexpr std::uint8_t cCan = 0x18;
inline constexpr std::uint8_t cCrcStart = 'C';
inline constexpr std::uint8_t cStreamStart = 'G';

// Component's thread, no transfer running. Makes the record an XModem transmitter of the given
// variant with this system's timing (block-reply wait 91 ticks, 5 errors per block).
void xpReinit(TProtocolData& P, bool crc, bool oneK, bool g);
// Each returns 0, or ecBadProtocolFunction when the record is not set for an XModem type.
int xpSetCRCMode(TProtocolData& P, bool on);
int xpSet1KMode(TProtocolData& P, bool on);
int xpSetGMode(TProtocolData& P, bool on);

// The block length an upload starts with: 1024 in 1K mode, else 128. A drop to 128-byte blocks
// lasts for the rest of one file only.
std::uint32_t xpConfiguredBlockLength(const TProtocolData& P);

// The preparation apStartProtocol runs before the first step: first status notification, the
// file name, and the transmitter's initial state.
void xpPrepareTransmit(TProtocolData& P);

// The event handler. Msg: 0 (first call), comms::apwTriggerAvail, apwTriggerTimer,
// apwTriggerStatus, or apwProtocolCancel; the high 16 bits of lParam are the port's dispatcher
// handle. Returns 1 once the transfer has finished, else 0. An event whose port can no longer
// be found is ignored; a port that has closed under a step ends the transfer with
// ecAbortNoCarrier.
int xpTransmit(std::uint32_t Msg, std::uint32_t wParam, std::uint32_t lParam);

}  // namespace transfer
