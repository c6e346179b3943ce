/*
 * Judges the firmware files of a folder in two stages, first against the manifest, then by the
 * signatures of the manifest and the checksum list. FilesOrigin runs both stages and returns at
 * the first refusal; if none comes, it returns what it gathered on the way. ManifestUnitProblem
 * judges the module instead, from the same manifest. Each call reads the manifest from disk again
 * and nothing is kept between calls. Paths are made by plain joining, so a folder must end with
 * '/'.
 */
#include "session/FirmwareTrust.h"

#include <filesystem>

#include "platform/WholeFile.h"
#include "session/FirmwareBundle.h"
#include "session/FirmwareManifest.h"

namespace session {
namespace {

constexpr std::size_t kLargestManifest = 1024 * 1024;

bool Present(const std::string& path) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link counts as present. A status
    // error other than "not found" counts as present too, and the file then goes on to be read
    // instead of passing for absent.
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

std::string ImportAgain(const std::string& folder) {
    return "The files in " + folder +
           " are not those of the bundle imported there: import the bundle again "
           "(tql772-upgrader-cli --import BUNDLE), then connect again.";
}

// The manifest in `folder`, or why it cannot be used; nothing when there is none.
std::optional<TManifestRead> ReadManifest(const std::string& folder) {
    if (!Present(folder + kManifestFile)) return std::nullopt;
    const auto whole = platform::ReadWholeRegularFile(folder + kManifestFile, kLargestManifest);
    // A manifest that exists but cannot be read becomes a problem, not an absence; otherwise its
    // checks would be skipped.
    if (whole.status != platform::TWholeFile::Status::Read) {
        return TManifestRead{std::nullopt, "The manifest cannot be read."};
    }
    return ParseManifest(std::string(whole.bytes.begin(), whole.bytes.end()));
}

TTrustProblem ManifestProblem(const std::string& folder, const std::string& problem) {
    return {"ERROR: Manifest: " + std::string(kManifestFile) + " in " + folder + " cannot be used!",
            problem + " " + ImportAgain(folder)};
}

// The verdict on `signature` of `list`, with the refusal when it does not count.
std::variant<TSigner, TTrustProblem> CheckSignature(const std::vector<std::string>& keyrings, const std::string& folder,
                                                    const std::string& list, const std::string& signature) {
    TSignatureCheck check = VerifySignature(keyrings, folder + signature, folder + list);
    if (check.Signer) return *check.Signer;
    return TTrustProblem{"ERROR: Signature: " + signature + " does not count: " + check.Problem + "!",
                         "The signature of " + list + " in " + folder +
                             " does not verify against the keyrings in keys/: the files may not be sent. Get "
                             "them again from the vendor, signed by a key whose public key is in keys/."};
}

TTrustProblem Unsigned(const std::string& folder) {
    return {"ERROR: The firmware files are not signed!",
            "A keyring in keys/ asks for signed firmware: import the vendor's signed bundle "
            "(tql772-upgrader-cli --import BUNDLE), or put the vendor's SHA256SUMS.sig beside SHA256SUMS in " +
                folder + ", then connect again."};
}

}  // namespace

std::string TFirmwareOrigin::SignerWord() const {
    // The qualifier is needed: inside the member, the bare name would find the member itself, not
    // the free function.
    return session::SignerWord(Signer);
}

std::vector<std::string> TrustedKeyFolders(const std::string& folder) {
    return {kSystemKeysFolder, folder + "keys/"};
}

std::optional<TTrustProblem> ManifestUnitProblem(const std::string& folder, const std::string& suffix,
                                                 const std::string& releaseNow) {
    const auto read = ReadManifest(folder);
    if (!read) return std::nullopt;
    // An unusable manifest refuses the module as well, since it cannot tell which modules its
    // files suit.
    if (!read->Manifest) return ManifestProblem(folder, read->Problem);
    std::string refusal = UnitRefusal(*read->Manifest, suffix, releaseNow);
    if (refusal.empty()) return std::nullopt;
    return TTrustProblem{std::move(refusal), "Nothing was changed on the module. Import the bundle made for it."};
}

std::variant<TFirmwareOrigin, TTrustProblem> FilesOrigin(const std::string& folder,
                                                         const std::vector<std::string>& keyFolders,
                                                         const std::vector<TFileDigest>& files,
                                                         const std::vector<std::int64_t>& sizes) {
    TFirmwareOrigin origin;
    const auto read = ReadManifest(folder);
    if (read) {
        if (!read->Manifest) return ManifestProblem(folder, read->Problem);
        // sizes[i] belongs to files[i], so `sizes` needs at least as many entries as `files`.
        // Manifest entries for other files are not looked at here.
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string problem = ManifestFileProblem(*read->Manifest, files[i].Name, sizes[i], files[i].Sha256);
            if (!problem.empty()) return TTrustProblem{std::move(problem), ImportAgain(folder)};
        }
        origin.Release = read->Manifest->Release;
        origin.NotesLine = read->Manifest->FirstNotesLine();
        std::tie(origin.BundleName, origin.BundleSha256) = ReadImportOrigin(folder);
    }
    const auto keyrings = KeyringFiles(keyFolders);
    // Without keyrings the origin goes back with no Signer, even when signature files lie in the
    // folder.
    if (keyrings.empty()) return origin;
    const std::pair<const char*, const char*> lists[] = {{kManifestFile, kManifestSignatureFile},
                                                         {kChecksumsFile, kChecksumsSignatureFile}};
    for (const auto& [list, signature] : lists) {
        // A list counts only together with its signature; half a pair is passed over, not refused.
        if (!Present(folder + list) || !Present(folder + signature)) continue;
        auto check = CheckSignature(keyrings, folder, list, signature);
        // A signature that fails refuses the files even if the other list has already verified.
        if (auto* problem = std::get_if<TTrustProblem>(&check)) return std::move(*problem);
        // The first good signature names the signer. The manifest comes first, so with both good
        // SignedList is the manifest.
        if (!origin.Signer) {
            origin.Signer = std::get<TSigner>(check);
            origin.SignedList = list;
        }
    }
    if (!origin.Signer) return Unsigned(folder);
    return origin;
}

}  // namespace session
