/*
 * Compares digests that the caller has already computed with the SHA256SUMS list in the same
 * folder. The list is read line by line into a multimap from file name to digest, and each given
 * file is then looked up by its exact name and held against all its entries. No firmware file is
 * opened here, so the verdict is about the bytes the caller hashed. Digests are compared as text:
 * the list's are lowered on reading, the caller's have to be lower-case already.
 */
#include "session/FirmwareChecksums.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

namespace session {
namespace {

constexpr std::size_t kDigestDigits = 64;
constexpr std::string_view kTagStart = "SHA256 (";
constexpr std::string_view kTagEnd = ") = ";

bool IsHexDigest(std::string_view text) {
    return text.size() == kDigestDigits &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// "./dwl.dwl", as `sha256sum ./dwl.dwl` writes it, names dwl.dwl.
std::string_view WithoutDotSlash(std::string_view name) {
    while (name.size() > 2 && name.substr(0, 2) == "./") name.remove_prefix(2);
    return name;
}

// Both views point into the line being parsed, so they have to be copied before the next line is
// read, as ReadList does.
struct ListEntry {
    std::string_view name;
    std::string_view digest;
};

// "<digest>  <name>" or "<digest> *<name>".
std::optional<ListEntry> PlainEntry(std::string_view line) {
    // The shortest line accepted has 67 characters: 64 digits, two separators and one character of
    // name. This test also keeps the indexes 64 and 65 in range.
    if (line.size() <= kDigestDigits + 2 || line[kDigestDigits] != ' ') return std::nullopt;
    if (line[kDigestDigits + 1] != ' ' && line[kDigestDigits + 1] != '*') return std::nullopt;
    return ListEntry{line.substr(kDigestDigits + 2), line.substr(0, kDigestDigits)};
}

// "SHA256 (<name>) = <digest>".
std::optional<ListEntry> TaggedEntry(std::string_view line) {
    // The last ") = " ends the name, so "SHA256 (a) = b) = <digest>" names "a) = b".
    const std::size_t end = line.rfind(kTagEnd);
    if (line.substr(0, kTagStart.size()) != kTagStart || end == std::string_view::npos || end <= kTagStart.size()) {
        return std::nullopt;
    }
    return ListEntry{line.substr(kTagStart.size(), end - kTagStart.size()), line.substr(end + kTagEnd.size())};
}

// Name -> every digest listed for it.
std::multimap<std::string, std::string> ReadList(std::ifstream& in) {
    std::multimap<std::string, std::string> list;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto entry = TaggedEntry(line);
        if (!entry) entry = PlainEntry(line);
        // A line with a malformed digest is dropped without an error; a file named only there
        // counts as not listed.
        if (entry && IsHexDigest(entry->digest)) {
            list.emplace(std::string(WithoutDotSlash(entry->name)), Lower(entry->digest));
        }
    }
    return list;
}

}  // namespace

bool ChecksumListPresent(const std::string& dir) {
    std::error_code ec;
    return std::filesystem::exists(dir + kChecksumsFile, ec);
}

std::optional<TChecksumProblem> ChecksumProblem(const std::string& dir, const std::vector<TFileDigest>& files) {
    std::ifstream in(dir + kChecksumsFile, std::ios::binary);
    // A failed open has two meanings: no list, which lets the files pass, or a list that cannot be
    // opened, which refuses them.
    if (!in) {
        if (!ChecksumListPresent(dir)) return std::nullopt;
        return TChecksumProblem{std::string("ERROR: Checksum list: ") + kChecksumsFile + " cannot be read!"};
    }
    const auto list = ReadList(in);
    for (const TFileDigest& file : files) {
        const auto [first, last] = list.equal_range(file.Name);
        if (first == last) {
            return TChecksumProblem{"ERROR: File: " + file.Name + " is not listed in " + kChecksumsFile + "!"};
        }
        for (auto it = first; it != last; ++it) {
            if (it->second != file.Sha256) {
                return TChecksumProblem{"ERROR: File: " + file.Name + " does not match " + kChecksumsFile + "!",
                                        TChecksumMismatch{file.Name, it->second, file.Sha256}};
            }
        }
    }
    return std::nullopt;
}

}  // namespace session
