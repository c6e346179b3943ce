/*
 * Fills a folder with labelled random files where none of that name exists, then writes one
 * checksum list for all of them. The sums are taken from the files as read back from disk, so kept
 * and new files go through the same path. Any failure is thrown and ends the run before the list
 * is replaced.
 */
#include "SampleFiles.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "Module.h"
#include "Sha256.h"

namespace tqlsim {
namespace {

namespace fs = std::filesystem;

// The label line, then random bytes: the sizes come out as those the samples always had.
constexpr std::size_t kLabelAllowance = 60;

std::string Label(const std::string& name) {
    return "SAMPLE FILE FOR THE TQL-772 SIMULATOR - NOT FIRMWARE - " + name + "\n";
}

// The label's length varies with the name, so sizes are near the round figure, not on it: for
// "dwl.dwl" the label is 63 bytes and 20 * 1024 - 60 = 20420 random bytes follow, 20483 in all.
// kilobytes must be at least 1, or the unsigned subtraction wraps.
std::string SampleBytes(const std::string& name, std::size_t kilobytes) {
    std::string bytes = Label(name);
    std::mt19937_64 random(std::random_device{}());
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 0; i < kilobytes * 1024 - kLabelAllowance; ++i) bytes += static_cast<char>(byte(random));
    return bytes;
}

// Written beside it and renamed into place: a reader never finds half a file.
void WriteWhole(const fs::path& path, const std::string& bytes) {
    // In the same folder as the target, so the rename stays within one file system and replaces
    // the old file in one step.
    const fs::path fresh = path.string() + ".new";
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer; testing the stream before that could miss a failed write.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + fresh.string());
    }
    std::error_code error;
    fs::rename(fresh, path, error);
    if (error) throw std::runtime_error("cannot write " + path.string() + ": " + error.message());
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Sha256Of(const std::string& bytes) {
    return Sha256::Hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Sizes in KB, as the real downloader, firmware image and plug-in have them.
struct SampleKind {
    std::string name;
    std::size_t kilobytes;
};

std::vector<SampleKind> Kinds(const std::string& suffix) {
    return {{"dwl.dwl", 20},
            {std::string(kUpgradedRelease) + "_Q" + suffix + ".dwl", 300},
            {"ads_WIPSoft_256KB.wpb.dwl", 256}};
}

}  // namespace

std::vector<WrittenSample> WriteSampleFiles(const fs::path& dir, const std::string& suffix) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) throw std::runtime_error("cannot create " + dir.string() + ": " + error.message());
    std::vector<WrittenSample> written;
    std::string sums;
    for (const SampleKind& kind : Kinds(suffix)) {
        const fs::path path = dir / kind.name;
        // symlink_status does not follow links, so even a dangling link counts as present and is
        // not written over; ReadWhole then throws on it.
        const bool made = !fs::exists(fs::symlink_status(path, error));
        if (made) WriteWhole(path, SampleBytes(kind.name, kind.kilobytes));
        const std::string bytes = ReadWhole(path);
        // Digest, two spaces, name: the line format sha256sum reads.
        sums += Sha256Of(bytes) + "  " + kind.name + "\n";
        written.push_back({path, bytes.size(), made});
    }
    WriteWhole(dir / "SHA256SUMS", sums);
    return written;
}

}  // namespace tqlsim
