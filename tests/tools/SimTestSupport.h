#pragma once

// Builders for the simulator's unit tests: XModem blocks as a sender puts them on the line.

#include <cstdint>
#include <string>
#include <vector>

#include "Crc16.h"
#include "Outbox.h"

namespace tqlsim::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
    return data;
}

// A CRC block: header, number, complement, data (padded with 0x1A to the block size), CRC.
inline Bytes Block(std::uint8_t number, Bytes data, std::uint8_t header = kStx) {
    const std::size_t size = header == kStx ? 1024 : 128;
    data.resize(size, kSub);
    const std::uint16_t crc = Crc16Xmodem(data);
    Bytes block;
    block.reserve(3 + size + 2);  // also keeps GCC 12 from a false array-bounds warning
    block.push_back(header);
    block.push_back(number);
    block.push_back(static_cast<std::uint8_t>(0xFF - number));
    block.insert(block.end(), data.begin(), data.end());
    block.push_back(static_cast<std::uint8_t>(crc >> 8));
    block.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return block;
}

inline std::string Str(std::initializer_list<std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

inline Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace tqlsim::test
