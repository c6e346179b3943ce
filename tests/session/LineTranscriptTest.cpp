// The line transcript: readable bytes, XModem frames summarised, received bytes cut into lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/LineTranscript.h"

namespace {

using session::ReadableBytes;
using session::TLineTranscript;
using session::XmodemFrameSummary;
using Lines = std::vector<std::string>;

// Builds start byte, block number, complement, data and two CRC bytes: 1024 data bytes give a
// burst of 1029. The CRC bytes are fixed and not worked out from the data; the summary shows them
// as they stand.
std::string Frame(char start, std::size_t dataSize, unsigned char block, unsigned char complement) {
    std::string frame{start, static_cast<char>(block), static_cast<char>(complement)};
    frame.append(dataSize, 'x');
    frame += "\x1a\x2b";
    return frame;
}

TEST(ReadableBytes, ShowsEveryByteDistinctly) {
    // The entry with a NUL gives its length, 4, because a plain literal would end at the NUL.
    const struct {
        std::string raw;
        std::string readable;
    } cases[] = {
        {"AT+WOPEN=0\r", "AT+WOPEN=0<CR>"},
        {"\r\nOK\r\n", "<CR><LF>OK<CR><LF>"},
        {"\x15\x06\x1a\x04", "<NAK><ACK><SUB><EOT>"},
        {std::string("\x01P\x04\x00", 4), "<SOH>P<EOT><NUL>"},
        {"C", "C"},
        {"\x18\x1b\x7f", "<CAN><ESC><DEL>"},
        {"\xe9\x80\xff", "<e9><80><ff>"},
        {"<CR>", "<3c>CR>"},  // a device that says "<CR>" cannot pass for a CR
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadableBytes(c.raw), c.readable) << c.readable;
}

TEST(XmodemFrameSummary, SummarisesOnlyWholeFrames) {
    // Block number and complement must add up to 255: 12 and 243 do, 12 and 12 do not.
    const struct {
        std::string burst;
        std::string summary;  // empty: not a frame
    } cases[] = {
        {Frame('\x02', 1024, 12, 243), "STX blk 12 (1024 data bytes) CRC 0x1a2b"},
        {Frame('\x01', 128, 0, 255), "SOH blk 0 (128 data bytes) CRC 0x1a2b"},
        {Frame('\x02', 1024, 12, 12), ""},   // complement does not agree
        {Frame('\x02', 1023, 12, 243), ""},  // one byte short
        {Frame('\x01', 1024, 12, 243), ""},  // SOH carries 128 bytes
        {"\x01P\x04", ""},                   // the COM-direct command
        {"AT+WDWL\r", ""},
    };
    for (const auto& c : cases) {
        // A burst that is not a frame gives no value, which value_or() turns into the empty
        // summary of the table.
        const auto summary = XmodemFrameSummary(c.burst);
        EXPECT_EQ(summary.value_or(""), c.summary) << ReadableBytes(c.burst.substr(0, 3));
    }
}

TEST(LineTranscript, ReceivedBytesMakeOneLinePerLineEnd) {
    TLineTranscript transcript;
    // CR alone does not end a line; LF does. The second call therefore completes a line holding
    // both CRs and keeps back "O", which the third call joins with "K".
    EXPECT_EQ(transcript.Received("AT+WOPEN=0\r"), Lines{});
    EXPECT_EQ(transcript.Received("\r\nO"), Lines{"< AT+WOPEN=0<CR><CR><LF>"});
    EXPECT_EQ(transcript.Received("K\r\n\r\nERR"), (Lines{"< OK<CR><LF>", "< <CR><LF>"}));
    EXPECT_EQ(transcript.Flush(), Lines{"< ERR"});
    EXPECT_EQ(transcript.Flush(), Lines{});
}

TEST(LineTranscript, SendingEndsTheReceivedLineFirst) {
    TLineTranscript transcript;
    transcript.Received("C");
    // The pending "C" has no line end, but it is written out first so that the transcript keeps
    // the order of events on the line.
    EXPECT_EQ(transcript.Sent(Frame('\x02', 1024, 1, 254)), (Lines{"< C", "> STX blk 1 (1024 data bytes) CRC 0x1a2b"}));
    transcript.Received("\x06");
    EXPECT_EQ(transcript.Sent("\x04"), (Lines{"< <ACK>", "> <EOT>"}));
    // EOT is sent too, but only the XModem frame counts.
    EXPECT_EQ(transcript.FramesSent(), 1U);
}

TEST(LineTranscript, AnEndlessReceivedLineIsCut) {
    TLineTranscript transcript;
    // Five bytes over the limit and no line end: one line of exactly the limit comes out at once,
    // and the five left over wait for Flush().
    const std::string chatter(TLineTranscript::kMaxPendingBytes + 5, 'z');
    const Lines lines = transcript.Received(chatter);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], "< " + std::string(TLineTranscript::kMaxPendingBytes, 'z'));
    EXPECT_EQ(transcript.Flush(), Lines{"< zzzzz"});
}

}  // namespace
