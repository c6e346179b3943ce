#pragma once

// Sha256: the uploads' fingerprints in the simulator's report.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tqlsim {

// SHA-256 (FIPS 180-4), enough to fingerprint the uploads in the simulator's report.
class Sha256 {
public:
    Sha256();
    void Update(std::span<const std::uint8_t> data);
    std::array<std::uint8_t, 32> Finish();

    // Lower-case hex digest of the whole input.
    static std::string Hex(std::span<const std::uint8_t> data);

private:
    void Compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t totalBytes_ = 0;
};

}  // namespace tqlsim
