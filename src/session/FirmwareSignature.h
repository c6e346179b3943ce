#pragma once

// TSigner, TSignatureCheck, SignerText, SignerWord, kSystemKeysFolder, KeyringFiles, KeyringFingerprints,
// JudgeGpgvStatus, VerifySignature: who signed a firmware list, as gpgv's status lines and the pinned keyrings say.
//
// The keyrings are the files "*.gpg" (binary OpenPGP keyrings, as `gpg --export` writes them) in
// /etc/tql772-upgrader/keys/ and in keys/ of the program's folder. A signature counts only when
// gpgv ends with status 0, reports a good signature (GOODSIG) and a valid one (VALIDSIG) and no
// doubt about it (BADSIG, ERRSIG, EXPSIG, EXPKEYSIG, REVKEYSIG), and the fingerprint VALIDSIG
// names (of the primary key, or of the signing key) is one of the keys in those keyrings. gpgv's
// text for a person is never read.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace session {

inline constexpr char kSystemKeysFolder[] = "/etc/tql772-upgrader/keys/";

// The key that made a good signature.
struct TSigner {
    std::string Fingerprint;  // 40 upper-case hexadecimal digits, of the primary key
    std::string Name;         // its user ID as gpgv reports it; may be empty

    bool operator==(const TSigner&) const = default;
};

// "Name <mail> (FINGERPRINT)", or the fingerprint alone when the key has no user ID.
std::string SignerText(const TSigner& signer);
// The signer's fingerprint, or "unsigned": how records and machine output name it.
std::string SignerWord(const std::optional<TSigner>& signer);

// A signature's verdict: the signer, or why the signature does not count.
struct TSignatureCheck {
    std::optional<TSigner> Signer;
    std::string Problem;  // a sentence; empty when Signer is set
};

// The keyring files in `folders` (each ending with '/'), in a fixed order; folders that do not
// exist have none.
std::vector<std::string> KeyringFiles(const std::vector<std::string>& folders);

// The fingerprints of every primary key and subkey in a binary OpenPGP keyring (version 4 keys),
// upper-case hexadecimal. A packet that cannot be read ends the reading.
std::set<std::string> KeyringFingerprints(const std::vector<std::uint8_t>& keyring);

// The verdict on gpgv's status lines and exit status, against the `pinned` fingerprints.
TSignatureCheck JudgeGpgvStatus(const std::string& status, int exitStatus, const std::set<std::string>& pinned);

// Runs gpgv on the detached `signature` of `data` against `keyrings` and judges what it says.
TSignatureCheck VerifySignature(const std::vector<std::string>& keyrings, const std::string& signature,
                                const std::string& data);

}  // namespace session
