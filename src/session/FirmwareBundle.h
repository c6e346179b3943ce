#pragma once

// TBundleEntries, ReadBundleEntries, TImportRequest, TImported, TImportResult, ImportBundle,
// ImportedLines, ReadImportOrigin, kLargestBundle, kMostBundleEntries, kImportOriginFile: firmware
// bundles read, verified and imported into the program's folder.
//
// A bundle is a tar archive (plain or gzip-compressed, by convention named *.tql772fw) of
// MANIFEST, MANIFEST.sig and the files the manifest lists, all at its top level. It is outside
// input: it is read into memory entry by entry and refused, before anything is written, when an
// entry is anything but a plain file with a plain name (no folder, "..", absolute path, link or
// device), when a name comes twice or is not the manifest's, when there are more than
// kMostBundleEntries entries or more than kLargestBundle bytes in all, and when a file's size or
// SHA-256 is not the manifest's.
//
// The import then writes the files into a fresh private folder inside the program's folder,
// verifies the manifest's signature there with gpgv, and only then renames each file into place:
// the files first, the manifest and its signature last, each file that is replaced kept until
// every rename has been done, and put back when one fails. A failed import leaves the folder as
// it was. MANIFEST.origin beside them tells where the files came from: the bundle's name and
// SHA-256 and the signer, or that the bundle was imported unsigned.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session/FirmwareManifest.h"
#include "session/FirmwareSignature.h"

namespace session {

inline constexpr std::size_t kLargestBundle = 64 * 1024 * 1024;
inline constexpr std::size_t kMostBundleEntries = 16;
inline constexpr char kImportOriginFile[] = "MANIFEST.origin";

// The entries of a bundle by name, or why it is refused.
struct TBundleEntries {
    std::map<std::string, std::vector<std::uint8_t>> Entries;
    std::string Problem;  // a sentence; empty when the archive is acceptable
};

TBundleEntries ReadBundleEntries(const std::vector<std::uint8_t>& archive);

struct TImportRequest {
    std::string Bundle;                   // the bundle's path
    std::string Folder;                   // the program's folder, ending with '/'
    std::vector<std::string> KeyFolders;  // where the keyrings are, each ending with '/'
    bool AllowUnsigned = false;           // import a bundle whose signature cannot be verified
};

// What an import placed, and where it came from.
struct TImported {
    std::string BundleName;  // the file name of the bundle
    std::string BundleSha256;
    TManifest Manifest;
    std::optional<TSigner> Signer;  // none: imported unsigned
    std::string UnsignedWhy;        // why it counts as unsigned, when it does
};

struct TImportResult {
    std::optional<TImported> Imported;
    std::string Problem;  // the error, a sentence; empty when imported
    std::string Hint;     // what to do about it
    // Refused only because its signature cannot be verified: AllowUnsigned would import it.
    bool Unsigned = false;
};

TImportResult ImportBundle(const TImportRequest& request);

// What a person reads about an import: the release, the hardware versions, the signer (or that
// the bundle is unsigned) and the first lines of the notes.
std::vector<std::string> ImportedLines(const TImported& imported);

// The bundle's name and SHA-256 that MANIFEST.origin in `folder` (ending with '/') gives; empty
// strings when there is none.
std::pair<std::string, std::string> ReadImportOrigin(const std::string& folder);

}  // namespace session
