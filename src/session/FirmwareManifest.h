#pragma once

// TManifestFile, TManifest, TManifestRead, ParseManifest, UnitRefusal, ManifestFileProblem,
// kManifestFile, kManifestSignatureFile: the manifest of a firmware bundle, which says what the
// bundle carries and for which modules.
//
// The manifest is a UTF-8 text file, MANIFEST, signed by a detached OpenPGP signature,
// MANIFEST.sig. Version 1, line by line ("\n" or "\r\n"):
//
//   TQL-772 firmware manifest 1
//   release: R7.46.0
//   hardware: Q24 Q25
//   upgrades-from: R73 R74
//   date: 2026-12-18
//   file: downloader dwl.dwl 81920 <64 hexadecimal digits of SHA-256>
//   file: firmware R7.46.0_Q24.dwl 1048576 <sha256>
//   file: firmware R7.46.0_Q25.dwl 1048576 <sha256>
//   file: plugin ads_WIPSoft_256KB.wpb.dwl 262144 <sha256>
//   notes:
//   Free text to the end of the file; its first line is shown before the question.
//
// The first line names the format and its version; a later version has another number and is
// refused by this one. Then, once each and in any order, the fields: the release as the module
// reports it (the release this program installs); the hardware versions the bundle carries files
// for; the releases it may be installed over (the field may be empty or left out: any release);
// the date. Each "file:" gives a role (downloader, firmware or plugin), a name (letters, digits,
// '.', '_' and '-', not starting with '.'), the size in bytes and the SHA-256. There is one
// downloader and one plugin file, and one firmware file for each hardware version, named as the
// upgrade looks for them. "notes:" ends the fields; an unknown field is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace session {

inline constexpr char kManifestFile[] = "MANIFEST";
inline constexpr char kManifestSignatureFile[] = "MANIFEST.sig";
inline constexpr char kManifestFormatLine[] = "TQL-772 firmware manifest 1";

struct TManifestFile {
    std::string Role;  // "downloader", "firmware" or "plugin"
    std::string Name;
    std::int64_t Size = 0;
    std::string Sha256;  // lower-case hexadecimal

    bool operator==(const TManifestFile&) const = default;
};

struct TManifest {
    std::string Release;                    // "R7.46.0"
    std::vector<std::string> Hardware;      // "Q24", ...
    std::vector<std::string> UpgradesFrom;  // empty: any release
    std::string Date;
    std::vector<TManifestFile> Files;
    std::string Notes;

    // The file of that name; null when the manifest does not list it.
    const TManifestFile* Find(const std::string& name) const;
    // The first `count` lines of the notes that hold more than blanks, control characters (which
    // could steer a terminal) dropped.
    std::vector<std::string> NotesLines(std::size_t count) const;
    // The first of them; empty when there is none.
    std::string FirstNotesLine() const;
};

// A manifest read, or the sentence that says why it cannot be.
struct TManifestRead {
    std::optional<TManifest> Manifest;
    std::string Problem;
};

TManifestRead ParseManifest(std::string_view text);

// The plain sentence that refuses a module with this hardware suffix ("24" of "Q24") or running
// this release ("R73"); empty when the manifest carries its files and allows its release.
std::string UnitRefusal(const TManifest& manifest, const std::string& suffix, const std::string& releaseNow);

// Why the file `name` with this size and SHA-256 is not the one the manifest lists; empty when
// it is.
std::string ManifestFileProblem(const TManifest& manifest, const std::string& name, std::int64_t size,
                                const std::string& sha256);

}  // namespace session
