#pragma once

// TFirmwareOrigin, TTrustProblem, TrustedKeyFolders, ManifestUnitProblem, FilesOrigin,
// kChecksumsSignatureFile: whether the firmware files in the program's folder come from whom they
// should, checked before an upgrade is asked for.
//
// The rule, once the files have been read and matched against SHA256SUMS (when present):
//  - a MANIFEST beside them (left by an import) lists each file with its size and SHA-256: every
//    file must match it, and a module whose hardware version it does not carry, or whose running
//    release it does not allow, is refused;
//  - without any keyring (FirmwareSignature.h) nothing more is asked: the files are taken as
//    before;
//  - with a keyring, every signature present (MANIFEST.sig of the manifest, SHA256SUMS.sig of the
//    list) must verify, and at least one of them must be there: a signed manifest, or a signed
//    SHA256SUMS, which then lists every file (the list's own check).

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "session/FirmwareChecksums.h"
#include "session/FirmwareSignature.h"

namespace session {

inline constexpr char kChecksumsSignatureFile[] = "SHA256SUMS.sig";

// Where the files come from, as far as the folder tells and the signatures vouch for it.
struct TFirmwareOrigin {
    std::optional<TSigner> Signer;  // none: nothing signed them that a keyring knows
    std::string SignedList;         // "MANIFEST" or "SHA256SUMS": what the signature covers
    std::string Release;            // the manifest's; empty without one
    std::string NotesLine;          // the first line of the manifest's notes
    std::string BundleName;         // the bundle the manifest was imported from
    std::string BundleSha256;

    // The signer's fingerprint, or "unsigned".
    std::string SignerWord() const;
};

// Why the files may not be sent: the error line and what to do.
struct TTrustProblem {
    std::string Message;
    std::string Hint;
};

// /etc/tql772-upgrader/keys/ and keys/ of `folder` (ending with '/').
std::vector<std::string> TrustedKeyFolders(const std::string& folder);

// The refusal of the module with this hardware suffix and release by the manifest in `folder`;
// nothing without a manifest, or when it carries files for the module.
std::optional<TTrustProblem> ManifestUnitProblem(const std::string& folder, const std::string& suffix,
                                                 const std::string& releaseNow);

// The rule above for `files` in `folder`, whose SHA256SUMS check has passed.
std::variant<TFirmwareOrigin, TTrustProblem> FilesOrigin(const std::string& folder,
                                                         const std::vector<std::string>& keyFolders,
                                                         const std::vector<TFileDigest>& files,
                                                         const std::vector<std::int64_t>& sizes);

}  // namespace session
