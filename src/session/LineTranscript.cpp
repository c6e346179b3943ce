/*
 * Renders serial traffic as marked text lines and supplies the escaping for other record text.
 * Received bytes gather in pending_ and leave it as a line at a line feed, at the size limit or on
 * a flush. Sent flushes before adding its own line, which keeps both directions in the order they
 * happened. After the last traffic, Flush must be called or an unfinished line is lost.
 */
#include "session/LineTranscript.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "transfer/XmodemTransmitter.h"

namespace session {

namespace {

constexpr std::array<const char*, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};

using transfer::cSoh;
using transfer::cStx;
// Whole frames are therefore 133 bytes with SOH (128 + 5) and 1029 with STX (1024 + 5).
constexpr std::size_t kFrameOverhead = 5;  // start byte, block number, its complement, CRC-16

std::string Hex(unsigned value, int digits) {
    // Room for seven digits and the terminating zero; `digits` is a minimum width, padded with
    // zeros.
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%0*x", digits, value);
    return text.data();
}

std::string Tagged(std::string_view mark, std::string_view bytes) {
    return std::string(mark) + ReadableBytes(bytes);
}

// Appends a control byte's name and returns true, or returns false for any other byte.
bool AppendControlName(std::string& text, std::uint8_t byte) {
    // The byte is the index into the table, which ends at 0x1F, so DEL at 0x7F is handled apart.
    if (byte >= kControlNames.size() && byte != 0x7F) return false;
    text += '<';
    text += byte == 0x7F ? "DEL" : kControlNames[byte];
    text += '>';
    return true;
}

}  // namespace

std::string ReadableBytes(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (AppendControlName(text, byte)) continue;
        // Escaping '<' keeps names unambiguous: the literal text "<CR>" comes out as "<3c>CR>", a
        // real carriage return as "<CR>".
        if (byte > 0x7F || c == '<') {
            text += '<' + Hex(byte, 2) + '>';
        } else {
            text += c;
        }
    }
    return text;
}

std::string EscapedText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // The bytes of a non-ASCII UTF-8 character are all 0x80 or above, so none is mistaken for
        // a control code.
        if (!AppendControlName(escaped, static_cast<std::uint8_t>(c))) escaped += c;
    }
    return escaped;
}

std::optional<std::string> XmodemFrameSummary(std::string_view burst) {
    if (burst.size() < kFrameOverhead) return std::nullopt;
    const auto start = static_cast<std::uint8_t>(burst[0]);
    const std::size_t dataSize = start == cStx ? 1024 : start == cSoh ? 128 : 0;
    if (dataSize == 0 || burst.size() != dataSize + kFrameOverhead) return std::nullopt;
    const auto block = static_cast<std::uint8_t>(burst[1]);
    // The complement is computed as an int, so it must be cut back to a byte: block 12 (0x0C)
    // needs 0xF3.
    if (static_cast<std::uint8_t>(burst[2]) != static_cast<std::uint8_t>(~block)) return std::nullopt;
    // High byte first: 0x1A and 0x2B give 0x1A2B. The value is only shown, not checked against the
    // data.
    const unsigned crc =
        static_cast<std::uint8_t>(burst[burst.size() - 2]) * 256U + static_cast<std::uint8_t>(burst[burst.size() - 1]);
    return std::string(start == cStx ? "STX" : "SOH") + " blk " + std::to_string(block) + " (" +
           std::to_string(dataSize) + " data bytes) CRC 0x" + Hex(crc, 4);
}

std::vector<std::string> TLineTranscript::Sent(std::string_view bytes) {
    std::vector<std::string> lines = Flush();
    if (const auto frame = XmodemFrameSummary(bytes)) {
        ++framesSent_;
        lines.push_back("> " + *frame);
    } else {
        lines.push_back(Tagged("> ", bytes));
    }
    return lines;
}

std::vector<std::string> TLineTranscript::Received(std::string_view bytes) {
    std::vector<std::string> lines;
    for (const char c : bytes) {
        pending_ += c;
        // The test follows the append, so the line feed stays on its line: "ab\ncd" gives "<
        // ab<LF>" and leaves "cd" waiting.
        if (c == '\n' || pending_.size() >= kMaxPendingBytes) {
            lines.push_back(Tagged("< ", pending_));
            pending_.clear();
        }
    }
    return lines;
}

std::vector<std::string> TLineTranscript::Flush() {
    if (pending_.empty()) return {};
    std::vector<std::string> lines{Tagged("< ", pending_)};
    pending_.clear();
    return lines;
}

}  // namespace session
