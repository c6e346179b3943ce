#pragma once

// TempDir, PatternBytes, ReadFile: scratch folders and files of known content.
//
// A fresh folder for one test or benchmark run, removed with everything in it afterwards, and
// files of known content inside it.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace peers {

class TempDir {
public:
    TempDir() {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() / ("tql-transfer-" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    // Writes `bytes` to the file `name` and returns its full path.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::string full = *this / name;
        std::ofstream out(full, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return full;
    }

private:
    std::filesystem::path path_;
};

// `count` bytes of a fixed pseudo-random sequence: every test sees the same content.
inline std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint32_t seed = 772) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator() & 0xFF);
    }
    return bytes;
}

// The whole content of a file, as bytes or (ReadFile<std::string>) as text; empty when it
// cannot be read.
template <class Content = std::vector<std::uint8_t>>
Content ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace peers
