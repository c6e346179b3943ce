/*
 * Imports a firmware bundle, a tar archive that may be gzipped, into the program's folder as one
 * step that either succeeds or is rolled back. The archive is read into memory under limits on
 * size and entry count, its entries are matched with the manifest, and the files are written to a
 * staging folder. The signature is checked on those staged copies, and the same copies are then
 * renamed into place. Problems travel as text, where an empty string means success, until
 * ImportBundle turns them into a refusal. An origin file records where the import came from and is
 * read back later.
 */
#include "session/FirmwareBundle.h"

#include <archive.h>
#include <archive_entry.h>

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QDateTime>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/ProgramFolder.h"
#include "platform/SystemErrorText.h"
#include "platform/WholeFile.h"

namespace session {
namespace {

namespace fs = std::filesystem;

// The archive's own headers come on top of its entries.
constexpr std::size_t kLargestBundleFile = kLargestBundle + 1024 * 1024;
constexpr std::size_t kNotesLinesShown = 3;
constexpr char kStagingPrefix[] = ".import-";
// Sets the kept old file apart from the new one, as both lie in the staging folder under the same
// base name.
constexpr char kKeptSuffix[] = ".kept";

// Gives 64 lower-case hex digits; the view only points at the bytes, so nothing is copied for the
// hash.
std::string Sha256Of(const std::vector<std::uint8_t>& bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QCryptographicHash::hash(view, QCryptographicHash::Sha256).toHex().toStdString();
}

std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> AsBytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    // The separator goes before every word but the first: "A" and "B" give "A B", and an empty
    // list gives an empty text.
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Why an entry's name or kind is refused; empty when it is a plain file with a plain name.
std::string EntryProblem(archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    // libarchive can return null for a name, and a std::string must not be built from null; such
    // an entry is refused below as nameless.
    const std::string name = raw != nullptr ? raw : "";
    const std::string quoted = "\"" + name + "\"";
    if (name.empty()) return "an entry has no name";
    if (name.front() == '/') return "the entry " + quoted + " has an absolute path";
    // These are plain substring tests, so "a/../b" is caught while a name such as "a..b" passes.
    if (name == ".." || name.find("../") != std::string::npos || name.find("/..") != std::string::npos) {
        return "the entry " + quoted + " leads out of its folder (\"..\")";
    }
    // A tar hard link can carry the type of a plain file, so the link target is asked for
    // separately from the type.
    if (archive_entry_hardlink(entry) != nullptr || archive_entry_filetype(entry) == AE_IFLNK) {
        return "the entry " + quoted + " is a link";
    }
    if (archive_entry_filetype(entry) != AE_IFREG) return "the entry " + quoted + " is not a plain file";
    // After this test a name can be appended to a folder path and stays directly inside that
    // folder. It also refuses "./" in front of a name, as in an archive made from the folder ".".
    if (name.find('/') != std::string::npos) return "the entry " + quoted + " lies in a folder";
    return {};
}

// Reads the entry's data, counting it against what is left of the total.
std::string ReadEntryData(archive* a, const std::string& name, std::size_t& left, std::vector<std::uint8_t>& bytes) {
    std::array<std::uint8_t, 65536> chunk{};
    for (;;) {
        const la_ssize_t got = archive_read_data(a, chunk.data(), chunk.size());
        if (got < 0) return "the entry \"" + name + "\" cannot be read (" + archive_error_string(a) + ")";
        if (got == 0) return {};
        // Compared before the bytes are added, so memory stays within the total; data that uses up
        // the allowance exactly is still accepted.
        if (static_cast<std::size_t>(got) > left) {
            return "it holds more than " + std::to_string(kLargestBundle / (1024 * 1024)) + " MiB";
        }
        left -= static_cast<std::size_t>(got);
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
}

std::string ReadEntries(archive* a, TBundleEntries& read) {
    // One allowance shared by all entries: each ReadEntryData call lowers it by the unpacked bytes
    // it took.
    std::size_t left = kLargestBundle;
    archive_entry* entry = nullptr;
    int result = ARCHIVE_OK;
    while ((result = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
        // Names are unique in the map, so its size is the number of entries read so far. Exactly
        // kMostBundleEntries are accepted, and the next header is refused.
        if (read.Entries.size() == kMostBundleEntries) {
            return "it has more than " + std::to_string(kMostBundleEntries) + " entries";
        }
        if (std::string problem = EntryProblem(entry); !problem.empty()) return problem;
        // EntryProblem has already refused a null name, so the pointer can be used directly here.
        const std::string name = archive_entry_pathname(entry);
        // Without this, the second entry's data would be appended to the first one's, because the
        // map lookup below returns the existing buffer.
        if (read.Entries.count(name) != 0) return "the entry \"" + name + "\" comes twice";
        // Refuses early, before any data is unpacked, when the header declares too much. The
        // declared size is not relied on: ReadEntryData still counts what really comes out.
        if (archive_entry_size_is_set(entry) != 0 && static_cast<std::uint64_t>(archive_entry_size(entry)) > left) {
            return "it holds more than " + std::to_string(kLargestBundle / (1024 * 1024)) + " MiB";
        }
        auto& bytes = read.Entries[name];
        if (std::string problem = ReadEntryData(a, name, left, bytes); !problem.empty()) return problem;
    }
    // The loop stops at anything but ARCHIVE_OK, so a mere warning from libarchive refuses the
    // bundle too; only a regular end of the archive passes.
    if (result != ARCHIVE_EOF) return std::string("it is not a readable tar archive (") + archive_error_string(a) + ")";
    return {};
}

// Names beside the manifest's own files that a bundle may hold.
bool IsManifestName(const std::string& name) {
    // The manifest and its signature are exempt from having to be listed in the manifest.
    return name == kManifestFile || name == kManifestSignatureFile;
}

// The manifest read from the entries, with every entry checked against it.
TManifestRead CheckedManifest(const TBundleEntries& bundle) {
    const auto manifestEntry = bundle.Entries.find(kManifestFile);
    if (manifestEntry == bundle.Entries.end()) return {std::nullopt, "The bundle has no MANIFEST."};
    TManifestRead read = ParseManifest(AsText(manifestEntry->second));
    if (!read.Manifest) return read;
    // The check runs both ways: here each entry must be listed, and below each listed file must be
    // present with a size and hash that ManifestFileProblem accepts. Staging relies on the second
    // half when it looks entries up by name.
    for (const auto& [name, bytes] : bundle.Entries) {
        if (!IsManifestName(name) && read.Manifest->Find(name) == nullptr) {
            return {std::nullopt, "The bundle holds \"" + name + "\", which its manifest does not list."};
        }
    }
    for (const TManifestFile& file : read.Manifest->Files) {
        const auto entry = bundle.Entries.find(file.Name);
        if (entry == bundle.Entries.end()) return {std::nullopt, "The bundle lacks " + file.Name + "."};
        const std::string problem = ManifestFileProblem(
            *read.Manifest, file.Name, static_cast<std::int64_t>(entry->second.size()), Sha256Of(entry->second));
        if (!problem.empty()) return {std::nullopt, problem};
    }
    return read;
}

// A private folder inside the program's folder, removed with everything left in it.
class TStaging {
public:
    // `folder` ends with '/'.
    explicit TStaging(const std::string& folder)
        : path_(platform::CreateStagingFolder(folder.substr(0, folder.size() - 1), kStagingPrefix)) {}
    ~TStaging() {
        // The error code overload keeps the destructor from throwing; what cannot be removed is
        // left behind silently.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // A copy would share the path, and the first of the two to be destroyed would delete the
    // folder under the other.
    TStaging(const TStaging&) = delete;
    TStaging& operator=(const TStaging&) = delete;

    bool Made() const { return !path_.empty(); }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

TImportResult Refusal(std::string problem, std::string hint = {}) {
    return {std::nullopt, std::move(problem), std::move(hint), false};
}

// The flag in the last place marks a refusal that would not have happened with AllowUnsigned set;
// both callers test that first.
TImportResult UnsignedRefusal(std::string problem, std::string hint) {
    return {std::nullopt, std::move(problem), std::move(hint), true};
}

// The labels "bundle: " and "bundle-sha256: " are what ReadImportOrigin looks for, so the two must
// change together. The signer has to be settled before this is called.
std::string OriginText(const TImported& imported) {
    return "bundle: " + imported.BundleName + "\nbundle-sha256: " + imported.BundleSha256 +
           "\nimported: " + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString() +
           "\nsigner: " + SignerWord(imported.Signer) + "\n";
}

// The signature's verdict on the staged manifest, or why the bundle counts as unsigned, or the
// refusal.
std::optional<TImportResult> Verify(const TImportRequest& request, const TStaging& staging, bool signedBundle,
                                    TImported& imported) {
    const auto keyrings = KeyringFiles(request.KeyFolders);
    const std::string keysHint =
        "Get the bundle again from the vendor. If the vendor signs with a key this "
        "computer does not know yet, put its public key (gpg --export KEYID > vendor.gpg) "
        "into " +
        request.Folder + "keys/ or " + kSystemKeysFolder + ".";
    if (!signedBundle) {
        imported.UnsignedWhy = "the bundle is not signed";
    } else if (keyrings.empty()) {
        // A signature that cannot be checked for want of a keyring is treated like no signature:
        // it passes only with AllowUnsigned, and the reason is kept for the report.
        imported.UnsignedWhy = "there is no keyring to check its signature with";
        if (!request.AllowUnsigned) {
            return UnsignedRefusal("The bundle's signature cannot be checked: there is no keyring.", keysHint);
        }
    } else {
        TSignatureCheck check =
            VerifySignature(keyrings, staging.Path(kManifestSignatureFile), staging.Path(kManifestFile));
        // A signature that was checked and failed is refused whatever AllowUnsigned says; it never
        // falls back to counting as unsigned.
        if (!check.Signer) return Refusal("The bundle's signature does not count: " + check.Problem + ".", keysHint);
        imported.Signer = check.Signer;
        return std::nullopt;
    }
    // The keyring case has returned already if unsigned bundles are not allowed, so only a bundle
    // without a signature can be refused here.
    if (!request.AllowUnsigned) {
        return UnsignedRefusal("The bundle is not signed.",
                               "Import it only if you trust where it came from: add --allow-unsigned.");
    }
    return std::nullopt;
}

// A name moved into the folder, and whether a file of that name was there before.
struct Placed {
    std::string name;
    bool kept = false;
};

void PutBack(const TStaging& staging, const std::string& folder, const std::vector<Placed>& placed) {
    std::error_code ec;
    // Undoes the finished steps, newest first. A kept file is renamed back over the new one, and a
    // name that was not there before is removed. Errors are ignored, so one failure does not stop
    // the rest from being restored.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
        if (it->kept) {
            fs::rename(staging.Path(it->name + kKeptSuffix), folder + it->name, ec);
        } else {
            fs::remove(folder + it->name, ec);
        }
    }
}

// Renames `names` from the staging folder into `folder` and removes `gone` from it, or changes
// nothing. Whatever was there is first kept as a second name in the staging folder, so that it
// can be put back.
std::string Place(const TStaging& staging, const std::string& folder, const std::vector<std::string>& names,
                  const std::vector<std::string>& gone) {
    std::vector<Placed> plan;
    // This first pass only looks and makes second names, so a failure here leaves the folder's
    // files as they were. The order, new names before names to remove, is what the index test in
    // the second pass depends on.
    for (const auto& list : {names, gone}) {
        for (const std::string& name : list) {
            std::error_code ec;
            // Looks at the name itself without following a link, so a link that leads nowhere
            // still counts as present.
            const auto type = fs::symlink_status(folder + name, ec).type();
            const bool there = type != fs::file_type::not_found;
            // Absence can be reported as an error too, but here it is a normal answer. Any other
            // failure keeps its code and ends the import below.
            if (type == fs::file_type::not_found) ec.clear();
            // A hard link leaves the old file under its own name until the rename replaces it, so
            // there is no moment without one. It needs one file system, which the staging folder
            // inside the target folder is meant to give. A folder of that name normally cannot be
            // linked and is refused here.
            if (there && !ec) fs::create_hard_link(folder + name, staging.Path(name + kKeptSuffix), ec);
            if (ec) return folder + name + " cannot be replaced (" + ec.message() + ")";
            plan.push_back({name, there});
        }
    }
    std::vector<Placed> placed;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        std::error_code ec;
        // With five names and one to remove, indexes 0 to 4 are renames and index 5 is the
        // removal, which is skipped if nothing was there.
        if (i < names.size()) {
            fs::rename(staging.Path(plan[i].name), folder + plan[i].name, ec);
        } else if (plan[i].kept) {
            fs::remove(folder + plan[i].name, ec);
        }
        if (ec) {
            // The failed step is not yet in the list, as it is added only after success, so just
            // the completed ones are undone.
            PutBack(staging, folder, placed);
            return folder + plan[i].name + " cannot be replaced (" + ec.message() + ")";
        }
        placed.push_back(plan[i]);
    }
    return {};
}

std::string Stage(const TStaging& staging, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // WriteNewFile refuses an existing name, so each name can be staged only once. The data has
    // reached the disk before the later rename makes it visible.
    const int error = platform::WriteNewFile(staging.Path(name), bytes);
    return error == 0 ? std::string() : name + " cannot be written (" + platform::SystemErrorText(error) + ")";
}

}  // namespace

TBundleEntries ReadBundleEntries(const std::vector<std::uint8_t>& archiveBytes) {
    TBundleEntries read;
    // Owned from the start, so each way out of the function frees the reader.
    ArchivePtr a(archive_read_new(), &archive_read_free);
    archive_read_support_format_tar(a.get());
    archive_read_support_filter_gzip(a.get());
    std::string problem;
    if (archive_read_open_memory(a.get(), archiveBytes.data(), archiveBytes.size()) != ARCHIVE_OK) {
        problem = std::string("it is not a readable tar archive (") + archive_error_string(a.get()) + ")";
    } else {
        problem = ReadEntries(a.get(), read);
    }
    // Entries read before the problem are dropped, so a caller never gets part of a bundle along
    // with a problem.
    if (!problem.empty()) return {{}, "The bundle is refused: " + problem + "."};
    return read;
}

TImportResult ImportBundle(const TImportRequest& request) {
    const auto file = platform::ReadWholeRegularFile(request.Bundle, kLargestBundleFile);
    if (file.status != platform::TWholeFile::Status::Read) {
        const std::string why =
            file.status == platform::TWholeFile::Status::Failed
                ? platform::SystemErrorText(file.error)
                : std::string(file.status == platform::TWholeFile::Status::Missing ? "no such file" : "not a file");
        return Refusal("The bundle " + request.Bundle + " cannot be read (" + why + ").");
    }
    // Everything up to the staging folder happens in memory, so a malformed bundle is refused
    // before anything is written.
    const TBundleEntries bundle = ReadBundleEntries(file.bytes);
    if (!bundle.Problem.empty()) return Refusal(bundle.Problem, "Ask the vendor for the bundle again.");
    TManifestRead manifest = CheckedManifest(bundle);
    if (!manifest.Manifest) return Refusal(manifest.Problem, "Ask the vendor for the bundle again.");

    // The hash covers the bundle file as it was read, compression included, and not the unpacked
    // entries. The signer and the reason for being unsigned start empty and are filled by Verify.
    TImported imported{fs::path(request.Bundle).filename().string(), Sha256Of(file.bytes), *manifest.Manifest, {}, {}};
    const TStaging staging(request.Folder);
    if (!staging.Made()) {
        return Refusal("Nothing can be written in " + request.Folder + " (" + platform::SystemErrorText(errno) + ").");
    }
    std::vector<std::string> names;
    for (const TManifestFile& f : imported.Manifest.Files) names.push_back(f.Name);
    names.push_back(kManifestFile);
    const bool signedBundle = bundle.Entries.count(kManifestSignatureFile) != 0;
    if (signedBundle) names.push_back(kManifestSignatureFile);
    for (const std::string& name : names) {
        // The lookup cannot fail: CheckedManifest has found the manifest and each file it lists,
        // and the signature's name is added only if the entry exists.
        if (std::string problem = Stage(staging, name, bundle.Entries.at(name)); !problem.empty()) {
            return Refusal(problem);
        }
    }
    // Has to follow the staging, as it checks files on disk, and come before the origin text,
    // which names the signer.
    if (auto refusal = Verify(request, staging, signedBundle, imported)) return *refusal;
    if (std::string problem = Stage(staging, kImportOriginFile, AsBytes(OriginText(imported))); !problem.empty()) {
        return Refusal(problem);
    }
    // The manifest and its signature go last: until they are in place, the files stand against the
    // manifest there was, and an upgrade refuses a mixture.
    names.insert(names.end() - (signedBundle ? 2 : 1), kImportOriginFile);
    // An unsigned import also removes the signature of an earlier one, which would otherwise stand
    // beside a manifest it was not made for. Place does this after the new manifest is in.
    const std::vector<std::string> gone =
        signedBundle ? std::vector<std::string>{} : std::vector<std::string>{kManifestSignatureFile};
    if (std::string problem = Place(staging, request.Folder, names, gone); !problem.empty()) {
        return Refusal("Nothing was imported: " + problem + ".");
    }
    // On return the staging folder is deleted, and with it the second names that kept the replaced
    // files.
    return {std::move(imported), {}, {}, false};
}

std::vector<std::string> ImportedLines(const TImported& imported) {
    const TManifest& m = imported.Manifest;
    std::vector<std::string> lines{"Imported " + imported.BundleName + " (SHA-256 " + imported.BundleSha256 + ")",
                                   "Release: " + m.Release + " of " + m.Date + ", for " + Joined(m.Hardware) +
                                       ", over " +
                                       (m.UpgradesFrom.empty() ? std::string("any release") : Joined(m.UpgradesFrom)),
                                   imported.Signer ? "Signed by: " + SignerText(*imported.Signer)
                                                   : "Unsigned: " + imported.UnsignedWhy + "; imported as asked"};
    const auto notes = m.NotesLines(kNotesLinesShown);
    // Later lines are indented by seven spaces, the width of "Notes: ", so the text lines up;
    // without notes nothing is added.
    for (std::size_t i = 0; i < notes.size(); ++i) lines.push_back((i == 0 ? "Notes: " : "       ") + notes[i]);
    return lines;
}

std::pair<std::string, std::string> ReadImportOrigin(const std::string& folder) {
    // If the file cannot be opened the loop never runs, and both texts come back empty.
    std::ifstream in(folder + kImportOriginFile);
    std::pair<std::string, std::string> origin;
    for (std::string line; std::getline(in, line);) {
        // The numbers are the lengths of the labels, 8 and 15 characters. The hash line does not
        // match the first test, since "bundle" is followed there by a hyphen and not a colon. If a
        // label is repeated, the last line counts.
        if (line.rfind("bundle: ", 0) == 0) origin.first = line.substr(8);
        if (line.rfind("bundle-sha256: ", 0) == 0) origin.second = line.substr(15);
    }
    return origin;
}

}  // namespace session
