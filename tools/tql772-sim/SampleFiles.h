#pragma once

// WrittenSample, WriteSampleFiles: the labelled sample files to try an upgrade with.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tqlsim {

// What WriteSampleFiles did with one file.
struct WrittenSample {
    std::filesystem::path path;
    std::size_t size = 0;
    bool made = false;  // false: a file of that name was there and is kept
};

// Puts the sample files into `dir` (created when missing) where no file of that name is: the
// downloader, the firmware image for the hardware suffix `suffix` and the plug-in, of the sizes
// of the real ones. Then writes SHA256SUMS for the three as they now are, which the upgrader
// checks them against. Each sample is random bytes behind a label line that says it is no
// firmware: for the simulator only, a real module must never get one. Throws
// std::runtime_error with the reason when a file cannot be written.
std::vector<WrittenSample> WriteSampleFiles(const std::filesystem::path& dir, const std::string& suffix);

}  // namespace tqlsim
