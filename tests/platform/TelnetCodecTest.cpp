// The telnet byte stream of an RFC 2217 client, on bytes: data, IAC doubling, option answers,
// the line and purge requests, the modem-state notifications.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/TelnetCodec.h"

namespace {

using platform::SerialParity;
using platform::SerialSettings;
using platform::TelnetCodec;

// Takes ints so that values above 127 can stand in a braced list, and appends them one by one so
// that a 0 byte is kept; a string built from a C literal would end there.
std::string Bytes(std::initializer_list<int> values) {
    std::string text;
    for (const int value : values) text += static_cast<char>(value);
    return text;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

// What one run through the codec gave: the payload with the telnet sequences taken out, and the
// bytes the codec wants sent back to the server.
struct Decoded {
    std::string data;
    std::string replies;
};

// Feeds `received` in pieces of `piece` bytes.
Decoded Decode(TelnetCodec& codec, const std::string& received, std::size_t piece = 1 << 20) {
    Decoded result;
    // The same codec sees each piece in turn, so a sequence cut between two pieces must be resumed
    // from the state it keeps. The default piece is larger than any input here and hands it over
    // whole.
    for (std::size_t at = 0; at < received.size(); at += piece) {
        const std::string part = received.substr(at, piece);
        // Decoding only takes bytes away, so a buffer as long as the piece is enough; count says
        // how much of it was filled.
        std::vector<std::uint8_t> data(part.size());
        const std::size_t count =
            codec.Decode(reinterpret_cast<const std::uint8_t*>(part.data()), part.size(), data.data(), result.replies);
        result.data.append(reinterpret_cast<const char*>(data.data()), count);
    }
    return result;
}

TEST(TelnetCodecTest, DataSurvivesIacDoublingBothWaysInAnyPieces) {
    std::string data;
    for (int i = 0; i < 256; ++i) data += static_cast<char>(i);
    data += Bytes({IAC, IAC, IAC});
    std::string wire;
    TelnetCodec::Encode(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), wire);
    // The 256 byte values hold 0xFF once and the tail adds three more, so four bytes are doubled:
    // 259 bytes become 263.
    EXPECT_EQ(wire.size(), data.size() + 4);
    // Pieces of one byte cut every doubled IAC in half, and 1000 takes all 263 bytes at once. Each
    // size gets a new codec, so no state carries over.
    for (const std::size_t piece : {1U, 2U, 3U, 7U, 1000U}) {
        TelnetCodec codec;
        const Decoded decoded = Decode(codec, wire, piece);
        EXPECT_EQ(decoded.data, data) << piece;
        EXPECT_EQ(decoded.replies, "");
    }
}

TEST(TelnetCodecTest, GreetingAsksForBinaryBothWaysAndTheComPortOption) {
    TelnetCodec codec;
    EXPECT_EQ(codec.Greeting(), Bytes({IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 44}));
    EXPECT_FALSE(codec.Settled());
}

// What ser2net 4.3 sends on connect, and its answers to the greeting: only the requests that
// change something are answered, ECHO is refused, and the options settle.
TEST(TelnetCodecTest, ServerNegotiationIsAnsweredOnceAndSettles) {
    TelnetCodec codec;
    // The greeting must go first: after it the server's DO 0, WILL 0 and DO 44 count as answers to
    // our own requests and draw no reply.
    codec.Greeting();
    const Decoded first = Decode(
        codec,
        Bytes({IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 1, IAC, DONT, 1, IAC, DO, 0, IAC, WILL, 0, IAC, DO, 44}) + "after");
    EXPECT_EQ(first.data, "after");
    EXPECT_EQ(first.replies, Bytes({IAC, DO, 3, IAC, WILL, 3, IAC, DONT, 1}));
    EXPECT_TRUE(codec.Settled());
    EXPECT_TRUE(codec.ComPortAgreed());
    // Said again, nothing changes, so nothing is answered: no negotiation loop.
    EXPECT_EQ(Decode(codec, Bytes({IAC, WILL, 3, IAC, DO, 0, IAC, WONT, 1})).replies, "");
}

// No greeting was sent here, so each line is a request of the server's. WILL 44 is refused because
// the client offers that option itself and does not accept it from the other side; DONT 24 asks
// for what already holds and gets no answer.
TEST(TelnetCodecTest, UnknownOptionsAndTheServerRoleAreRefused) {
    TelnetCodec codec;
    EXPECT_EQ(Decode(codec, Bytes({IAC, DO, 24, IAC, WILL, 31, IAC, WILL, 44, IAC, DONT, 24})).replies,
              Bytes({IAC, WONT, 24, IAC, DONT, 31, IAC, DONT, 44}));
}

// Settled means only that the answers are in, not that they were yes, so a caller has to ask
// ComPortAgreed as well.
TEST(TelnetCodecTest, RefusedComPortOptionSettlesWithoutIt) {
    TelnetCodec codec;
    codec.Greeting();
    Decode(codec, Bytes({IAC, DO, 0, IAC, WILL, 0, IAC, DONT, 44}));
    EXPECT_TRUE(codec.Settled());
    EXPECT_FALSE(codec.ComPortAgreed());
}

TEST(TelnetCodecTest, LineRequestsCarryEverySetting) {
    SerialSettings settings;
    settings.baud = 115200;
    settings.dataBits = 7;
    settings.parity = SerialParity::Even;
    settings.stopBits = 2;
    settings.rtsCts = true;
    // The speed goes as four bytes, highest first: 115200 is 0x0001C200, hence 0, 1, 0xC2, 0.
    EXPECT_EQ(TelnetCodec::LineRequests(settings),
              Bytes({IAC, SB, 44, 1,   0,  1,   0xC2, 0,  IAC, SE, IAC, SB, 44,  2,  7,  IAC, SE, IAC, SB,
                     44,  3,  3,  IAC, SE, IAC, SB,   44, 4,   2,  IAC, SE, IAC, SB, 44, 5,   3,  IAC, SE}));
    settings = {};
    settings.xonOut = true;
    // The speed request takes 10 bytes and the next three take 7 each, so the flow control request
    // begins at byte 31.
    EXPECT_EQ(TelnetCodec::LineRequests(settings).substr(31), Bytes({IAC, SB, 44, 5, 2, IAC, SE}));
}

// A value byte 0xFF inside a subnegotiation is doubled like data (a speed of 255 bit/s).
TEST(TelnetCodecTest, RequestValuesDoubleTheirIacs) {
    SerialSettings settings;
    settings.baud = 0xFF;
    EXPECT_EQ(TelnetCodec::LineRequests(settings).substr(0, 11), Bytes({IAC, SB, 44, 1, 0, 0, 0, IAC, IAC, IAC, SE}));
}

TEST(TelnetCodecTest, PurgeRequestsNameTheServersBuffer) {
    EXPECT_EQ(TelnetCodec::PurgeRequest(platform::TPurge::Received), Bytes({IAC, SB, 44, 12, 1, IAC, SE}));
    EXPECT_EQ(TelnetCodec::PurgeRequest(platform::TPurge::ToSend), Bytes({IAC, SB, 44, 12, 2, IAC, SE}));
}

// Pieces of three bytes cut the subnegotiations apart. Answers 101 and 106 leave neither data nor
// state behind, and of 0xB3 only the upper four bits stay, which gives 0xB0.
TEST(TelnetCodecTest, ModemStateNotificationsAreKeptAndOtherAnswersPassOver) {
    TelnetCodec codec;
    EXPECT_EQ(codec.ModemState(), std::nullopt);
    const Decoded decoded = Decode(codec,
                                   "a" + Bytes({IAC, SB, 44, 101, 0, 0, 0x25, 0x80, IAC, SE}) + "b" +
                                       Bytes({IAC, SB, 44, 107, 0xB3, IAC, SE}) + "c" +
                                       Bytes({IAC, SB, 44, 106, 0x60, IAC, SE, IAC, 241}) + "d",
                                   3);
    EXPECT_EQ(decoded.data, "abcd");
    EXPECT_EQ(codec.ModemState(), 0xB0) << "DCD, DSR and CTS; the delta bits are dropped";
}

// A server that never ends a subnegotiation costs bounded memory and no data after its end.
TEST(TelnetCodecTest, OverlongSubnegotiationIsReadToItsEnd) {
    // The payload must not spill into the data once it grows too long, and a notification of this
    // length is dropped whole: the modem state stays unset although its code is 107.
    TelnetCodec codec;
    const Decoded decoded =
        Decode(codec, Bytes({IAC, SB, 44, 107}) + std::string(100000, 'x') + Bytes({IAC, SE}) + "data");
    EXPECT_EQ(decoded.data, "data");
    EXPECT_EQ(codec.ModemState(), std::nullopt);
}

}  // namespace
