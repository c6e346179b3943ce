#pragma once

// UploadCarries, UpgradeComplete: whether the uploads carried the files of a whole upgrade.

#include <cstdint>
#include <span>
#include <vector>

#include "Module.h"

namespace tqlsim {

// True when an upload carries exactly the file: the file's bytes, then 0x1A padding shorter than
// one 1024-byte block. (A file that itself ends in 0x1A still matches: only what follows its
// size must be padding.)
bool UploadCarries(std::span<const std::uint8_t> upload, std::span<const std::uint8_t> file);

// True when the complete uploads hold the files one after the other, in their order, and a SUB
// came after the last of them: the whole upgrade, ending with the return to TQL-772 mode.
bool UpgradeComplete(const std::vector<Upload>& uploads, int uploadsBeforeLastSub,
                     const std::vector<std::vector<std::uint8_t>>& files);

}  // namespace tqlsim
