/*
 * Shifts each byte into the top of a 16-bit remainder and reduces it by the polynomial bit by bit;
 * empty input gives 0.
 */
#include "Crc16.h"

namespace tqlsim {

std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> data) {
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : data) {
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit) {
            const bool top = (crc & 0x8000U) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (top) crc = static_cast<std::uint16_t>(crc ^ 0x1021U);
        }
    }
    return crc;
}

}  // namespace tqlsim
