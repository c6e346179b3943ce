#pragma once

// ReleaseNumber, HardwareSuffix, FirmwareFileName, ReleaseLine, ReleaseName: reading the version
// answer.
//
// Reading the module's answer to the version query "ATE1;I3".

#include <optional>
#include <string>
#include <string_view>

namespace session {

inline constexpr std::string_view kTargetRelease = "R7.46.0";
inline constexpr int kOldestUpgradableRelease = 71;

// The number after the first "R" of the reply (exact case): its next two characters read as a
// decimal number (leading blanks, an optional sign, digits up to the first non-digit); 0 when
// there is no "R" or no digit. "R73" gives 73, "R7.46.0" gives 7.
int ReleaseNumber(std::string_view reply);

// The module's hardware suffix: the text between the first "Q" or "q" and the next blank.
// Nothing when either is missing, when the suffix is empty, or when it holds anything but
// letters and digits: the suffix becomes part of a file name, so the reply must never be able
// to steer the path or add wildcards.
std::optional<std::string> HardwareSuffix(std::string_view reply);

// "R7.46.0_Q<suffix>.dwl".
std::string FirmwareFileName(std::string_view suffix);

// The module's release as its version reply states it: the first line of the reply that is
// neither the echoed query nor its final result; empty when there is none.
std::string ReleaseLine(const std::string& versionReply);
// The release's name alone, the first word of ReleaseLine: "R73".
std::string ReleaseName(const std::string& versionReply);

}  // namespace session
