/*
 * Drives the XModem receiver byte by byte on a clock the tests set themselves, so no test has to
 * wait. Feed and At pass bytes or time to the receiver, then take what it put in the outbox and
 * return it as the answer to that step. Most tests first call Take to remove the opening 'C'.
 * Later fixtures hand the constructor one fault each and check how the answers change.
 */
#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "XModemReceiver.h"

namespace tqlsim {
namespace {

using test::Block;
using test::Bytes;
using test::Pattern;
using test::Str;

// As the tests below show: 'C' is repeated after 100 ms, the wait for a first block ends at 1000
// ms, a broken block is judged after 50 ms of quiet, and silence between blocks earns a NAK after
// 300 ms.
constexpr ReceiverTiming kTiming{Ms{100}, Ms{1000}, Ms{50}, Ms{300}};

// The receiver is built from out_ and t0_, so rx_ must stay declared after them. The default
// argument lets plain tests use the fixture without faults, while derived fixtures pass their own.
class Receiver : public ::testing::Test {
protected:
    explicit Receiver(ReceiverFaults faults = {}) : rx_(kTiming, faults, out_, t0_) {}

    // Feeds bytes at the current time and returns what the receiver answered.
    std::string Feed(const Bytes& bytes) {
        for (const std::uint8_t byte : bytes) rx_.Feed(byte, now_);
        return Take();
    }
    // The time counts from t0_, not from the previous call, and stays in force for later Feed
    // calls.
    std::string At(Ms elapsed) {
        now_ = t0_ + elapsed;
        rx_.Poll(now_);
        return Take();
    }
    // Empties the line as it reads it, so an answer is seen once and cannot leak into the next
    // check.
    std::string Take() { return std::exchange(out_.line, {}); }

    Outbox out_;
    TimePoint t0_ = TimePoint{} + std::chrono::hours(1);
    TimePoint now_ = t0_;
    XModemReceiver rx_;
};

TEST_F(Receiver, AsksWithCUntilABlockBeginsThenGivesUp) {
    // This 'C' comes from the constructor; nothing has been polled yet.
    EXPECT_EQ(Take(), "C");
    EXPECT_EQ(At(Ms{99}), "");
    EXPECT_EQ(At(Ms{100}), "C");
    EXPECT_EQ(At(Ms{200}), "C");
    EXPECT_EQ(rx_.NextDeadline(), t0_ + Ms{300});
    EXPECT_EQ(Feed({0x55, 0x0D}), "");  // stray bytes before the first block are ignored
    At(Ms{1000});
    EXPECT_EQ(rx_.result(), XModemReceiver::Result::Failed);
    EXPECT_EQ(rx_.failure(), "no block arrived");
}

class GoodBlock : public Receiver, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(GoodBlock, IsAckedAndStoredWithItsPadding) {
    Take();
    const auto data = Pattern(100, 1);
    EXPECT_EQ(Feed(Block(1, data, GetParam())), Str({kAck}));
    // 250 ms is beyond two 'C' intervals but still short of the 300 ms that would bring a NAK.
    EXPECT_EQ(At(Ms{250}), "");  // no more 'C' once blocks come
    EXPECT_EQ(Feed(Block(2, Pattern(10, 9), GetParam())), Str({kAck}));
    EXPECT_EQ(Feed({kEot}), Str({kAck}));
    EXPECT_EQ(rx_.result(), XModemReceiver::Result::Complete);
    const std::size_t blockSize = GetParam() == kStx ? 1024 : 128;
    ASSERT_EQ(rx_.data().size(), 2 * blockSize);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), rx_.data().begin()));
    // 100 bytes of data leave the rest of the block filled with pad bytes, which the receiver
    // keeps.
    EXPECT_EQ(rx_.data()[blockSize - 1], kSub);
    EXPECT_EQ(rx_.blocks(), 2);
}

INSTANTIATE_TEST_SUITE_P(BothSizes, GoodBlock, ::testing::Values(kStx, kSoh));

struct Damage {
    const char* name;
    std::size_t offset;  // byte of the block that is changed
};
void PrintTo(const Damage& c, std::ostream* os) {
    *os << c.name;
}

// A 1K block is 3 + 1024 + 2 = 1029 bytes, so offsets 1 and 2 hit the number and its complement,
// 500 the data, and 1027 and 1028 the CRC.
class DamagedBlock : public Receiver, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedBlock, IsNakedAndNotStoredUntilItComesGood) {
    Take();
    auto bad = Block(1, Pattern(1024, 5));
    bad[GetParam().offset] ^= 0x10;
    // A single NAK for the whole block shows that the bytes after the damage were not taken for
    // new blocks.
    EXPECT_EQ(Feed(bad), Str({kNak}));
    EXPECT_TRUE(rx_.data().empty());
    EXPECT_EQ(Feed(Block(1, Pattern(1024, 5))), Str({kAck}));
    EXPECT_EQ(rx_.data(), Pattern(1024, 5));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedBlock,
                         ::testing::Values(Damage{"Number", 1}, Damage{"Complement", 2}, Damage{"Data", 500},
                                           Damage{"CrcHigh", 1027}, Damage{"CrcLow", 1028}),
                         [](const auto& test) { return std::string(test.param.name); });

// A sender repeats a block when its ACK got lost; without an ACK for the repeat it could not go
// on.
TEST_F(Receiver, DuplicateBlockIsAckedButStoredOnce) {
    Take();
    Feed(Block(1, Pattern(1024, 1)));
    EXPECT_EQ(Feed(Block(1, Pattern(1024, 1))), Str({kAck}));
    EXPECT_EQ(Feed(Block(2, Pattern(1024, 2))), Str({kAck}));
    EXPECT_EQ(rx_.data().size(), 2048U);
    EXPECT_EQ(rx_.blocks(), 2);
}

TEST_F(Receiver, BlockOutOfSequenceCancels) {
    Take();
    Feed(Block(1, Pattern(1024, 1)));
    EXPECT_EQ(Feed(Block(3, Pattern(1024, 3))), Str({kCan, kCan}));
    EXPECT_EQ(rx_.result(), XModemReceiver::Result::Failed);
    EXPECT_EQ(rx_.failure(), "block 3 out of sequence, expected 2");
}

TEST_F(Receiver, BlockNumbersWrapAfter255) {
    Take();
    // The cast turns 256 into 0 and 257 into 1. The data are the same throughout, so the number
    // alone tells a new block from a repeat, while blocks() goes on counting past 255.
    for (int n = 1; n <= 257; ++n) {
        ASSERT_EQ(Feed(Block(static_cast<std::uint8_t>(n), Pattern(128, 0), kSoh)), Str({kAck})) << n;
    }
    EXPECT_EQ(rx_.blocks(), 257);
}

TEST_F(Receiver, IncompleteBlockIsNakedWhenTheLineFallsQuiet) {
    Take();
    const auto block = Block(1, Pattern(1024, 1));
    Feed(Bytes(block.begin(), block.begin() + 500));
    EXPECT_EQ(At(Ms{49}), "");
    EXPECT_EQ(At(Ms{50}), Str({kNak}));
    // Moves the clock without polling. The block is then sent again from its header, so the 500
    // bytes already received must have been dropped.
    now_ = t0_ + Ms{60};
    EXPECT_EQ(Feed(block), Str({kAck}));
}

TEST_F(Receiver, NoiseWhereABlockShouldBeginIsPurgedThenNaked) {
    Take();
    Feed(Block(1, Pattern(1024, 1)));
    EXPECT_EQ(Feed({0x33, kStx, 0x44}), "");  // an STX inside the noise does not start a block
    EXPECT_EQ(At(Ms{50}), Str({kNak}));
    now_ = t0_ + Ms{60};
    EXPECT_EQ(Feed(Block(2, Pattern(1024, 2))), Str({kAck}));
}

TEST_F(Receiver, SilenceBetweenBlocksEarnsANak) {
    Take();
    Feed(Block(1, Pattern(1024, 1)));
    EXPECT_EQ(At(Ms{299}), "");
    EXPECT_EQ(At(Ms{300}), Str({kNak}));
    // The silence is timed anew after a NAK, so the next one follows 300 ms later.
    EXPECT_EQ(At(Ms{600}), Str({kNak}));
}

TEST_F(Receiver, TwoCansFromTheSenderEndTheUpload) {
    Take();
    Feed(Block(1, Pattern(1024, 1)));
    // One CAN may be a damaged byte, so the upload goes on until a second follows.
    EXPECT_EQ(Feed({kCan}), "");
    EXPECT_EQ(rx_.result(), XModemReceiver::Result::Running);
    Feed({kCan});
    EXPECT_EQ(rx_.result(), XModemReceiver::Result::Failed);
    EXPECT_EQ(rx_.failure(), "cancelled by the sender");
}

TEST_F(Receiver, CancelSequenceInsideABlockEndsTheUploadWhenTheLineFallsQuiet) {
    Take();
    const auto block = Block(1, Pattern(1024, 1));
    Feed(Bytes(block.begin(), block.begin() + 300));
    // Only 306 of 1029 bytes have come, so these still count as block data. When the line falls
    // quiet the CANs at the end are recognised, and no NAK is sent.
    Feed({kCan, kCan, kCan, kBs, kBs, kBs});
    EXPECT_EQ(At(Ms{50}), "");
    EXPECT_EQ(rx_.result(), XModemReceiver::Result::Failed);
    EXPECT_EQ(rx_.failure(), "cancelled by the sender");
}

TEST_F(Receiver, TooManyErrorsOnOneBlockCancel) {
    Take();
    auto bad = Block(1, Pattern(1024, 1));
    bad[100] ^= 1;
    // The limit is the number of NAKs given; the next bad copy brings the cancel.
    for (int i = 0; i < XModemReceiver::kErrorLimit; ++i) ASSERT_EQ(Feed(bad), Str({kNak}));
    EXPECT_EQ(Feed(bad), Str({kCan, kCan}));
    EXPECT_EQ(rx_.result(), XModemReceiver::Result::Failed);
}

TEST_F(Receiver, EmptyFileIsJustAnEot) {
    Take();
    EXPECT_EQ(Feed({kEot}), Str({kAck}));
    EXPECT_EQ(rx_.result(), XModemReceiver::Result::Complete);
    EXPECT_TRUE(rx_.data().empty());
}

class NakEveryTwo : public Receiver {
protected:
    NakEveryTwo() : Receiver({.nakEvery = 2}) {}
};

// The fault goes by block, not by arrival: block 3 is the fourth to arrive and is still ACKed.
// Block 4 is not sent again, which leaves three stored.
TEST_F(NakEveryTwo, NaksEverySecondBlockOnce) {
    Take();
    EXPECT_EQ(Feed(Block(1, Pattern(1024, 1))), Str({kAck}));
    EXPECT_EQ(Feed(Block(2, Pattern(1024, 2))), Str({kNak}));
    EXPECT_EQ(Feed(Block(2, Pattern(1024, 2))), Str({kAck}));
    EXPECT_EQ(Feed(Block(3, Pattern(1024, 3))), Str({kAck}));
    EXPECT_EQ(Feed(Block(4, Pattern(1024, 4))), Str({kNak}));
    EXPECT_EQ(rx_.blocks(), 3);
}

class CancelAfterOne : public Receiver {
protected:
    CancelAfterOne() : Receiver({.cancelAfterBlocks = 1}) {}
};

TEST_F(CancelAfterOne, AnswersTheSecondBlockWithCancel) {
    Take();
    EXPECT_EQ(Feed(Block(1, Pattern(1024, 1))), Str({kAck}));
    EXPECT_EQ(Feed(Block(2, Pattern(1024, 2))), Str({kCan, kCan}));
    EXPECT_EQ(rx_.result(), XModemReceiver::Result::Failed);
    // The block that triggers the cancel is not counted.
    EXPECT_EQ(rx_.blocks(), 1);
}

class VanishAfterTwo : public Receiver {
protected:
    VanishAfterTwo() : Receiver({.vanishAfterBlocks = 2}) {}
};

TEST_F(VanishAfterTwo, LeavesTheSecondBlockUnanswered) {
    Take();
    Feed(Block(1, Pattern(1024, 1)));
    EXPECT_EQ(Feed(Block(2, Pattern(1024, 2))), "");
    // Vanish is a result of its own, apart from Failed, and the sender gets no CAN.
    EXPECT_EQ(rx_.result(), XModemReceiver::Result::Vanish);
}

class Stall : public Receiver {
protected:
    Stall() : Receiver({.stall = Ms{200}}) {}
};

// The ACK for block 1 is held for 200 ms. The 1029 bytes sent meanwhile are one whole block,
// counted as lost rather than answered as a duplicate. Block 2 is then ACKed at once, so the stall
// happens a single time.
TEST_F(Stall, HoldsTheFirstAckAndIsDeafMeanwhile) {
    Take();
    EXPECT_EQ(Feed(Block(1, Pattern(1024, 1))), "");
    EXPECT_EQ(rx_.NextDeadline(), t0_ + Ms{200});
    now_ = t0_ + Ms{100};
    EXPECT_EQ(Feed(Block(1, Pattern(1024, 1))), "");  // the sender's repetition is lost
    EXPECT_EQ(At(Ms{200}), Str({kAck}));
    EXPECT_EQ(out_.report.back(), "XMODEM lost 1029 bytes while deaf");
    now_ = t0_ + Ms{210};
    EXPECT_EQ(Feed(Block(2, Pattern(1024, 2))), Str({kAck}));
    EXPECT_EQ(rx_.blocks(), 2);
}

}  // namespace
}  // namespace tqlsim
