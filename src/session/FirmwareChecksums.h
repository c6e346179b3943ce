#pragma once

// TChecksumProblem, TChecksumMismatch, TFileDigest, ChecksumProblem, ChecksumListPresent,
// kChecksumsFile: the firmware files' digests against their SHA256SUMS list, and what the check
// found.
//
// A list of SHA-256 sums beside the firmware files, as `sha256sum` writes it, guards the files
// before anything of them reaches a module. Without the list the files are taken as they are.
//
// List format, one file per line, in either form `sha256sum` writes:
//  - 64 hexadecimal digits, a blank, then a blank (text mode) or '*' (binary mode), then the
//    file name to the end of the line;
//  - with --tag (the BSD form): "SHA256 (", the file name, ") = ", then the 64 digits.
// A leading "./" of a name is not part of it. Other lines are ignored; a file listed more than
// once must match every entry.

#include <optional>
#include <string>
#include <vector>

namespace session {

inline constexpr char kChecksumsFile[] = "SHA256SUMS";

// Whether dir (ending with '/') holds a SHA256SUMS list.
bool ChecksumListPresent(const std::string& dir);

// A listed file whose digest is not the one the list gives (lower-case hexadecimal).
struct TChecksumMismatch {
    std::string File;
    std::string Expected;  // of several entries for the file, the first it does not match
    std::string Actual;

    bool operator==(const TChecksumMismatch&) const = default;
};

// Why the files may not be sent: the message for the user and, when a file does not match its
// list, both digests for the upgrade record.
struct TChecksumProblem {
    std::string Message;
    std::optional<TChecksumMismatch> Mismatch = std::nullopt;

    bool operator==(const TChecksumProblem&) const = default;
};

// A file by its name in the folder, with the SHA-256 of the bytes that will be sent
// (lower-case hexadecimal).
struct TFileDigest {
    std::string Name;
    std::string Sha256;
};

// Checks `files` against dir + SHA256SUMS (`dir` ends with '/'). Nothing when the list is absent
// or every file is listed and matches; otherwise the problem of the list, or of the first file
// that is not listed or does not match.
std::optional<TChecksumProblem> ChecksumProblem(const std::string& dir, const std::vector<TFileDigest>& files);

}  // namespace session
