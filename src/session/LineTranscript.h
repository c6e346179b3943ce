#pragma once

// TLineTranscript, ReadableBytes, EscapedText, XmodemFrameSummary: the line transcript of an
// upgrade record, and the escaping every record line goes through.
//
// Turns the bytes a port sends and receives into readable lines, one direction per line:
// "> " for what this program sent, "< " for what the device said. Control bytes are shown by
// name (<CR><LF><NAK><ACK><SUB><EOT>), other bytes outside printable ASCII, and '<' itself, as
// two hex digits (<8f>), so every byte on the line can be told from the text.
//
// An XModem data frame is summarised, not dumped: "> STX blk 12 (1024 data bytes) CRC 0x1a2b".
// The frame's header and check are shown exactly, the data bytes only counted; the file's
// SHA-256 in the upload summary stands for them.
//
// Each write is one line. Received bytes are collected until a LF ends the line, until this
// side sends again, until kMaxPendingBytes are waiting or until Flush; no timer is involved, so
// the same bytes always give the same lines.
//
// Not thread-safe: its owner (the record) serialises the calls.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace session {

// The readable form of raw line bytes.
std::string ReadableBytes(std::string_view bytes);
// A text for one record line: control bytes by name as ReadableBytes shows them, everything else
// (UTF-8 above all) as it is. A name, path or reply can then never end a line early, so a port
// link named with a line break cannot add lines of its own to a record.
std::string EscapedText(std::string_view text);
// "SOH|STX blk <n> (<size> data bytes) CRC 0x<crc>" when `burst` is exactly one XModem frame
// (block number and its complement agree), else nothing.
std::optional<std::string> XmodemFrameSummary(std::string_view burst);

class TLineTranscript {
public:
    // A received line longer than this is cut, so that a chatty device cannot grow it forever.
    static constexpr std::size_t kMaxPendingBytes = 256;

    // The lines these bytes complete (with their direction mark).
    std::vector<std::string> Sent(std::string_view bytes);
    std::vector<std::string> Received(std::string_view bytes);
    // The received bytes that wait for their line's end, as a line; none when nothing waits.
    std::vector<std::string> Flush();

    // XModem frames sent so far.
    std::size_t FramesSent() const { return framesSent_; }

private:
    std::string pending_;  // received bytes of an unfinished line
    std::size_t framesSent_ = 0;
};

}  // namespace session
