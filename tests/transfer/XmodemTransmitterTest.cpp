// The transmitter's exchanges with a scripted receiver over the in-memory port.

#include <gtest/gtest.h>

#include <algorithm>

#include "codes/Exceptions.h"
#include "peers/TempDir.h"
#include "support/TransmitHarness.h"
#include "transfer/FileSource.h"

namespace transfer {
namespace {

using peers::PatternBytes;
using peers::TempDir;
using namespace testsupport;

// Runs one upload at a time, step by step, against a receiver that the test plays by hand.
// StartWith creates the pattern file and starts the transmitter. Receive then feeds it reply
// bytes, Elapse moves its tick clock and Pump lets it look at the port again. TakeSent hands over
// the output since the last call, so a test that skips over earlier blocks has to take them first,
// or they turn up in its next comparison. Ticks run at 18.2 a second: 91 are 5 s and 1092 are 60
// s.
class XmodemTransmit : public ::testing::Test {
protected:
    // A transmit of `size` pattern bytes, started and waiting for the start character.
    TransmitHarness& StartWith(std::size_t size, std::uint32_t options = 0) {
        // The bytes stay in the fixture because ExpectedBlock cuts the expected blocks out of the
        // same data that went into the file.
        file = PatternBytes(size);
        // A second call replaces the harness, so a reference returned by an earlier call dangles
        // from here on.
        harness = std::make_unique<TransmitHarness>(dir.Write("fw.dwl", file), options);
        harness->Start();
        return *harness;
    }

    // Members are destroyed in reverse order, so the harness goes first and the directory holding
    // its file last. Keep the harness declared after the other two.
    TempDir dir;
    Bytes file;
    std::unique_ptr<TransmitHarness> harness;
};

// --- normal exchanges ---------------------------------------------------------------------

struct ExchangeCase {
    std::size_t fileSize;
    // The number of entries is also the number of blocks expected before the EOT, so an empty list
    // means that the start character is answered with the EOT itself.
    std::vector<std::size_t> dataBytesPerBlock;  // the file's bytes in each block, 0x1A after
};

class NormalExchange : public XmodemTransmit, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(NormalExchange, SendsEachBlockInOneWriteAndEndsWithAcknowledgedEot) {
    TransmitHarness& t = StartWith(GetParam().fileSize);
    EXPECT_TRUE(t.TakeSent().empty()) << "nothing before the start character";

    t.Receive(cCrcStart);
    std::size_t offset = 0;
    std::uint32_t number = 1;
    for (const std::size_t dataBytes : GetParam().dataBytesPerBlock) {
        // 1029 is 3 header bytes, 1024 data bytes and a 2-byte CRC. A block handed to the port in
        // two pieces would show as two entries here.
        ASSERT_EQ(t.port.writeSizes, std::vector<std::size_t>{1029}) << "block " << number;
        ASSERT_EQ(t.TakeSent(), ExpectedBlock(file, offset, number, 1024, true)) << "block " << number;
        // The offset moves by file bytes, not by padded block length. For 2500 bytes the blocks
        // start at 0, 1024 and 2048, and the last carries 452 bytes of the file and 572 of
        // padding.
        offset += dataBytes;
        ++number;
        t.Receive(cAck);
    }
    EXPECT_EQ(t.TakeSent(), Bytes{cEot});
    EXPECT_FALSE(t.Finished());
    t.Receive(cAck);

    EXPECT_EQ(t.spy.Finish(), codes::ecOK);
    // Milestones is the trace without the paced S0 entries, whose number depends on timing. L5
    // marks an upload that succeeded, L6 one that did not, and F carries the final code.
    EXPECT_EQ(t.spy.Milestones(), "S1 N L4 L5 S2 F0");
    EXPECT_EQ(t.P->ProtocolStatus, static_cast<std::uint32_t>(codes::psEndFile));
    // Acknowledged bytes are counted in whole blocks, padding included: a 1000-byte file ends at
    // 1024 and a 2500-byte file at 3072, while FileLength keeps the true size.
    EXPECT_EQ(t.P->AckedBytes, 1024 * GetParam().dataBytesPerBlock.size());
    EXPECT_EQ(t.P->InProgress, 0u);
    EXPECT_EQ(t.P->FileLength, GetParam().fileSize);
}

// The sizes cover an empty file, a file shorter than a block, exact multiples of 1024, which must
// not be followed by an extra block of padding, and files with a short last block, such as 10000 =
// 9 * 1024 + 784.
INSTANTIATE_TEST_SUITE_P(Files, NormalExchange,
                         ::testing::Values(ExchangeCase{0, {}}, ExchangeCase{1000, {1000}},
                                           ExchangeCase{2048, {1024, 1024}}, ExchangeCase{2500, {1024, 1024, 452}},
                                           ExchangeCase{8192, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024}},
                                           ExchangeCase{10000,
                                                        {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 784}}));

TEST_F(XmodemTransmit, NotificationsComeInTheirOrder) {
    TransmitHarness& t = StartWith(1000);
    // First status, file name, a paced status at the first step, transmit starting, the status
    // of the opened file.
    EXPECT_EQ(t.spy.Trace(), "S1 N S0 L4 S0");
    t.Receive(cCrcStart);
    // Ten ticks let the status interval run out, which gives the one further S0 before L5. Without
    // them the two acknowledgements would add no paced status.
    t.Elapse(10);
    t.Receive(cAck);
    t.Receive(cAck);
    EXPECT_EQ(t.spy.Trace(), "S1 N S0 L4 S0 S0 L5 S2 F0");
    // One value for each status in the trace, S1, S0, S0, S0 and S2: the first is sent before the
    // transfer counts as in progress and the last after it has stopped counting as such.
    EXPECT_EQ(t.spy.InProgressAtStatus(), (std::vector<std::uint32_t>{0, 1, 1, 1, 0}));
}

TEST_F(XmodemTransmit, NakStartSendsChecksummedBlocksOfTheConfiguredLength) {
    TransmitHarness& t = StartWith(1500);
    // A NAK as the start character selects the checksum instead of the CRC, but leaves the block
    // length at 1024. The false passed to ExpectedBlock asks for the checksum form.
    t.Receive(cNak);
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 0, 1, 1024, false));
    EXPECT_EQ(t.P->ProtocolType, static_cast<std::uint32_t>(ptXmodem));
    EXPECT_EQ(t.P->BlockCheckMethod, static_cast<std::uint32_t>(bcmChecksum));
    t.Receive(cAck);
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 1024, 2, 1024, false));
}

TEST_F(XmodemTransmit, BlockNumberWrapsToZeroAt256) {
    TransmitHarness& t = StartWith(257 * 1024);
    t.Receive(cCrcStart);
    // Takes and acknowledges blocks 1 to 255. The last acknowledgement releases block 256, which
    // is left for the checks below.
    for (int block = 1; block < 256; ++block) {
        t.TakeSent();
        t.Receive(cAck);
    }
    const Bytes block256 = t.TakeSent();
    // The header has one byte for the number, so 256 goes out as 0x00 with the complement 0xFF.
    // The file offset must not wrap with it: the data still comes from 255 * 1024.
    EXPECT_EQ(block256[1], 0x00);
    EXPECT_EQ(block256[2], 0xFF);
    EXPECT_EQ(block256, ExpectedBlock(file, 255 * 1024, 256, 1024, true));
    t.Receive(cAck);
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 256 * 1024, 257, 1024, true));
}

// --- errors on blocks ---------------------------------------------------------------------------

TEST_F(XmodemTransmit, SixNaksDropTo128ByteBlocksAndSixMoreCancel) {
    TransmitHarness& t = StartWith(3000);
    t.Receive(cCrcStart);
    const Bytes full = ExpectedBlock(file, 0, 1, 1024, true);
    // Sends 1 to 5 are each refused here, and the fifth NAK brings the sixth send. The drop in
    // length comes with the sixth NAK, not with the sixth send.
    for (int nak = 1; nak <= 5; ++nak) {
        ASSERT_EQ(t.TakeSent(), full) << "send " << nak;
        t.Receive(cNak);
    }
    ASSERT_EQ(t.TakeSent(), full) << "sixth send still 1024 bytes";
    EXPECT_EQ(t.P->ProtocolStatus, static_cast<std::uint32_t>(codes::psBlockCheckError));
    t.Receive(cNak);
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 0, 1, 128, true)) << "seventh send: first 128 bytes";
    EXPECT_EQ(t.P->BlockLength, 128u);

    // The short block is accepted, so the file position moves by 128 and block 2 starts at byte
    // 128, not at 1024.
    t.Receive(cAck);
    t.Elapse(t.WaitLength());  // the line is quiet after a block that went more than once
    const Bytes second = ExpectedBlock(file, 128, 2, 128, true);
    // Block 2 gets a fresh allowance of six errors. At 128 bytes there is no further drop, so the
    // sixth NAK ends the transfer with the cancel sequence.
    for (int nak = 1; nak <= 6; ++nak) {
        ASSERT_EQ(t.TakeSent(), second) << "send " << nak;
        t.Receive(cNak);
    }
    EXPECT_EQ(t.TakeSent(), kCancelSequence);
    EXPECT_EQ(t.spy.Finish(), codes::ecTooManyErrors);
    EXPECT_EQ(t.spy.Milestones(), "S1 N L4 E-6008 L6 S2 F-6008");
    // Six errors on block 1 and six on block 2: an acknowledgement renews the allowance for the
    // next block but does not clear the total.
    EXPECT_EQ(t.P->TotalErrors, 12u);
}

TEST_F(XmodemTransmit, DropTo128ByteBlocksLastsForOneFileOnly) {
    TransmitHarness& t = StartWith(3000);
    t.Receive(cCrcStart);
    for (int nak = 1; nak <= 6; ++nak) {
        t.Receive(cNak);
    }
    t.TakeSent();
    ASSERT_EQ(t.P->BlockLength, 128u);
    t.Deliver(apwProtocolCancel, 0);
    ASSERT_EQ(t.spy.Finish(), codes::ecCancelRequested);
    // Removes the cancel sequence of the first upload, so that the comparison at the end sees the
    // second upload alone.
    t.TakeSent();

    t.Start();
    EXPECT_EQ(t.P->BlockLength, 1024u) << "the next upload starts with the configured length";
    t.Receive(cCrcStart);
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 0, 1, 1024, true));
}

TEST_F(XmodemTransmit, UnrecognisedReplyResendsTheBlockAsAnError) {
    TransmitHarness& t = StartWith(100);
    t.Receive(cCrcStart);
    const Bytes block = t.TakeSent();
    // An unknown byte has the same effect as a NAK, a resend that counts as an error, but it is
    // reported as psProtocolError, where a NAK gives psBlockCheckError.
    t.Receive("?");
    EXPECT_EQ(t.TakeSent(), block);
    EXPECT_EQ(t.P->ProtocolStatus, static_cast<std::uint32_t>(codes::psProtocolError));
    EXPECT_EQ(t.P->BlockErrors, 1u);
}

TEST_F(XmodemTransmit, SilentReceiverGetsTheBlockAgainEvery91TicksWithoutLimit) {
    TransmitHarness& t = StartWith(100);
    t.Receive(cCrcStart);
    const Bytes block = t.TakeSent();
    EXPECT_EQ(t.WaitLength(), 1092u) << "drain wait";
    // Thirty rounds are well beyond the six errors that a block is allowed, which shows that a
    // reply wait running out is not counted as an error. TotalErrors stays 0 for the same reason.
    for (int round = 0; round < 30; ++round) {
        t.Pump();  // the block has left the output buffer
        EXPECT_EQ(t.WaitLength(), 91u);
        // 90 ticks and then 1 pin the limit exactly: nothing may go out before the 91st tick.
        t.Elapse(90);
        ASSERT_TRUE(t.TakeSent().empty()) << "round " << round;
        t.Elapse(1);
        ASSERT_EQ(t.TakeSent(), block) << "round " << round;
    }
    EXPECT_FALSE(t.Finished());
    EXPECT_EQ(t.P->TotalErrors, 0u);
}

TEST_F(XmodemTransmit, BlockThatNeverDrainsIsAwaitedFor1092TicksThenRepliesFor91) {
    TransmitHarness& t = StartWith(100);
    // Output that stays in the buffer keeps the transmitter in its drain wait, so the passing of
    // 1092 ticks has to end it, not an emptied buffer.
    t.port.outUsed = 500;
    t.Receive(cCrcStart);
    const Bytes block = t.TakeSent();
    t.Elapse(1091);
    EXPECT_TRUE(t.TakeSent().empty());
    // The end of the drain wait is not a failure. It leads into the ordinary reply wait, so the
    // block goes again 1092 + 91 = 1183 ticks after it was first sent.
    t.Elapse(1);
    EXPECT_EQ(t.WaitLength(), 91u);
    t.Elapse(91);
    EXPECT_EQ(t.TakeSent(), block);
}

TEST_F(XmodemTransmit, ReceiverCancelAfterBlockEndsWithoutCancelSequence) {
    TransmitHarness& t = StartWith(2000);
    t.Receive(cCrcStart);
    t.TakeSent();
    t.Receive(cCan);
    // The receiver has already given up, so nothing is sent back to it. The trace has no E entry
    // either: a cancel is a result, not a reported error.
    EXPECT_TRUE(t.TakeSent().empty());
    EXPECT_EQ(t.port.outFlushes, 1) << "unsent output is discarded";
    EXPECT_EQ(t.spy.Finish(), codes::ecCancelRequested);
    EXPECT_EQ(t.spy.Milestones(), "S1 N L4 L6 S2 F-6005");
}

// --- which byte answers which block ---------------------------------------------------------------

TEST_F(XmodemTransmit, StartCharactersRepeatedBeforeBlockOneAnswerNoBlock) {
    TransmitHarness& t = StartWith(3000);
    t.Receive(cCrcStart);
    t.TakeSent();
    // If these counted as refusals, each would send block 1 again, and the receiver would later
    // answer copies that it had no need of.
    t.Receive("CCC");  // the receiver has not seen block 1 yet
    EXPECT_TRUE(t.TakeSent().empty()) << "block 1 is not sent again";
    EXPECT_EQ(t.P->TotalErrors, 0u);
    t.Receive(cAck);
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 1024, 2, 1024, true));
    t.Receive("C");  // once a block is acknowledged, a 'C' is an unrecognised reply again
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 1024, 2, 1024, true));
    EXPECT_EQ(t.P->TotalErrors, 1u);
}

// The block went again because the reply wait ran out, and then both copies are acknowledged:
// the late answer to the first copy and the receiver's answer to the duplicate.
TEST_F(XmodemTransmit, AcknowledgementOfADuplicateNeverMovesTheTransmitterOn) {
    TransmitHarness& t = StartWith(4000);
    t.Receive(cCrcStart);
    const Bytes block1 = t.TakeSent();
    t.Pump();
    t.Elapse(91);
    ASSERT_EQ(t.TakeSent(), block1);
    // Two copies are out, so this acknowledgement settles block 1 and moves AckedBytes to 1024 but
    // does not release block 2. Sent now, block 2 could take the answer to the second copy for its
    // own.
    t.Receive(cAck);
    EXPECT_TRUE(t.TakeSent().empty()) << "the duplicate's answer is still due";
    EXPECT_EQ(t.P->AckedBytes, 1024u);
    t.Receive(cAck);
    // Even with both answers in, the transmitter lets the current wait run to its end. One tick
    // less must still give no output.
    t.Elapse(t.WaitLength() - 1);
    EXPECT_TRUE(t.TakeSent().empty()) << "the line is not quiet yet";
    t.Elapse(1);
    const Bytes block2 = ExpectedBlock(file, 1024, 2, 1024, true);
    ASSERT_EQ(t.TakeSent(), block2);
    t.Receive(cNak);  // a real refusal of block 2 is applied to block 2
    EXPECT_EQ(t.TakeSent(), block2);
    t.Receive(cAck);
    // Block 2 has gone out twice as well, so its acknowledgement is again followed by a quiet wait
    // before block 3.
    t.Elapse(t.WaitLength());
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 2048, 3, 1024, true));
    EXPECT_EQ(t.P->AckedBytes, 2048u);
}

TEST_F(XmodemTransmit, BothAcknowledgementsArrivingTogetherSendTheNextBlockOnce) {
    TransmitHarness& t = StartWith(4000);
    t.Receive(cCrcStart);
    t.Pump();
    t.Elapse(91);
    t.TakeSent();
    // Both answers are in the input at the same step. The second must be used up as the
    // duplicate's answer: taken as one for block 2, it would make AckedBytes 2048.
    t.Receive(Text(cAck) + Text(cAck));
    t.Elapse(t.WaitLength());
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 1024, 2, 1024, true));
    EXPECT_EQ(t.P->AckedBytes, 1024u);
}

// The receiver NAKed a broken copy and then, on its own, the line noise the copy left: the
// second NAK answered no copy, so the copy it seemed to refuse is acknowledged twice.
TEST_F(XmodemTransmit, NakThatAnsweredNoCopyNeverPutsTheTransmitterAhead) {
    TransmitHarness& t = StartWith(4000);
    t.Receive(cCrcStart);
    t.Receive(cNak);  // the first copy was broken
    t.Receive(cNak);  // the receiver's own NAK after purging the noise
    // Three copies of block 1 are out by now, the original and one for each NAK. Taking them here
    // leaves the output empty for the checks that follow.
    t.TakeSent();
    t.Receive(cAck);  // the second copy
    EXPECT_TRUE(t.TakeSent().empty());
    t.Receive(cAck);  // the third copy, a duplicate
    t.Elapse(t.WaitLength());
    // Had the second acknowledgement been credited to block 2, the transmitter would be at block 3
    // here and the NAK below would be applied to the wrong block.
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 1024, 2, 1024, true));
    t.Receive(cNak);  // a real refusal of block 2 is applied to block 2
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 1024, 2, 1024, true));
    EXPECT_EQ(t.P->AckedBytes, 1024u);
}

TEST_F(XmodemTransmit, AnswerToADuplicateThatNeverComesCostsOneReplyWait) {
    TransmitHarness& t = StartWith(4000);
    t.Receive(cCrcStart);
    t.Pump();
    t.Elapse(91);
    t.TakeSent();
    t.Receive(cAck);
    t.Elapse(90);
    EXPECT_TRUE(t.TakeSent().empty());
    // port.Receive puts the byte into the input without waking the transmitter, as t.Receive
    // would. It is therefore still unread when the last tick ends the wait.
    t.port.Receive(Text(cAck));  // too late to be told apart: discarded with the wait's end
    t.Elapse(1);
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 1024, 2, 1024, true));
    // The leftover byte must be gone before block 2 waits for its reply, or it would be read as
    // the acknowledgement of block 2.
    EXPECT_TRUE(t.port.input.empty());
}

TEST_F(XmodemTransmit, CancelWhileADuplicatesAnswerIsDueEnds) {
    TransmitHarness& t = StartWith(4000);
    t.Receive(cCrcStart);
    t.Pump();
    t.Elapse(91);
    t.Receive(cAck);
    t.TakeSent();
    // While the transmitter waits for the second answer it discards acknowledgements, but a cancel
    // has to get through and end the transfer without a reply.
    t.Receive(cCan);
    EXPECT_TRUE(t.TakeSent().empty());
    EXPECT_EQ(t.spy.Finish(), codes::ecCancelRequested);
}

// The program was stopped (Ctrl-Z) for 15 s while block 1 was on its way, so its reply wait ran
// out meanwhile: an ordinary wait that ran out. The block goes again, the receiver's answers to
// both copies carry the upload on, and nothing speaks of a lost line.
TEST_F(XmodemTransmit, ProgramStoppedDuringAReplyWaitSendsTheBlockAgainAndGoesOn) {
    TransmitHarness& t = StartWith(1500);
    t.Receive(cCrcStart);
    const Bytes block1 = t.TakeSent();
    t.Pump();
    // 273 ticks are three reply waits of 91, yet a single copy goes out: the time that passed in
    // one jump counts as one expired wait.
    t.Elapse(273);  // the monotonic clock moved on while the program did not run
    EXPECT_EQ(t.TakeSent(), block1);
    t.Receive(Text(cAck) + Text(cAck));
    t.Elapse(t.WaitLength());
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 1024, 2, 1024, true));
    t.Receive(cAck);
    EXPECT_EQ(t.TakeSent(), Bytes{cEot});
    t.Receive(cAck);
    EXPECT_EQ(t.spy.Finish(), codes::ecOK);
}

// An XModem-1K receiver at the far end of a line: it asks with 'C' every tick (about 50 ms)
// until a block begins, acknowledges each new block and a repetition of the last one, NAKs
// every n-th new block once, and cancels at a block out of step, as receivers do.
class WireReceiver {
public:
    // With nakEvery 3, blocks 3, 6, 9 and so on are refused once each. Zero switches the refusals
    // off.
    explicit WireReceiver(std::uint32_t nakEvery) : nakEvery_(nakEvery) {}

    // What it answers to the bytes that reached it.
    std::string Take(const Bytes& bytes) {
        std::string replies;
        // Bytes may arrive in pieces, so they are collected here and an unfinished block is kept
        // for the next call.
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        while (!pending_.empty() && !cancelled_) {
            const std::uint8_t head = pending_.front();
            // The EOT is recognised where a block could begin. The same value inside a block is
            // removed with that block as data.
            if (head == cEot) {
                pending_.erase(pending_.begin());
                replies += Text(cAck);
                continue;
            }
            // A head byte other than cEot and cStx is taken for the start of a 128-byte block,
            // with no further check.
            const std::size_t length = head == cStx ? 1024 : 128;
            if (pending_.size() < kBlockDataOffset + length + 2) break;
            // Set once a whole block has come in, whether or not it is then accepted. Until that
            // moment Ask goes on requesting a start, which is what produces the surplus start
            // characters.
            started_ = true;
            const Bytes block(pending_.begin(),
                              pending_.begin() + static_cast<std::ptrdiff_t>(kBlockDataOffset + length + 2));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(block.size()));
            replies += Judge(block, length);
        }
        return replies;
    }

    std::string Ask() const { return started_ || cancelled_ ? "" : Text(cCrcStart); }
    const Bytes& Data() const { return data_; }
    bool Cancelled() const { return cancelled_; }

private:
    std::string Judge(const Bytes& block, std::size_t length) {
        const std::uint8_t* data = block.data() + kBlockDataOffset;
        const std::uint16_t crc =
            static_cast<std::uint16_t>(block[kBlockDataOffset + length] << 8 | block[kBlockDataOffset + length + 1]);
        // Damage is judged before the number, since the number of a broken block cannot be relied
        // on. The CRC comes high byte first.
        if (block[2] != 255 - block[1] || ReferenceCrc(data, length) != crc) return Text(cNak);
        // A repetition of the last block is acknowledged but not stored, otherwise its data would
        // appear twice. The cast compares in header form: with 257 expected, the previous number
        // is 0.
        if (block[1] == static_cast<std::uint8_t>(expected_ - 1)) return Text(cAck);
        if (block[1] != static_cast<std::uint8_t>(expected_)) {
            // Cancelling is final: Take stops reading and Ask returns nothing, so the transfer
            // cannot recover and the test sees it in Cancelled.
            cancelled_ = true;
            return Text(cCan) + Text(cCan);
        }
        // naked_ remembers the block refused last, so its repetition passes this check and is
        // stored. Leaving it out would refuse the same block until the transmitter gave up.
        if (nakEvery_ != 0 && expected_ % nakEvery_ == 0 && naked_ != expected_) {
            naked_ = expected_;
            return Text(cNak);
        }
        data_.insert(data_.end(), data, data + length);
        ++expected_;
        return Text(cAck);
    }

    std::uint32_t nakEvery_;
    Bytes pending_;
    Bytes data_;
    // Counts on past 255 and is cut to a byte where it is compared with a header. It starts at 1,
    // so the 0 in naked_ matches no block yet.
    std::uint32_t expected_ = 1;
    std::uint32_t naked_ = 0;
    bool started_ = false;
    bool cancelled_ = false;
};

struct LateStartCase {
    std::uint32_t lateTicks;  // how long the first block takes to reach the receiver
    std::uint32_t nakEvery;
};

class LateFirstBlock : public XmodemTransmit, public ::testing::WithParamInterface<LateStartCase> {};

TEST_P(LateFirstBlock, EveryFileArrivesWhole) {
    TransmitHarness& t = StartWith(20 * 1024 + 300);
    WireReceiver receiver(GetParam().nakEvery);
    Bytes wire;
    // The tick limit makes a stalled exchange fail in the checks below instead of looping for
    // good.
    for (std::uint32_t tick = 0; tick < 2000 && !t.Finished(); ++tick) {
        const Bytes sent = t.TakeSent();
        wire.insert(wire.end(), sent.begin(), sent.end());
        std::string replies;
        // Until lateTicks have passed, the sent bytes pile up in wire and the receiver goes on
        // asking. From then on, what was sent reaches it on each tick.
        if (tick >= GetParam().lateTicks) {
            replies = receiver.Take(wire);
            wire.clear();
        }
        // Asked after Take, so that the tick which delivers the first block no longer adds a start
        // character behind its acknowledgement.
        replies += receiver.Ask();
        if (!replies.empty()) t.Receive(replies);
        t.Elapse(1);
    }
    EXPECT_EQ(t.spy.Finish(), codes::ecOK);
    EXPECT_FALSE(receiver.Cancelled());
    // 20 * 1024 + 300 bytes need 21 blocks, and the receiver keeps the 724 bytes of padding in the
    // last one. The comparison below therefore stops at the end of the file.
    ASSERT_EQ(receiver.Data().size(), 21u * 1024);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), receiver.Data().begin()));
}

// A delay of 8 ticks gives 8 start characters, of which the first starts the upload and 7 are
// surplus; 30 ticks give 29 surplus. With nakEvery 3, seven of the 21 blocks are refused once.
INSTANTIATE_TEST_SUITE_P(Receivers, LateFirstBlock,
                         ::testing::Values(LateStartCase{0, 0}, LateStartCase{8, 0}, LateStartCase{8, 3},
                                           LateStartCase{30, 3}));

// --- room in the output buffer ------------------------------------------------------------------

TEST_F(XmodemTransmit, WaitsForRoomForTheWholeBlock) {
    TransmitHarness& t = StartWith(100);
    // One byte short of a whole 1029-byte block. No part of the block may be written, and the
    // status trigger is set to the level at which all of it fits.
    t.port.outFree = 1028;
    t.Receive(cCrcStart);
    EXPECT_TRUE(t.TakeSent().empty());
    EXPECT_EQ(t.port.statusTriggers.at(t.P->RoomTrigger).level, 1029u);
    EXPECT_EQ(t.WaitLength(), 1092u);
    t.port.outFree = 1029;
    t.Pump();
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 0, 1, 1024, true));
}

TEST_F(XmodemTransmit, NoRoomWithinTransmitTimeoutIsAFatalTimeout) {
    TransmitHarness& t = StartWith(100);
    t.port.outFree = 10;
    t.Receive(cCrcStart);
    t.Elapse(1092);
    // Not even a cancel sequence goes out when the output has no room; the timeout is just
    // reported as an error and as the result.
    EXPECT_TRUE(t.TakeSent().empty());
    EXPECT_EQ(t.spy.Finish(), codes::ecTimeout);
    EXPECT_EQ(t.spy.Milestones(), "S1 N L4 E-6006 L6 S2 F-6006");
}

// --- handshake ---------------------------------------------------------------------------------

TEST_F(XmodemTransmit, TwelveSilentHandshakeWaitsEndInTimeoutWithNothingSent) {
    TransmitHarness& t = StartWith(100);
    for (int wait = 1; wait < 12; ++wait) {
        t.Elapse(91);
        ASSERT_FALSE(t.Finished()) << "wait " << wait;
    }
    t.Elapse(91);
    EXPECT_EQ(t.spy.Finish(), codes::ecTimeout);
    EXPECT_TRUE(t.port.sent.empty());
    EXPECT_EQ(t.spy.Milestones(), "S1 N L4 E-6006 L6 S2 F-6006");
    // Twelve waits of 91 ticks have run out, but the twelfth ends the transfer instead of being
    // counted, so the total stays at 11.
    EXPECT_EQ(t.P->TotalErrors, 11u);
}

TEST_F(XmodemTransmit, StrayHandshakeByteUsesUpOneWaitAndCountsAsError) {
    TransmitHarness& t = StartWith(100);
    t.Receive("x");
    EXPECT_EQ(t.P->BlockErrors, 1u);
    EXPECT_EQ(t.P->TotalErrors, 1u);
    EXPECT_EQ(t.P->ProtocolStatus, static_cast<std::uint32_t>(codes::psProtocolError));
    EXPECT_TRUE(t.port.sent.empty());
    // The stray byte took the place of one wait. Ten more make eleven, and the one after the loop
    // is the twelfth, which ends the transfer.
    for (int wait = 0; wait < 10; ++wait) {
        t.Elapse(91);
    }
    EXPECT_FALSE(t.Finished());
    t.Elapse(91);
    EXPECT_EQ(t.spy.Finish(), codes::ecTimeout);
}

TEST_F(XmodemTransmit, StartAfterStrayByteClearsTheErrorCounts) {
    TransmitHarness& t = StartWith(100);
    t.Receive("x");
    t.Receive(cCrcStart);
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 0, 1, 1024, true));
    EXPECT_EQ(t.P->TotalErrors, 0u);
    EXPECT_EQ(t.P->ProtocolStatus, static_cast<std::uint32_t>(codes::psOK));
}

TEST_F(XmodemTransmit, CancelAsStartCharacterEndsWithNothingSent) {
    TransmitHarness& t = StartWith(100);
    t.Receive(cCan);
    EXPECT_TRUE(t.port.sent.empty());
    EXPECT_EQ(t.spy.Finish(), codes::ecCancelRequested);
}

// --- end of file --------------------------------------------------------------------------------

TEST_F(XmodemTransmit, NakedEotIsRepeatedWithTheShortWait) {
    TransmitHarness& t = StartWith(10);
    t.Receive(cCrcStart);
    t.TakeSent();
    t.Receive(cAck);
    EXPECT_EQ(t.TakeSent(), Bytes{cEot});
    // The first EOT gets the long wait of 1092 ticks. Once it has been refused, the repeats follow
    // at 91.
    EXPECT_EQ(t.WaitLength(), 1092u);
    t.Receive(cNak);
    EXPECT_EQ(t.TakeSent(), Bytes{cEot});
    EXPECT_EQ(t.WaitLength(), 91u);
    t.Elapse(91);
    EXPECT_EQ(t.TakeSent(), Bytes{cEot}) << "a silent receiver gets the EOT again";
    t.Receive(cAck);
    EXPECT_EQ(t.spy.Finish(), codes::ecOK);
}

TEST_F(XmodemTransmit, ThirdEotNakCancels) {
    TransmitHarness& t = StartWith(10);
    t.Receive(cCrcStart);
    t.Receive(cAck);
    t.Receive(cNak);
    t.Receive(cNak);
    // Drops the data block and the EOTs sent so far. Two NAKs are answered with another EOT; the
    // third brings the cancel sequence, which must then stand alone in the output.
    t.TakeSent();
    t.Receive(cNak);
    EXPECT_EQ(t.TakeSent(), kCancelSequence);
    EXPECT_EQ(t.spy.Finish(), codes::ecTooManyErrors);
}

TEST_F(XmodemTransmit, UnrecognisedEotRepliesBeyondTheLimitFail) {
    TransmitHarness& t = StartWith(10);
    t.Receive(cCrcStart);
    t.Receive(cAck);
    for (int reply = 1; reply <= 5; ++reply) {
        t.Receive("?");
        ASSERT_FALSE(t.Finished()) << reply;
    }
    t.TakeSent();
    t.Receive("?");
    // The sixth unknown reply still sends an EOT in the step that ends the transfer. A third NAK,
    // by contrast, ends it with the cancel sequence.
    EXPECT_EQ(t.TakeSent(), Bytes{cEot}) << "one more EOT, no cancel sequence";
    EXPECT_EQ(t.spy.Finish(), codes::ecTooManyErrors);
}

TEST_F(XmodemTransmit, CancelInReplyToEotEnds) {
    TransmitHarness& t = StartWith(10);
    t.Receive(cCrcStart);
    t.Receive(cAck);
    t.TakeSent();
    t.Receive(cCan);
    EXPECT_TRUE(t.TakeSent().empty());
    EXPECT_EQ(t.spy.Finish(), codes::ecCancelRequested);
}

// --- cancel, lost port, late events ------------------------------------------------------------

TEST_F(XmodemTransmit, CancelRequestSendsCancelSequenceAndFinishesAtOnce) {
    TransmitHarness& t = StartWith(5000);
    t.Receive(cCrcStart);
    t.TakeSent();
    // Unlike a cancel from the receiver, this one has to be passed on to the far end, and the
    // transfer is finished by the time the call returns.
    EXPECT_EQ(t.Deliver(apwProtocolCancel, 0), 1);
    EXPECT_EQ(t.TakeSent(), kCancelSequence);
    EXPECT_EQ(t.spy.Finish(), codes::ecCancelRequested);
    EXPECT_EQ(t.spy.Milestones(), "S1 N L4 L6 S2 F-6005");
    EXPECT_EQ(t.P->InProgress, 0u);
}

TEST_F(XmodemTransmit, EventAfterTheFinishReturnsOneAndChangesNothing) {
    TransmitHarness& t = StartWith(10);
    t.Receive(cCan);
    const std::string trace = t.spy.Trace();
    t.port.Receive(Text(cCrcStart));
    // Unread input and a further cancel are both offered after the end. The unchanged trace shows
    // that the finish is not notified a second time.
    EXPECT_EQ(t.Deliver(comms::apwTriggerAvail, 1), 1);
    EXPECT_EQ(t.Deliver(apwProtocolCancel, 0), 1);
    EXPECT_EQ(t.spy.Trace(), trace);
    EXPECT_TRUE(t.port.sent.empty());
}

TEST_F(XmodemTransmit, PortClosedUnderTheTransferEndsWithCarrierLoss) {
    TransmitHarness& t = StartWith(5000);
    t.Receive(cCrcStart);
    t.port.Close();
    t.Receive(cAck);
    EXPECT_EQ(t.spy.Finish(), codes::ecAbortNoCarrier);
    EXPECT_EQ(t.spy.Milestones(), "S1 N L4 L6 S2 F-6014");
}

TEST_F(XmodemTransmit, PortFailingInTheMiddleOfAStepEndsWithCarrierLoss) {
    TransmitHarness& t = StartWith(5000);
    t.Receive(cCrcStart);
    // The acknowledgement makes the transmitter write block 2, so the failure comes up inside a
    // step. Timers and handlers must be released on this path too, or later events would reach a
    // transfer that has ended.
    t.port.failWrites = true;
    t.Receive(cAck);
    EXPECT_EQ(t.spy.Finish(), codes::ecAbortNoCarrier);
    EXPECT_TRUE(t.port.timers.empty());
    EXPECT_TRUE(t.port.handlers.empty());
}

TEST_F(XmodemTransmit, EventOfAVanishedPortIsIgnored) {
    TransmitHarness& t = StartWith(5000);
    // Read while the port still exists, because the event is to carry the value of a port that is
    // gone by the time it arrives. The result is then 0, not the 1 given for a finished transfer.
    const std::uint32_t lParam = t.port.LParam();
    t.port.Vanish();
    EXPECT_EQ(xpTransmit(comms::apwTriggerTimer, t.P->WaitTimer, lParam), 0);
    EXPECT_FALSE(t.Finished());
}

TEST_F(XmodemTransmit, ReadErrorCancelsTheReceiverAndFinishesWithTheError) {
    TransmitHarness& t = StartWith(3000);
    t.P->ReadBlockHook = [](TProtocolData& P, std::uint8_t* buffer, std::uint32_t& size) {
        // Block 1 is read normally. From position 1024 on, the hook records an error and delivers
        // no bytes, which must not be mistaken for the end of the file.
        if (P.ReadPosition < 1024) {
            return aapReadProtocolBlock(P, buffer, size);
        }
        apProtocolError(P, codes::ecDeviceRead);  // what the file source does on a failed read
        size = 0;
        return true;
    };
    t.Receive(cCrcStart);
    t.TakeSent();
    t.Receive(cAck);
    EXPECT_EQ(t.TakeSent(), kCancelSequence) << "no EOT: the receiver must not keep a truncated file";
    EXPECT_EQ(t.spy.Finish(), codes::ecDeviceRead);
    EXPECT_EQ(t.spy.Milestones(), "S1 N L4 E-161 L6 S2 F-161");
}

TEST_F(XmodemTransmit, FileThatCannotBeOpenedCancelsTheWaitingReceiver) {
    file = PatternBytes(100);
    // Built here and not through StartWith, which starts the transfer at once: the hook has to be
    // in place before the file is opened.
    TransmitHarness t(dir.Write("fw.dwl", file));
    t.P->OpenSourceHook = [](TProtocolData& P) { apProtocolError(P, codes::ecAccessDenied); };
    t.Start();
    EXPECT_EQ(t.TakeSent(), kCancelSequence) << "the receiver was told to receive before the start";
    EXPECT_EQ(t.spy.Finish(), codes::ecAccessDenied);
}

// --- carrier ------------------------------------------------------------------------------------

TEST_F(XmodemTransmit, NoCarrierAtStartEndsWhenTheOptionIsOn) {
    file = PatternBytes(100);
    TransmitHarness t(dir.Write("fw.dwl", file), apAbortNoCarrier);
    // The line must be down before Start, so this test also builds its own harness.
    t.port.dcd = false;
    t.Start();
    EXPECT_EQ(t.spy.Finish(), codes::ecAbortNoCarrier);
    EXPECT_EQ(t.spy.Milestones(), "S1 N L4 L6 S2 F-6014");
}

TEST_F(XmodemTransmit, CarrierLossEndsWhenTheOptionIsOn) {
    TransmitHarness& t = StartWith(100, apAbortNoCarrier);
    const auto& carrier = t.port.statusTriggers.at(t.P->CarrierTrigger);
    EXPECT_TRUE(carrier.armed);
    EXPECT_EQ(carrier.level, comms::kModemStatusDCD);
    t.port.dcd = false;
    // Dropping the line changes just the port's state. The transfer learns of it through this
    // status event.
    t.Deliver(comms::apwTriggerStatus, t.P->CarrierTrigger);
    EXPECT_EQ(t.spy.Finish(), codes::ecAbortNoCarrier);
}

TEST_F(XmodemTransmit, CarrierIsNotWatchedWithoutTheOption) {
    TransmitHarness& t = StartWith(100);
    // The trigger exists without the option as well, since at() would throw otherwise; it is
    // merely not armed.
    EXPECT_FALSE(t.port.statusTriggers.at(t.P->CarrierTrigger).armed);
}

// --- G mode ---------------------------------------------------------------------------------

TEST_F(XmodemTransmit, StreamStartSendsAllBlocksUnacknowledgedThenDrainsAndEnds) {
    TransmitHarness& t = StartWith(2500);
    t.port.outUsed = 3000;  // the blocks are still on their way
    t.Receive(cStreamStart);
    Bytes expected;
    for (std::uint32_t block = 0; block < 3; ++block) {
        const Bytes one = ExpectedBlock(file, block * 1024, block + 1, 1024, true);
        expected.insert(expected.end(), one.begin(), one.end());
    }
    // All three blocks, 3 * 1029 = 3087 bytes, go out on the one start character. The EOT is
    // missing because output is still waiting to leave.
    EXPECT_EQ(t.TakeSent(), expected);
    EXPECT_EQ(t.P->ProtocolType, static_cast<std::uint32_t>(ptXmodem1KG));
    EXPECT_EQ(t.P->BlockErrorLimit, 0u);
    t.port.outUsed = 0;
    t.Pump();
    EXPECT_EQ(t.TakeSent(), Bytes{cEot});
    t.Receive(cAck);
    EXPECT_EQ(t.spy.Finish(), codes::ecOK);
}

TEST_F(XmodemTransmit, StreamStopsAtAReceiverCancel) {
    TransmitHarness& t = StartWith(5000);
    // Both bytes arrive together, yet one of the five blocks is sent before the cancel is seen.
    // The input is thus looked at between blocks, not just at the end of the stream.
    t.Receive(Text(cStreamStart) + Text(cCan));
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 0, 1, 1024, true));
    EXPECT_EQ(t.spy.Finish(), codes::ecCancelRequested);
}

struct EndDrainCase {
    std::uint32_t charsPerSecond;
    // A value other than zero replaces the computed wait: 364 is used as it stands where the line
    // speed alone would give 326.
    std::uint32_t finishWait;
    std::uint32_t expectedTicks;
};

class EndDrain : public XmodemTransmit, public ::testing::WithParamInterface<EndDrainCase> {};

TEST_P(EndDrain, WaitsForTheOutputToEmptyBeforeEot) {
    TransmitHarness& t = StartWith(100);
    t.P->CharsPerSecond = GetParam().charsPerSecond;
    t.P->FinishWait = GetParam().finishWait;
    // The output never empties in this test, so the EOT can come from the expired wait alone. The
    // division by the line speed is in whole numbers: 8192 / 1920 counts as 4, and 4 * 182 / 10 as
    // 72.
    t.port.outUsed = 200;
    t.Receive(cStreamStart);
    t.TakeSent();
    EXPECT_EQ(t.WaitLength(), GetParam().expectedTicks);
    t.Elapse(GetParam().expectedTicks);
    EXPECT_EQ(t.TakeSent(), Bytes{cEot});
}

// 8192-byte input buffer: (8192 / 1920) * 182 / 10 = 72, plus 91, twice. Without a line speed
// the plain 1092-tick drain wait bounds it.
INSTANTIATE_TEST_SUITE_P(Waits, EndDrain,
                         ::testing::Values(EndDrainCase{1920, 0, 326}, EndDrainCase{0, 0, 1092},
                                           EndDrainCase{1920, 364, 364}));

// --- status pacing --------------------------------------------------------------------------

TEST_F(XmodemTransmit, StatusNotificationsArePacedByTheStatusInterval) {
    TransmitHarness& t = StartWith(20 * 1024);
    t.Receive(cCrcStart);
    // Starting already produces some S0 entries, so the checks compare with this count instead of
    // with zero.
    const int atStart = t.spy.Count("S0");
    for (int block = 0; block < 10; ++block) {
        t.Receive(cAck);
    }
    EXPECT_EQ(t.spy.Count("S0"), atStart) << "no time has passed";
    t.Elapse(10);
    EXPECT_EQ(t.spy.Count("S0"), atStart + 1);
    t.Receive(cAck);
    EXPECT_EQ(t.spy.Count("S0"), atStart + 1);
}

TEST_F(XmodemTransmit, ElapsedTicksCountFromTheAcceptedHandshake) {
    TransmitHarness& t = StartWith(20 * 1024);
    // These ticks pass before the handshake and must not be counted: the result is 20, not 70.
    t.Elapse(50);
    t.Receive(cCrcStart);
    t.Elapse(20);
    EXPECT_EQ(t.P->ElapsedTicks, 20u);
}

}  // namespace
}  // namespace transfer
