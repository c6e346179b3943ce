/*
 * Decides whether a detached signature counts and whose it is, from gpgv's status lines as well as
 * its exit status. VerifySignature walks the OpenPGP packets of the keyrings to collect their key
 * fingerprints, runs gpgv with the same keyrings and passes both results to JudgeGpgvStatus. A
 * signer comes back only when no doubtful keyword was reported, gpgv ended with 0 and the signing
 * key or its primary key is among those fingerprints. Otherwise the result holds the reason as
 * text.
 */
#include "session/FirmwareSignature.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/SignatureVerifier.h"
#include "platform/SystemErrorText.h"
#include "platform/WholeFile.h"

namespace session {
namespace {

constexpr std::size_t kLargestKeyring = 16 * 1024 * 1024;
constexpr std::uint8_t kPublicKeyTag = 6;
constexpr std::uint8_t kPublicSubkeyTag = 14;
constexpr std::string_view kStatusPrefix = "[GNUPG:] ";

struct Packet {
    std::uint8_t tag = 0;
    std::size_t start = 0;  // of the body
    std::size_t length = 0;
};

std::optional<std::size_t> BigEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t count) {
    // Checked before any byte is read, so a number cut off by the end gives nothing. The bytes 01
    // 00 give 256.
    if (at + count > bytes.size()) return std::nullopt;
    std::size_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
    return value;
}

// The packet at `at`, or nothing when its header cannot be read or its body overruns the ring.
// Partial body lengths belong to data packets, never to keys: they end the reading too.
std::optional<Packet> PacketAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // The caller has to pass a position inside the ring; the loop in KeyringFingerprints does. The
    // top bit is set in every packet header, so a byte without it means the walk has lost its
    // place.
    const std::uint8_t head = bytes[at];
    if ((head & 0x80) == 0) return std::nullopt;
    Packet packet;
    std::optional<std::size_t> length;
    std::size_t lengthBytes = 0;
    if ((head & 0x40) != 0) {  // the new format
        packet.tag = head & 0x3F;
        const auto first = BigEndian(bytes, at + 1, 1);
        if (!first || (*first >= 224 && *first < 255)) return std::nullopt;
        if (*first < 192) {
            length = first, lengthBytes = 1;
        } else if (*first < 224) {
            const auto second = BigEndian(bytes, at + 2, 1);
            // Two-byte lengths continue where one byte ends, at 192: the bytes 193 and 10 give (1
            // << 8) + 10 + 192 = 458.
            if (second) length = ((*first - 192) << 8) + *second + 192;
            lengthBytes = 2;
        } else {
            // A first byte of 255 announces a length in the next four bytes.
            length = BigEndian(bytes, at + 2, 4), lengthBytes = 5;
        }
    } else {  // the old format
        packet.tag = (head >> 2) & 0x0F;
        const int type = head & 0x03;
        // Type 3 gives no length, so the start of the next packet could not be found.
        if (type == 3) return std::nullopt;
        // Types 0, 1 and 2 mean a length of 1, 2 or 4 bytes.
        lengthBytes = std::size_t{1} << type;
        length = BigEndian(bytes, at + 1, lengthBytes);
    }
    packet.start = at + 1 + lengthBytes;
    // The length is tested before it is used. A body may end exactly at the end of the ring, but
    // not beyond it.
    if (!length || packet.start + *length > bytes.size()) return std::nullopt;
    packet.length = *length;
    return packet;
}

// A version 4 key's fingerprint: SHA-1 over 0x99, the body's two-byte length and the body.
std::string V4Fingerprint(const std::vector<std::uint8_t>& bytes, const Packet& packet) {
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    // This prefix is built anew, whatever header the packet has in the ring, so old and new format
    // give the same fingerprint. A body of 269 bytes gives 99 01 0D.
    const char head[] = {static_cast<char>(0x99), static_cast<char>((packet.length >> 8) & 0xFF),
                         static_cast<char>(packet.length & 0xFF)};
    sha1.addData(QByteArrayView(head, 3));
    sha1.addData(QByteArrayView(bytes.data() + packet.start, static_cast<qsizetype>(packet.length)));
    return sha1.result().toHex().toUpper().toStdString();
}

std::vector<std::string> Fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

// gpgv escapes a user ID's control characters and '%' as %XX; they stay out of what is shown.
std::string UserId(const std::string& line, std::size_t keyIdEnd) {
    std::string name;
    // keyIdEnd is npos when no user ID follows the key ID; the name is then empty.
    const std::string escaped = keyIdEnd < line.size() ? line.substr(keyIdEnd + 1) : "";
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        // "%25" becomes '%', while "%0A" is dropped as a control character. A '%' without two
        // hexadecimal digits after it is kept as it is.
        if (escaped[i] == '%' && i + 2 < escaped.size() && std::isxdigit(static_cast<unsigned char>(escaped[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(escaped[i + 2]))) {
            const char c = static_cast<char>(std::stoi(escaped.substr(i + 1, 2), nullptr, 16));
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
            i += 2;
        } else {
            name += escaped[i];
        }
    }
    return name;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Every keyword gpgv reported, with the first line of each.
std::multimap<std::string, std::string> StatusLines(const std::string& status) {
    std::multimap<std::string, std::string> lines;
    std::istringstream in(status);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(kStatusPrefix, 0) != 0) continue;
        line.erase(0, kStatusPrefix.size());
        const auto fields = Fields(line);
        // Lines are kept even when their keyword repeats, because Doubt counts the NEWSIG lines.
        if (!fields.empty()) lines.emplace(fields[0], line);
    }
    return lines;
}

// The sentence for a status keyword that takes the signature's worth away; empty for others.
std::string Doubt(const std::multimap<std::string, std::string>& lines) {
    // Call this only for a keyword that is present: the iterator from find is used without a test.
    // The count before each call ensures it.
    const auto keyId = [&](const char* keyword) {
        const auto fields = Fields(lines.find(keyword)->second);
        return fields.size() > 1 ? fields[1] : std::string("?");
    };
    if (lines.count("BADSIG") != 0) return "the signature does not match: the file was changed after it was signed";
    if (lines.count("EXPKEYSIG") != 0) return "it was signed by key " + keyId("EXPKEYSIG") + ", which has expired";
    if (lines.count("REVKEYSIG") != 0) return "it was signed by key " + keyId("REVKEYSIG") + ", which was revoked";
    if (lines.count("EXPSIG") != 0) return "the signature has expired";
    // Comes before ERRSIG, because gpgv reports both for a missing key and this sentence can name
    // the key.
    if (lines.count("NO_PUBKEY") != 0) return "it was signed by key " + keyId("NO_PUBKEY") + ", which no keyring holds";
    if (lines.count("ERRSIG") != 0) return "the signature cannot be checked (gpgv: ERRSIG)";
    // With several signatures, the GOODSIG and VALIDSIG lines read later could belong to different
    // ones.
    if (lines.count("NEWSIG") > 1) return "it holds more than one signature";
    return {};
}

}  // namespace

std::string SignerText(const TSigner& signer) {
    return signer.Name.empty() ? signer.Fingerprint : signer.Name + " (" + signer.Fingerprint + ")";
}

std::string SignerWord(const std::optional<TSigner>& signer) {
    return signer ? signer->Fingerprint : std::string("unsigned");
}

std::vector<std::string> KeyringFiles(const std::vector<std::string>& folders) {
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        std::vector<std::string> here;
        std::error_code ec;
        // With the error code, a folder that cannot be opened gives no entries instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            if (entry.path().extension() == ".gpg" && entry.is_regular_file(ec)) here.push_back(entry.path().string());
        }
        // Directory order is unspecified. Sorting within each folder makes the result repeatable,
        // while the folders keep the caller's order.
        std::sort(here.begin(), here.end());
        files.insert(files.end(), here.begin(), here.end());
    }
    return files;
}

std::set<std::string> KeyringFingerprints(const std::vector<std::uint8_t>& keyring) {
    std::set<std::string> fingerprints;
    for (std::size_t at = 0; at < keyring.size();) {
        const auto packet = PacketAt(keyring, at);
        // An unreadable packet ends the walk, since the next one cannot be located; fingerprints
        // found before it are kept.
        if (!packet) break;
        const bool key = packet->tag == kPublicKeyTag || packet->tag == kPublicSubkeyTag;
        // The length is tested before the version byte is read, because an empty body may start at
        // the very end of the ring. Keys of other versions are passed over.
        if (key && packet->length > 0 && keyring[packet->start] == 4) {
            fingerprints.insert(V4Fingerprint(keyring, *packet));
        }
        // A header takes at least two bytes, so the walk advances even over an empty body.
        at = packet->start + packet->length;
    }
    return fingerprints;
}

TSignatureCheck JudgeGpgvStatus(const std::string& status, int exitStatus, const std::set<std::string>& pinned) {
    const auto lines = StatusLines(status);
    // Asked first, so that a specific reason is given rather than the general sentence about the
    // exit status.
    if (std::string doubt = Doubt(lines); !doubt.empty()) return {std::nullopt, doubt};
    const auto good = lines.find("GOODSIG");
    const auto valid = lines.find("VALIDSIG");
    if (exitStatus != 0 || good == lines.end() || valid == lines.end()) {
        return {std::nullopt, "gpgv did not find a good signature (exit status " + std::to_string(exitStatus) + ")"};
    }
    const auto fields = Fields(valid->second);
    const std::string signing = fields.size() > 1 ? Upper(fields[1]) : "";
    // In a VALIDSIG line field 1 is the fingerprint of the key that signed and field 10 that of
    // its primary key. They differ when a subkey signed; without field 10 the signing key stands
    // for both.
    const std::string primary = fields.size() > 10 ? Upper(fields[10]) : signing;
    // Either fingerprint is enough. Both were made upper-case to match those of V4Fingerprint.
    if (pinned.count(primary) == 0 && pinned.count(signing) == 0) {
        return {std::nullopt, "it was signed by key " + primary + ", which no keyring holds"};
    }
    // Finds the blank after the key ID: in "GOODSIG AB12 Name" the inner search gives 7 and the
    // outer 12, so the name starts at 13.
    const std::size_t keyIdEnd = good->second.find(' ', good->second.find(' ') + 1);
    return {TSigner{primary, UserId(good->second, keyIdEnd)}, {}};
}

TSignatureCheck VerifySignature(const std::vector<std::string>& keyrings, const std::string& signature,
                                const std::string& data) {
    // If the keyrings yield no fingerprints, this set stays empty and JudgeGpgvStatus accepts no
    // signature, whatever gpgv reports.
    std::set<std::string> pinned;
    for (const std::string& keyring : keyrings) {
        const auto whole = platform::ReadWholeRegularFile(keyring, kLargestKeyring);
        const auto found = KeyringFingerprints(whole.bytes);
        pinned.insert(found.begin(), found.end());
    }
    const platform::TGpgvRun run = platform::RunGpgv(keyrings, signature, data);
    if (!run.started) {
        return {std::nullopt, std::string(platform::kGpgvProgram) + " cannot be run (" +
                                  platform::SystemErrorText(run.error) + "): install the Debian package gpgv"};
    }
    return JudgeGpgvStatus(run.status, run.exitStatus, pinned);
}

}  // namespace session
