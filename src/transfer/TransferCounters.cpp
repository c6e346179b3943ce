// Byte counts, the transfer-time estimate, block checks and status texts of the session core.

#include <array>

#include "codes/Exceptions.h"
#include "transfer/TransferCore.h"

namespace transfer {

namespace {

// Each entry is the CRC register after its index, placed in the top byte, is shifted out bit by
// bit. Index 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth gives 0x1021
// once the cast drops the overflow.
constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
        }
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[2] == 0x2042);

}  // namespace

std::uint32_t apGetBytesTransferred(const TProtocolData& P) {
    if (P.ComPort == nullptr) {
        return 0;
    }
    const std::int64_t acked = P.AckedBytes;
    const std::int64_t blockLength = P.BlockLength;
    const std::int64_t unsent = static_cast<std::int64_t>(P.ComPort->OutBuffUsed());
    // Less than one block still unsent is ignored; the zero test also guards the division below.
    if (blockLength == 0 || unsent < blockLength) {
        return static_cast<std::uint32_t>(acked);
    }
    // What still waits in the output buffer is not delivered; count it without the protocol
    // bytes of the blocks it holds.
    const std::int64_t unsentData = unsent - (unsent / blockLength) * std::int64_t{P.Overhead};
    // With 2048 acknowledged, 1024-byte blocks, overhead 5 and 1029 unsent, this gives 2048 - 1024
    // = 1024.
    const std::int64_t transferred = acked - unsentData;
    return transferred > 0 ? static_cast<std::uint32_t>(transferred) : 0;
}

std::uint32_t apGetBytesRemaining(const TProtocolData& P) {
    const std::uint32_t length = P.FileLength;
    const std::uint32_t transferred = apGetBytesTransferred(P);
    // Acknowledgements add whole blocks, so the count can pass the file length; clamping prevents
    // unsigned wrap.
    return length > transferred ? length - transferred : 0;
}

std::int32_t apEstimateTransferSecs(const TProtocolData& P, std::int32_t size) {
    if (size == 0) {
        return 0;
    }
    const std::int64_t charsPerSecond = P.CharsPerSecond;
    const std::int64_t blockLength = P.BlockLength;
    // The turnaround pause, in milliseconds, expressed as bytes the line could have carried. At
    // 960 per second, 1000 ms costs 960 bytes; 1024-byte blocks with overhead 5 then give 51%
    // efficiency and a rate of 489.
    const std::int64_t turnBytes = std::int64_t{P.TurnDelay} * charsPerSecond / 1000;
    const std::int64_t perBlock = blockLength + std::int64_t{P.Overhead} + turnBytes;
    if (perBlock == 0) {
        return 0;
    }
    const std::int64_t efficiency = blockLength * 100 / perBlock;
    const std::int64_t rate = charsPerSecond * efficiency / 100;
    return rate <= 0 ? 0 : static_cast<std::int32_t>(size / rate);
}

std::uint16_t apUpdateChecksum(std::uint8_t byte, std::uint16_t sum) {
    return static_cast<std::uint16_t>(sum + byte);
}

// The byte enters at the low end, so callers must feed two zero bytes after the data to finish the
// CRC, as TransmitBlock does.
std::uint16_t apUpdateCrc(std::uint8_t byte, std::uint16_t crc) {
    return static_cast<std::uint16_t>(kCrcTable[(crc >> 8) & 0xFF] ^ (crc << 8) ^ byte);
}

std::string apStatusMsg(std::uint32_t status) {
    // Tested before narrowing, so a large status cannot wrap into a valid number.
    const bool hasText = (status >= codes::psOK && status <= 4723) || status == codes::psAbort;
    return hasText ? codes::MessageNumberToString(static_cast<std::int16_t>(status)) : std::string{};
}

}  // namespace transfer
