#pragma once

// RandomBytes, DeliveredUnchanged: the firmware files of the end-to-end tests and what
// a simulated device stored of them. Nothing of the window: the command-line tests use it too.

#include <cstddef>
#include <filesystem>
#include <string>

namespace e2e {

namespace fs = std::filesystem;

inline std::string RandomBytes(std::size_t size, unsigned seed) {
    std::string data(size, '\0');
    for (auto& byte : data) {
        seed = seed * 1103515245U + 12345U;
        byte = static_cast<char>(seed >> 16);
    }
    return data;
}

// A stored upload holds the file, then less than one block of 0x1A padding.
inline bool DeliveredUnchanged(const std::string& received, const std::string& data) {
    return received.size() >= data.size() && received.size() - data.size() < 1024 &&
           received.compare(0, data.size(), data) == 0 &&
           received.find_first_not_of('\x1A', data.size()) == std::string::npos;
}

}  // namespace e2e
