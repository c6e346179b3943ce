#include "session/FirmwareChecksums.h"

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

namespace session {
namespace {

constexpr std::size_t kDigestDigits = 64;
constexpr qint64 kChunkBytes = 64 * 1024;

bool IsHexDigest(const std::string& text) {
    return text.size() == kDigestDigits &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Name -> every digest listed for it.
std::multimap<std::string, std::string> ReadList(std::ifstream& in) {
    std::multimap<std::string, std::string> list;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string digest = line.substr(0, kDigestDigits);
        const bool separated = line.size() > kDigestDigits + 2 && line[kDigestDigits] == ' ' &&
                               (line[kDigestDigits + 1] == ' ' || line[kDigestDigits + 1] == '*');
        if (IsHexDigest(digest) && separated) list.emplace(line.substr(kDigestDigits + 2), Lower(digest));
    }
    return list;
}

// The file's digest in lower-case hexadecimal, read in chunks; nothing when it cannot be read.
std::optional<std::string> Sha256Of(const std::string& path) {
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kChunkBytes);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) return std::nullopt;
        hash.addData(chunk);
    }
    return hash.result().toHex().toStdString();
}

}  // namespace

bool ChecksumListPresent(const std::string& dir) {
    std::error_code ec;
    return std::filesystem::exists(dir + kChecksumsFile, ec);
}

std::optional<TChecksumProblem> ChecksumProblem(const std::string& dir, const std::vector<std::string>& files) {
    std::ifstream in(dir + kChecksumsFile, std::ios::binary);
    if (!in) {
        if (!ChecksumListPresent(dir)) return std::nullopt;
        return TChecksumProblem{std::string("ERROR: Checksum list: ") + kChecksumsFile + " cannot be read!"};
    }
    const auto list = ReadList(in);
    for (const std::string& name : files) {
        const auto [first, last] = list.equal_range(name);
        if (first == last) {
            return TChecksumProblem{"ERROR: File: " + name + " is not listed in " + kChecksumsFile + "!"};
        }
        const auto digest = Sha256Of(dir + name);
        if (!digest) return TChecksumProblem{"ERROR: File: " + name + " cannot be read!"};
        for (auto it = first; it != last; ++it) {
            if (it->second != *digest) {
                return TChecksumProblem{"ERROR: File: " + name + " does not match " + kChecksumsFile + "!",
                                        TChecksumMismatch{name, it->second, *digest}};
            }
        }
    }
    return std::nullopt;
}

}  // namespace session
