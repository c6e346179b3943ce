#pragma once

// TFirmwareFile, TRequiredFile, TFilesProblem, TFirmwareFiles, ReadFirmwareFiles,
// kLargestFirmwareFile: the files an upgrade sends, read and checked once before it is asked for.
//
// Each file is read whole into memory (they are a few MB at most) and must be a regular file
// that is not empty; when SHA256SUMS lies beside them, each must be listed there and match. The
// uploads then send exactly these bytes, and the record gives their digests, whatever becomes
// of the files on disk meanwhile.
//
// Which text tells the user of a problem:
//  - missing, not a regular file (a folder, a pipe) or empty: the file's own "not found"
//    message, as the caller gives it: none of these holds anything to send;
//  - present but unreadable: the transfer's text for that system error ("File access denied"),
//    the same an upload of the file would have ended with;
//  - SHA256SUMS unreadable, a file not listed or not matching: the checksum check's message;
//  - a manifest that refuses the module, files that do not match it, a signature that does not
//    count or files left unsigned although a keyring asks for signed ones: the trust check's
//    message (FirmwareTrust.h). The module is refused before its files are read.
// A hint beside it names the file, the folder and what to do.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/FirmwareChecksums.h"
#include "session/FirmwareTrust.h"

namespace session {

// More than this is no firmware file of this module; it is refused rather than read.
inline constexpr std::size_t kLargestFirmwareFile = 64 * 1024 * 1024;

// One file to send, as it was read and checked.
struct TFirmwareFile {
    std::string Name;  // "dwl.dwl"
    std::string Path;  // the folder and the name: what the transfer is told to send
    std::shared_ptr<const std::vector<std::uint8_t>> Bytes;
    std::string Sha256;  // of Bytes, lower-case hexadecimal

    std::int64_t Size() const { return static_cast<std::int64_t>(Bytes->size()); }
};

// A file the upgrade needs, and the error when there is nothing of it to send.
struct TRequiredFile {
    std::string Name;
    std::string MissingMessage;
};

// Why the files may not be sent.
struct TFilesProblem {
    std::string Message;  // for the error line and the box
    std::string Hint;     // what to do about it; empty when the message says enough
    std::optional<TChecksumMismatch> Mismatch = std::nullopt;  // for the record
};

// The module the files are for, and where the keyrings are.
struct TFirmwareUnit {
    std::string Suffix;                   // its hardware suffix, "24"; empty: not known
    std::string ReleaseNow;               // the release it runs, "R73"
    std::vector<std::string> KeyFolders;  // none: no keyring asks for signed files
};

struct TFirmwareFiles {
    std::vector<TFirmwareFile> Files;  // in the order asked; empty when there is a problem
    bool Checked = false;              // they matched their SHA256SUMS list
    TFirmwareOrigin Origin;            // the signer, and the manifest's release and notes
    std::optional<TFilesProblem> Problem;

    // The file of that name; null when it is not among them.
    const TFirmwareFile* Find(const std::string& name) const;
};

// Reads `files` from `dir` (ending with '/') in the order given and checks them for `unit`; the
// first problem found ends the reading.
TFirmwareFiles ReadFirmwareFiles(const std::string& dir, const std::vector<TRequiredFile>& files,
                                 const TFirmwareUnit& unit = {});

}  // namespace session
