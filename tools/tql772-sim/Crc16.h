#pragma once

// Crc16Xmodem: the XModem CRC-16, computed apart from the upgrader's.

#include <cstdint>
#include <span>

namespace tqlsim {

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
// Computed bit by bit on purpose: the simulator checks the upgrader's table-driven CRC,
// so it must not share its method.
std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> data);

}  // namespace tqlsim
