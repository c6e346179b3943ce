/*
 * Parses the manifest's text into a TManifest and answers whether a module or a file agrees with
 * it. ParseManifest checks the format line, passes each field line to AddField, which hands file
 * lines to AddFile, and has Complete judge the whole once the notes or the end are reached. The
 * helpers return the reason for a refusal as text, an empty string meaning success, and the first
 * reason ends the parsing. UnitRefusal and ManifestFileProblem keep the same convention on a
 * manifest already parsed. Nothing here reads the disk or looks at the signature.
 */
#include "session/FirmwareManifest.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <sstream>

#include "session/FirmwareFiles.h"
#include "session/UpgradeSequence.h"
#include "session/VersionCheck.h"

namespace session {
namespace {

constexpr std::size_t kDigestDigits = 64;

// Splits at runs of white space, so a blank text gives no words; ParseManifest and NotesLines use
// that to recognise blank lines.
std::vector<std::string> Words(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool IsAlnum(std::string_view text) {
    // The characters are taken as unsigned char because std::isalnum is undefined for negative
    // values, which bytes above 0x7F become where char is signed.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

bool IsFileName(std::string_view name) {
    // No slash and no leading dot: a name joined to a folder stays in that folder. "../x" fails at
    // its first character, "a/b" at its second.
    return !name.empty() && name.front() != '.' && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '_' || c == '-';
    });
}

bool IsDigest(std::string_view text) {
    // Upper-case digits are refused, because ManifestFileProblem compares digests as text.
    return text.size() == kDigestDigits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// "Q24", "Q24 and Q25", "Q24, Q25 and Q26".
std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

// "file: <role> <name> <size> <sha256>".
std::string AddFile(TManifest& manifest, std::string_view value) {
    const auto words = Words(value);
    if (words.size() != 4) return "a file line needs a role, a name, a size and a SHA-256";
    TManifestFile file{words[0], words[1], 0, words[3]};
    if (file.Role != "downloader" && file.Role != "firmware" && file.Role != "plugin") {
        return "unknown file role: " + file.Role;
    }
    if (!IsFileName(file.Name)) return "not a plain file name: " + file.Name;
    // from_chars stops at the first character that is no digit, so the whole word has to be used
    // up: "819x" reads as 819 and is refused because end is not the word's end. A number too large
    // for 64 bits sets error, and a negative one fails the test for zero or less.
    const auto [end, error] = std::from_chars(words[2].data(), words[2].data() + words[2].size(), file.Size);
    if (error != std::errc{} || end != words[2].data() + words[2].size() || file.Size <= 0 ||
        file.Size > static_cast<std::int64_t>(kLargestFirmwareFile)) {
        return "bad size for " + file.Name + ": " + words[2];
    }
    if (!IsDigest(file.Sha256)) return "bad SHA-256 for " + file.Name;
    // Names stay unique in Files, which Find and the count in RolesProblem rely on.
    if (manifest.Find(file.Name) != nullptr) return "file listed twice: " + file.Name;
    manifest.Files.push_back(std::move(file));
    return {};
}

std::string AddField(TManifest& manifest, const std::string& key, std::string_view value, std::set<std::string>& seen) {
    // Only "file" may repeat. Keys are compared exactly as written before the colon, so " release"
    // with a leading blank is an unknown field.
    if (key != "file" && !seen.insert(key).second) return "field given twice: " + key;
    if (key == "file") return AddFile(manifest, value);
    const auto words = Words(value);
    if (key == "release") {
        if (words.size() != 1) return "the release is one word";
        manifest.Release = words[0];
    } else if (key == "hardware") {
        // At least one letter or digit has to follow the Q, because RolesProblem builds the
        // firmware file's name from what comes after it. An empty field passes here and is refused
        // by Complete.
        for (const auto& hw : words) {
            if (hw.size() < 2 || hw[0] != 'Q' || !IsAlnum(hw.substr(1))) return "not a hardware version: " + hw;
        }
        manifest.Hardware = words;
    } else if (key == "upgrades-from") {
        manifest.UpgradesFrom = words;
    } else if (key == "date") {
        if (words.size() != 1) return "the date is one word";
        manifest.Date = words[0];
    } else {
        return "unknown field: " + key;
    }
    return {};
}

// One file of each role the upgrade sends, by the names it looks for.
std::string RolesProblem(const TManifest& manifest) {
    // For Q24 and Q25 four files are expected: the downloader, the plugin and two firmware files.
    // As names are unique in Files, a larger count after all were found means a file the upgrade
    // does not look for.
    std::vector<std::pair<std::string, std::string>> expected{{"downloader", kDownloaderFile}, {"plugin", kPluginFile}};
    for (const auto& hw : manifest.Hardware) expected.emplace_back("firmware", FirmwareFileName(hw.substr(1)));
    for (const auto& [role, name] : expected) {
        const TManifestFile* file = manifest.Find(name);
        if (file == nullptr || file->Role != role) return "no " + role + " file " + name;
    }
    if (manifest.Files.size() != expected.size()) return "it lists files the upgrade does not send";
    return {};
}

// Runs after the last field, since fields may come in any order and the firmware names depend on
// the hardware field.
std::string Complete(const TManifest& manifest) {
    if (manifest.Release.empty()) return "no release";
    if (manifest.Release != kTargetRelease) {
        return "it carries " + manifest.Release + "; this program installs " + std::string(kTargetRelease);
    }
    if (manifest.Hardware.empty()) return "no hardware version";
    if (manifest.Date.empty()) return "no date";
    return RolesProblem(manifest);
}

TManifestRead Refused(const std::string& why) {
    return {std::nullopt, "The manifest cannot be used: " + why + "."};
}

}  // namespace

const TManifestFile* TManifest::Find(const std::string& name) const {
    const auto it = std::find_if(Files.begin(), Files.end(), [&](const TManifestFile& f) { return f.Name == name; });
    // Points into Files; adding a file may move the elements and leave the pointer dangling.
    return it == Files.end() ? nullptr : &*it;
}

std::vector<std::string> TManifest::NotesLines(std::size_t count) const {
    std::vector<std::string> lines;
    std::istringstream in(Notes);
    for (std::string line; lines.size() < count && std::getline(in, line);) {
        // Tabs become blanks before control characters are erased, otherwise "a\tb" would run
        // together as "ab". Bytes above 0x7F are kept, so UTF-8 text survives.
        std::replace(line.begin(), line.end(), '\t', ' ');
        std::erase_if(line, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
        if (!Words(line).empty()) lines.push_back(line);
    }
    return lines;
}

std::string TManifest::FirstNotesLine() const {
    const auto lines = NotesLines(1);
    return lines.empty() ? std::string() : lines.front();
}

TManifestRead ParseManifest(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string line;
    // Reads into the line shared with the loop below and drops one trailing '\r', so both line
    // endings parse alike.
    const auto next = [&] {
        if (!std::getline(in, line)) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    };
    if (!next() || line != kManifestFormatLine) {
        return Refused(std::string("its first line is not \"") + kManifestFormatLine + "\"");
    }
    TManifest manifest;
    std::set<std::string> seen;
    bool notes = false;
    while (!notes && next()) {
        if (Words(line).empty()) continue;
        // The first colon splits the line, so a value may hold further colons.
        const auto colon = line.find(':');
        if (colon == std::string::npos) return Refused("a line is no field: " + line);
        const std::string key = line.substr(0, colon);
        notes = key == "notes";
        // The notes begin on the next line; text after the colon on this one is not kept.
        if (notes) break;
        if (std::string problem = AddField(manifest, key, std::string_view(line).substr(colon + 1), seen);
            !problem.empty()) {
            return Refused(problem);
        }
    }
    if (notes) {
        std::ostringstream rest;
        // Copies what the stream has not read yet. With nothing left, only the fail bit of rest is
        // set and Notes stays empty. A '\r' remains in Notes until NotesLines erases it.
        rest << in.rdbuf();
        manifest.Notes = rest.str();
    }
    if (std::string problem = Complete(manifest); !problem.empty()) return Refused(problem);
    return {std::move(manifest), {}};
}

std::string UnitRefusal(const TManifest& manifest, const std::string& suffix, const std::string& releaseNow) {
    const std::string hardware = "Q" + suffix;
    if (std::find(manifest.Hardware.begin(), manifest.Hardware.end(), hardware) == manifest.Hardware.end()) {
        return "This firmware is for " + Listed(manifest.Hardware) + "; the module reports " + hardware + ".";
    }
    const auto& from = manifest.UpgradesFrom;
    // An empty releaseNow matches no listed release, so a module whose release is unknown is
    // refused whenever the list is not empty.
    if (!from.empty() && std::find(from.begin(), from.end(), releaseNow) == from.end()) {
        return "This firmware may be installed over " + Listed(from) + " only; the module runs " +
               (releaseNow.empty() ? std::string("an unknown release") : releaseNow) + ".";
    }
    return {};
}

std::string ManifestFileProblem(const TManifest& manifest, const std::string& name, std::int64_t size,
                                const std::string& sha256) {
    const TManifestFile* file = manifest.Find(name);
    if (file == nullptr) return "ERROR: File: " + name + " is not listed in the manifest!";
    // The size is compared first, so a truncated file is reported with both byte counts rather
    // than as a digest that differs.
    if (file->Size != size) {
        return "ERROR: File: " + name + " has " + std::to_string(size) + " bytes; the manifest gives " +
               std::to_string(file->Size) + "!";
    }
    if (file->Sha256 != sha256) return "ERROR: File: " + name + " does not match the manifest!";
    return {};
}

}  // namespace session
