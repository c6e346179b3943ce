/*
 * Compares the simulator's own CRC-16 and SHA-256 code with known results. The digests come from a
 * table of inputs, and a last test checks that the hash does not depend on how the input is cut
 * into Update calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "Crc16.h"
#include "Sha256.h"
#include "SimTestSupport.h"

namespace tqlsim {
namespace {

TEST(Crc16Xmodem, NineDigitsGiveTheCheckValue) {
    // 0x31C3 is the customary check value of the XModem CRC for these nine digits; with no input
    // the register stays at its start value, 0.
    EXPECT_EQ(Crc16Xmodem(test::ToBytes("123456789")), 0x31C3);
    EXPECT_EQ(Crc16Xmodem({}), 0x0000);
}

struct ShaCase {
    std::string input;
    const char* digest;
};
// Prints the digest rather than the input, which is a million characters long in one case.
void PrintTo(const ShaCase& c, std::ostream* os) {
    *os << c.digest;
}

class Sha256Vectors : public ::testing::TestWithParam<ShaCase> {};

TEST_P(Sha256Vectors, MatchesThePublishedDigest) {
    EXPECT_EQ(Sha256::Hex(test::ToBytes(GetParam().input)), GetParam().digest);
}

// The million-byte input is exactly 15625 blocks of 64 bytes, so its padding falls into a block of
// its own.
INSTANTIATE_TEST_SUITE_P(
    Fips180, Sha256Vectors,
    ::testing::Values(ShaCase{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                      ShaCase{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                      // 56 bytes: the length no longer fits the first padding block.
                      ShaCase{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
                      ShaCase{std::string(1'000'000, 'a'),
                              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));

TEST(Sha256, FeedingInPiecesEqualsFeedingAtOnce) {
    const auto data = test::Pattern(1000, 3);
    Sha256 pieces;
    // 63 bytes stop one short of a 64-byte block, so the second call must first complete the block
    // begun by this one.
    pieces.Update(std::span(data).first(63));
    pieces.Update(std::span(data).subspan(63));
    Sha256 whole;
    whole.Update(data);
    EXPECT_EQ(pieces.Finish(), whole.Finish());
}

}  // namespace
}  // namespace tqlsim
