/*
 * Compares the received uploads with the expected files: one function matches a single upload, the
 * other slides a window of consecutive uploads over the list.
 */
#include "UpgradeCheck.h"

#include <algorithm>

namespace tqlsim {

bool UploadCarries(std::span<const std::uint8_t> upload, std::span<const std::uint8_t> file) {
    constexpr std::size_t kLargestBlock = 1024;
    // The first test keeps the subtraction from wrapping and std::equal within the upload. A
    // 1000-byte file in 128-byte blocks arrives as 1024 bytes, 24 of them padding.
    if (upload.size() < file.size() || upload.size() - file.size() >= kLargestBlock) return false;
    if (!std::equal(file.begin(), file.end(), upload.begin())) return false;
    return std::all_of(upload.begin() + static_cast<std::ptrdiff_t>(file.size()), upload.end(),
                       [](std::uint8_t byte) { return byte == kSub; });
}

bool UpgradeComplete(const std::vector<Upload>& uploads, int uploadsBeforeLastSub,
                     const std::vector<std::vector<std::uint8_t>>& files) {
    if (files.empty()) return false;
    const std::size_t lastUsable =
        std::min(uploads.size(), static_cast<std::size_t>(std::max(uploadsBeforeLastSub, 0)));
    // With 3 files and 4 usable uploads, starts 0 and 1 are tried.
    for (std::size_t first = 0; first + files.size() <= lastUsable; ++first) {
        bool all = true;
        for (std::size_t i = 0; i < files.size() && all; ++i) all = UploadCarries(uploads[first + i].data, files[i]);
        if (all) return true;
    }
    return false;
}

}  // namespace tqlsim
