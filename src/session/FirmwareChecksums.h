#pragma once

// ChecksumProblem, ChecksumListPresent, kChecksumsFile: the firmware files against their SHA256SUMS list.
//
// A list of SHA-256 sums beside the firmware files, as `sha256sum` writes it, guards the files
// before anything of them reaches a module. Without the list the files are taken as they are.
//
// List format, one file per line: 64 hexadecimal digits, a blank, then a blank (text mode) or
// '*' (binary mode), then the file name to the end of the line. Other lines are ignored; a file
// listed more than once must match every entry.

#include <optional>
#include <string>
#include <vector>

namespace session {

inline constexpr char kChecksumsFile[] = "SHA256SUMS";

// Whether dir (ending with '/') holds a SHA256SUMS list.
bool ChecksumListPresent(const std::string& dir);

// Checks `files` (names in `dir`, which ends with '/') against dir + SHA256SUMS. Nothing when the
// list is absent or every file is listed and matches; otherwise the message for the first file
// that is not listed, cannot be read or does not match.
std::optional<std::string> ChecksumProblem(const std::string& dir, const std::vector<std::string>& files);

}  // namespace session
