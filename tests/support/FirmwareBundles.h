#pragma once

// SigningKeys, TarEntry, MakeTar, SampleFirmware, ManifestFor, Sha256Hex: signing keys of the test
// program's own, tar archives built entry by entry, and firmware files with their manifest.
//
// SigningKeys makes a gpg home in a scratch folder with three keys without passphrase: the
// vendor's, a stranger's (never in a keyring the tests give the program) and one that expired
// (made and used in 2020 under gpg's faked system time, valid for a year). Making keys takes a
// while: a test program makes them once (a static in its fixture). The test links libarchive
// and tql_peers.

#include <archive.h>
#include <archive_entry.h>

#include <QByteArrayView>
#include <QCryptographicHash>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "peers/LrzszPeer.h"
#include "peers/TempDir.h"

namespace testsupport {

inline std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QCryptographicHash::hash(view, QCryptographicHash::Sha256).toHex().toStdString();
}

class SigningKeys {
public:
    static constexpr char kVendor[] = "vendor@example.com";
    static constexpr char kStranger[] = "stranger@example.com";
    static constexpr char kExpired[] = "expired@example.com";

    SigningKeys() {
        std::filesystem::permissions(home_.Path(), std::filesystem::perms::owner_all);
        Gpg("--quick-gen-key 'Test Vendor <" + std::string(kVendor) + ">' ed25519 sign 0");
        Gpg("--quick-gen-key 'Stranger <" + std::string(kStranger) + ">' ed25519 sign 0");
        Gpg("--faked-system-time 20200101T000000 --quick-gen-key 'Old Vendor <" + std::string(kExpired) +
            ">' ed25519 sign 1y");
    }

    // Runs gpg on this home with `arguments` (a shell line), its output into the file `output`;
    // true when it exits with 0.
    bool Gpg(const std::string& arguments, const std::string& output = "/dev/null") const {
        const std::string command = "GNUPGHOME='" + home_.Path().string() +
                                    "' gpg --batch --yes --quiet --passphrase '' --pinentry-mode loopback " +
                                    arguments + " >'" + output + "' 2>/dev/null";
        return peers::RunCommand(command, std::chrono::seconds(60)) == 0;
    }

    // The public keys of `who` into the binary keyring `file`.
    bool ExportKeyring(const std::vector<std::string>& who, const std::string& file) const {
        std::string names;
        for (const auto& w : who) names += " " + w;
        return Gpg("--output '" + file + "' --export" + names);
    }

    // A detached signature of `file` by `who` into `signature`, binary or armoured.
    bool Sign(const std::string& who, const std::string& file, const std::string& signature,
              bool armour = false) const {
        const std::string faked = who == kExpired ? "--faked-system-time 20200201T000000 " : "";
        return Gpg(faked + (armour ? "--armor " : "") + "--local-user " + who + " --output '" + signature +
                   "' --detach-sign '" + file + "'");
    }

    // The primary key's fingerprint of `who`, upper-case hexadecimal.
    std::string Fingerprint(const std::string& who) const {
        const std::string listing = home_ / "listing.txt";
        Gpg("--with-colons --list-keys " + who, listing);
        const std::string text = peers::ReadFile<std::string>(listing);
        const auto at = text.find("\nfpr:");
        if (at == std::string::npos) return {};
        const auto start = text.find_first_not_of(':', at + 5);
        return text.substr(start, text.find(':', start) - start);
    }

private:
    peers::TempDir home_;
};

// One entry of a tar archive: a plain file by default, or what `type` says.
struct TarEntry {
    std::string name;
    std::vector<std::uint8_t> bytes{};
    unsigned type = AE_IFREG;
    std::string symlink{};   // a symbolic link's target
    std::string hardlink{};  // a hard link's target
};

inline la_ssize_t AppendToVector(archive*, void* out, const void* data, size_t size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
    return static_cast<la_ssize_t>(size);
}

// A tar archive of `entries` (pax format), gzip-compressed when asked.
inline std::vector<std::uint8_t> MakeTar(const std::vector<TarEntry>& entries, bool gzip = false) {
    std::vector<std::uint8_t> out;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    if (gzip) archive_write_add_filter_gzip(a);
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &out, nullptr, AppendToVector, nullptr);
    for (const TarEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        if (!e.symlink.empty()) archive_entry_set_symlink(entry, e.symlink.c_str());
        if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
        archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.bytes.size()) : 0);
        archive_write_header(a, entry);
        if (e.type == AE_IFREG && !e.bytes.empty()) archive_write_data(a, e.bytes.data(), e.bytes.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// The three files of an upgrade for each of `hardware` ("Q24"), by name.
inline std::map<std::string, std::vector<std::uint8_t>> SampleFirmware(const std::vector<std::string>& hardware) {
    std::map<std::string, std::vector<std::uint8_t>> files{
        {"dwl.dwl", peers::PatternBytes(3000, 1)},
        {"ads_WIPSoft_256KB.wpb.dwl", peers::PatternBytes(2500, 2)},
    };
    std::uint32_t seed = 3;
    for (const auto& hw : hardware) files["R7.46.0_" + hw + ".dwl"] = peers::PatternBytes(5000, seed++);
    return files;
}

// A version 1 manifest of `files`, for `hardware`, over `from` (empty: any).
inline std::string ManifestFor(const std::map<std::string, std::vector<std::uint8_t>>& files,
                               const std::string& hardware, const std::string& from = {},
                               const std::string& notes = "Faster network start.\nSecond line.\n") {
    std::string text = "TQL-772 firmware manifest 1\nrelease: R7.46.0\nhardware: " + hardware +
                       "\nupgrades-from: " + from + "\ndate: 2026-12-18\n";
    for (const auto& [name, bytes] : files) {
        const std::string role = name == "dwl.dwl" ? "downloader" : name.starts_with("ads_") ? "plugin" : "firmware";
        text += "file: " + role + " " + name + " " + std::to_string(bytes.size()) + " " + Sha256Hex(bytes) + "\n";
    }
    return text + "notes:\n" + notes;
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

}  // namespace testsupport
