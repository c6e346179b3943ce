// The session core: record defaults, settings, starting and stopping on a port, the finish,
// status nesting, counters, estimate and block checks.

#include <gtest/gtest.h>

#include <cstring>

#include "codes/Exceptions.h"
#include "comms/InMemoryPort.h"
#include "peers/TempDir.h"
#include "support/NotificationSpy.h"
#include "support/TransmitHarness.h"
#include "transfer/FileSource.h"
#include "transfer/TransferCore.h"
#include "transfer/XmodemTransmitter.h"

namespace transfer {
namespace {

using peers::PatternBytes;
using peers::TempDir;
using namespace testsupport;

// Gives the caller a record that it owns; the port is only pointed to, so tests declare the port
// first and let it outlive the record. A failed init is reported with EXPECT because the ASSERT
// macros cannot be used in a function that returns a value.
std::unique_ptr<TProtocolData> NewRecord(comms::TApdCustomComPort* port = nullptr, std::uint32_t options = 0) {
    std::unique_ptr<TProtocolData> P;
    EXPECT_EQ(apInitProtocolData(P, port, options), codes::ecOK);
    return P;
}

// --- record and settings ---------------------------------------------------------------------

TEST(ProtocolData, StartsWithTheDefaults) {
    comms::InMemoryPort port;
    const auto P = NewRecord(&port, 0x08);
    EXPECT_EQ(P->ComPort, &port);
    EXPECT_EQ(P->Options, 0x08u);
    EXPECT_EQ(P->HandshakeRetry, 10u);
    // Waits are in ticks of 18.2 to the second: 182 is 10 s, and the transmit timeout of 1092 is
    // 60 s.
    EXPECT_EQ(P->HandshakeWait, 182u);
    EXPECT_EQ(P->BlockLength, 128u);
    EXPECT_EQ(P->TransmitTimeout, 1092u);
    EXPECT_EQ(P->FinishWait, 0u);
    EXPECT_EQ(P->StatusInterval, 10u);
    EXPECT_EQ(P->CharsPerSecond, 1920u) << "19200 bit/s";
    EXPECT_TRUE(P->UpcaseFileNames);
    EXPECT_EQ(P->FileMask, "*.*");
    EXPECT_EQ(P->ProtocolType, static_cast<std::uint32_t>(ptNoProtocol));
    EXPECT_EQ(P->InProgress, 0u);
    // The three hooks start out on the engine's own source functions, so a record is usable
    // without installing others.
    EXPECT_EQ(P->OpenSourceHook, &aapPrepareReading);
    EXPECT_EQ(P->ReadBlockHook, &aapReadProtocolBlock);
    EXPECT_EQ(P->CloseSourceHook, &aapFinishReading);
}

// Zero stands for an unknown speed, whether there is no port or a closed one. The time estimate
// relies on it and answers 0 instead of dividing by it.
TEST(ProtocolData, WithoutAnOpenPortTheSpeedIsUnknown) {
    EXPECT_EQ(NewRecord()->CharsPerSecond, 0u);
    comms::InMemoryPort port;
    port.Close();
    EXPECT_EQ(NewRecord(&port)->CharsPerSecond, 0u);
}

TEST(ProtocolData, HandshakeWaitZeroLeavesAValueUnchanged) {
    const auto P = NewRecord();
    // The wait comes first and the retry count second; a zero in either place means "keep", so
    // neither can be set to zero through this call.
    apSetHandshakeWait(*P, 0, 12);
    EXPECT_EQ(P->HandshakeWait, 182u);
    EXPECT_EQ(P->HandshakeRetry, 12u);
    apSetHandshakeWait(*P, 91, 0);
    EXPECT_EQ(P->HandshakeWait, 91u);
    EXPECT_EQ(P->HandshakeRetry, 12u);
}

TEST(ProtocolData, FileMaskIsCutTo255Characters) {
    const auto P = NewRecord();
    apSetFileMask(*P, std::string(300, 'a'));
    EXPECT_EQ(P->FileMask, std::string(255, 'a'));
}

TEST(ProtocolData, OptionsLeaveTheBitsOfOtherProtocolsAlone) {
    const auto P = NewRecord(nullptr, 0x20);
    apOptionsOn(*P, 0xFF);
    // Of the bits asked for, only 0x8F gets through and 0x70 is dropped. The 0x20 was given at
    // creation, and switching everything off does not clear it either.
    EXPECT_EQ(P->Options, 0x8Fu | 0x20u);
    apOptionsOff(*P, 0xFF);
    EXPECT_EQ(P->Options, 0x20u);
    apOptionsOn(*P, apAbortNoCarrier);
    // A query holds only if all its bits are set: 0x20 and the carrier bit are, 0x01 is not.
    EXPECT_TRUE(apOptionsAreOn(*P, apAbortNoCarrier | 0x20));
    EXPECT_FALSE(apOptionsAreOn(*P, apAbortNoCarrier | 0x01));
}

// One line setting with the character rate it should give; charsPerSecond is the expected result
// and the other fields are input.
struct SpeedCase {
    bool open;
    comms::TParity parity;
    int dataBits;
    std::int32_t bitsPerSecond;
    std::uint32_t charsPerSecond;
};

class ActualSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(ActualSpeed, DividesByTheBitsOfOneCharacter) {
    comms::InMemoryPort port;
    // The line is set before the port is opened and before the record exists, so the rate is
    // worked out from these settings when apSetActualBPS runs.
    port.line.Parity = GetParam().parity;
    port.line.DataBits = GetParam().dataBits;
    port.SetOpen(GetParam().open);
    const auto P = NewRecord(&port);
    apSetActualBPS(*P, GetParam().bitsPerSecond);
    EXPECT_EQ(P->CharsPerSecond, GetParam().charsPerSecond);
}

// A character takes a start bit, the data bits, a parity bit if there is one, and a stop bit. 7
// data bits with parity make 10, so 19200 gives 1920; 8 with parity make 11, and 19200 / 11 is cut
// to 1745. A closed port has its settings ignored and counts 10 bits, hence 1920 again in the last
// case.
INSTANTIATE_TEST_SUITE_P(Lines, ActualSpeed,
                         ::testing::Values(SpeedCase{true, comms::TParity::pNone, 8, 115200, 11520},
                                           SpeedCase{true, comms::TParity::pEven, 7, 19200, 1920},
                                           SpeedCase{true, comms::TParity::pOdd, 8, 19200, 1745},
                                           SpeedCase{false, comms::TParity::pOdd, 8, 19200, 1920}));

// The first three flags go into xpReinit; the rest is what the record must hold afterwards.
struct VariantCase {
    bool crc, oneK, g;
    TProtocolType type;
    TBlockCheckMethod check;
    std::uint32_t blockLength;
    std::uint32_t turnDelay;
};

class XmodemVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(XmodemVariant, ReinitSetsTypeCheckAndBlockLength) {
    const auto P = NewRecord();
    xpReinit(*P, GetParam().crc, GetParam().oneK, GetParam().g);
    EXPECT_EQ(P->ProtocolType, static_cast<std::uint32_t>(GetParam().type));
    EXPECT_EQ(P->BlockCheckMethod, static_cast<std::uint32_t>(GetParam().check));
    EXPECT_EQ(P->BlockLength, GetParam().blockLength);
    // 91 ticks are 5 s. This wait, the error limit and the overhead are the same for all four
    // variants; only the type, the check and the block length change.
    EXPECT_EQ(P->XYmodemBlockWait, 91u);
    EXPECT_EQ(P->BlockErrorLimit, 5u);
    EXPECT_EQ(P->Overhead, 5u);
    EXPECT_EQ(P->TurnDelay, GetParam().turnDelay);
    EXPECT_EQ(P->FinishWait, 0u);
}

INSTANTIATE_TEST_SUITE_P(Types, XmodemVariant,
                         ::testing::Values(VariantCase{false, false, false, ptXmodem, bcmChecksum, 128, 1000},
                                           VariantCase{true, false, false, ptXmodemCRC, bcmCrc16, 128, 1000},
                                           VariantCase{true, true, false, ptXmodem1K, bcmCrc16, 1024, 1000},
                                           VariantCase{true, true, true, ptXmodem1KG, bcmCrc16, 1024, 1000}));

TEST(XmodemSettings, OneKilobyteTypesKeepTheirCrc) {
    const auto P = NewRecord();
    xpReinit(*P, true, true, false);
    // The call reports success although nothing changes, so ecOK does not tell a caller that
    // checksum mode is on.
    EXPECT_EQ(xpSetCRCMode(*P, false), codes::ecOK);
    EXPECT_TRUE(P->CRCMode);
    EXPECT_EQ(P->ProtocolType, static_cast<std::uint32_t>(ptXmodem1K));
}

// The type is checked before anything is written: after three refused calls the block length is
// still the default 128 and the type is untouched.
TEST(XmodemSettings, RefuseOtherProtocolTypes) {
    const auto P = NewRecord();
    P->ProtocolType = ptZmodem;
    EXPECT_EQ(xpSetCRCMode(*P, true), codes::ecBadProtocolFunction);
    EXPECT_EQ(xpSet1KMode(*P, true), codes::ecBadProtocolFunction);
    EXPECT_EQ(xpSetGMode(*P, true), codes::ecBadProtocolFunction);
    EXPECT_EQ(P->BlockLength, 128u);
    EXPECT_EQ(P->ProtocolType, static_cast<std::uint32_t>(ptZmodem));
}

// --- starting and stopping ---------------------------------------------------------------------

TEST(StartProtocol, TakesFiveTriggersInOrderAndRegistersAfterTheFirstStep) {
    TempDir dir;
    TransmitHarness t(dir.Write("fw.dwl", PatternBytes(10)));
    t.Start();
    const TProtocolData& P = *t.P;
    // The port numbers its triggers from 1 as they are taken, so the values show the order: wait
    // timer, status timer, room, drain, carrier.
    EXPECT_EQ(std::vector<std::uint16_t>({P.WaitTimer, P.StatusTimer, P.RoomTrigger, P.DrainTrigger, P.CarrierTrigger}),
              std::vector<std::uint16_t>({1, 2, 3, 4, 5}));
    EXPECT_EQ(t.port.timers.count(P.WaitTimer) + t.port.timers.count(P.StatusTimer), 2u);
    EXPECT_EQ(t.port.statusTriggers.at(P.RoomTrigger).type, comms::stOutFree);
    EXPECT_EQ(t.port.statusTriggers.at(P.DrainTrigger).type, comms::stOutUsed);
    EXPECT_EQ(t.port.statusTriggers.at(P.CarrierTrigger).type, comms::stModem);
    // The handler gets no record passed to it, so the record has to be reachable through this slot
    // of the port.
    EXPECT_EQ(t.port.GetDataPointer(kProtocolDataSlot), t.P);
    // With a length trigger of 1 a single received byte is enough to call the handler, which
    // one-byte replies need.
    EXPECT_EQ(t.port.lengthTrigger, 1u);
    EXPECT_EQ(t.port.handlers, std::vector<comms::TProcTriggerHandler>{&xpTransmit});
    EXPECT_EQ(t.port.timers.at(P.StatusTimer).remaining, 10u);
    EXPECT_EQ(t.port.timers.at(P.WaitTimer).remaining, 91u);
    EXPECT_EQ(t.P->InProgress, 1u);
    EXPECT_EQ(t.spy.Milestones(), "S1 N L4");
}

TEST(StartProtocol, FinishReleasesEverythingItTook) {
    TempDir dir;
    TransmitHarness t(dir.Write("fw.dwl", PatternBytes(10)));
    t.Start();
    // A cancel character from the receiver ends the transfer, and the same step has to give
    // everything back.
    t.Receive(cCan);
    EXPECT_TRUE(t.port.timers.empty());
    EXPECT_TRUE(t.port.statusTriggers.empty());
    EXPECT_TRUE(t.port.handlers.empty());
    EXPECT_EQ(t.port.triggerSlots, 16);
    // None of the ids can be negative, so the sum is zero only if each one is.
    EXPECT_EQ(t.P->WaitTimer + t.P->StatusTimer + t.P->RoomTrigger + t.P->DrainTrigger + t.P->CarrierTrigger, 0);
    EXPECT_FALSE(t.P->SourceOpen);
    EXPECT_EQ(t.P->BlockBuffer, nullptr);
}

TEST(StartProtocol, ClosedPortFinishesWithNotOpenAndTakesNothing) {
    TempDir dir;
    TransmitHarness t(dir.Write("fw.dwl", PatternBytes(10)));
    t.port.Close();
    t.Start();
    // The finish is the only notification: no first status was sent, so there is none to close.
    EXPECT_EQ(t.spy.Trace(), "F-103");
    EXPECT_EQ(t.port.triggerSlots, 16);
    EXPECT_TRUE(t.port.handlers.empty());
}

TEST(StartProtocol, MissingFileShowsAndHidesTheStatusAndFinishes) {
    TempDir dir;
    TransmitHarness t(dir / "missing.dwl");
    t.Start();
    // The order matters to a display: the first status opens it, the error follows, the last
    // status closes it, and the finish comes after that.
    EXPECT_EQ(t.spy.Trace(), "S1 N E-2 S2 F-2");
    EXPECT_EQ(t.spy.InProgressAtStatus(), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_TRUE(t.port.sent.empty());
    EXPECT_TRUE(t.port.handlers.empty());
    EXPECT_EQ(t.port.triggerSlots, 16);
}

// Five triggers are needed and three are free, so the fourth request throws. The exception goes on
// to the caller instead of becoming a finish, and the three already taken are released. The empty
// trace shows that triggers are taken before the first status is sent.
TEST(StartProtocol, PortOutOfTriggersPropagatesAndGivesBackWhatItTook) {
    TempDir dir;
    TransmitHarness t(dir.Write("fw.dwl", PatternBytes(10)));
    t.port.triggerSlots = 3;
    EXPECT_THROW(t.Start(), codes::ENoMoreTriggers);
    EXPECT_EQ(t.port.triggerSlots, 3);
    EXPECT_TRUE(t.port.timers.empty());
    EXPECT_EQ(t.spy.Trace(), "");
}

TEST(StartProtocol, StartCharacterArrivingJustBeforeRegistrationIsAnsweredAtOnce) {
    TempDir dir;
    const Bytes file = PatternBytes(10);
    TransmitHarness t(dir.Write("fw.dwl", file));
    // The port announced it before the transmitter was registered, so no event will.
    t.port.beforeRegistration = [&] { t.port.Receive(Text(cCrcStart)); };
    t.Start();
    // The 10 bytes go out as one full 1024-byte block. Start has to look at waiting input itself
    // here, because no later event would bring up this character.
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 0, 1, 1024, true));
}

// A start character handed over by the caller starts the transfer at once. The port may report
// the first block's drain before the transmitter is registered; that report reaches nobody, and
// a silent receiver must still get the block again after the block wait.
TEST(StartProtocol, HandedOverStartDoesNotLoseTheFirstBlocksDrain) {
    TempDir dir;
    const Bytes file = PatternBytes(10);
    TransmitHarness t(dir.Write("fw.dwl", file));
    t.port.Receive(Text(cCrcStart));
    // Must come before Start, which otherwise throws away input that was already waiting in the
    // port.
    apHandOverInput(*t.P);
    t.port.beforeRegistration = [&] { t.port.DueStatusTriggers(); };  // reported to no handler
    t.Start();
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 0, 1, 1024, true));
    // The block wait has to be running although the transmitter never saw the drain; if it were
    // started only by that report, the transfer would hang here.
    t.Elapse(t.P->XYmodemBlockWait);
    EXPECT_EQ(t.TakeSent(), ExpectedBlock(file, 0, 1, 1024, true)) << "block 1 again after one block wait";
}

TEST(StartProtocol, WithoutAReceiverTheMaskIsSearchedDirectly) {
    TempDir dir;
    TransmitHarness t(dir.Write("fw.dwl", PatternBytes(10)));
    // With no receiver set there is nobody to notify, so the outcome is read from the record at
    // the end.
    apSetProtocolWindow(*t.P, nullptr);
    t.Start();
    EXPECT_EQ(t.P->FileName, dir / "fw.dwl");
    t.Receive(cCrcStart);
    // The file fits into one block, so the first ACK answers that block and the second answers the
    // end of transmission.
    t.Receive(cAck);
    t.Receive(cAck);
    EXPECT_EQ(t.P->ProtocolError, codes::ecOK);
    EXPECT_EQ(t.P->TxState, txDone);
}

// --- finish and status ------------------------------------------------------------------------

struct FinishCase {
    std::uint32_t status;
    std::int32_t code;
};

class SignalFinish : public ::testing::TestWithParam<FinishCase> {};

// The recorded error decides first. Only when it is ecOK is the status translated, and a status
// that does not stand for a failed end, such as psBlockCheckError, counts as success.
TEST_P(SignalFinish, DerivesTheCodeFromTheStatusWhenNoneWasRecorded) {
    NotificationSpy spy;
    const auto P = NewRecord();
    apSetProtocolWindow(*P, &spy);
    P->ProtocolStatus = GetParam().status;
    apSignalFinish(*P);
    EXPECT_EQ(spy.Finish(), GetParam().code);

    P->ProtocolError = codes::ecTimeout;
    apSignalFinish(*P);
    EXPECT_EQ(spy.Finish(), codes::ecTimeout) << "a recorded code wins";
}

INSTANTIATE_TEST_SUITE_P(Statuses, SignalFinish,
                         ::testing::Values(FinishCase{codes::psFileRejected, codes::ecFileRejected},
                                           FinishCase{codes::psCantWriteFile, codes::ecCantWriteFile},
                                           FinishCase{codes::psTimeout, codes::ecTimeout},
                                           FinishCase{codes::psProtocolError, codes::ecProtocolError},
                                           FinishCase{codes::psCancelRequested, codes::ecCancelRequested},
                                           FinishCase{codes::psSequenceError, codes::ecSequenceError},
                                           FinishCase{codes::psAbortNoCarrier, codes::ecAbortNoCarrier},
                                           FinishCase{codes::psAbort, codes::ecProtocolAbort},
                                           FinishCase{codes::psEndFile, codes::ecOK},
                                           FinishCase{codes::psOK, codes::ecOK},
                                           FinishCase{codes::psBlockCheckError, codes::ecOK}));

TEST(StatusNesting, FirstCarriesOptionOneAndTheReturnToZeroOptionTwo) {
    NotificationSpy spy;
    const auto P = NewRecord();
    apSetProtocolWindow(*P, &spy);
    // The count is unsigned and would wrap if it went down from zero, so a last status without a
    // first one does nothing.
    apShowLastStatus(*P);
    EXPECT_EQ(spy.Trace(), "") << "nothing to close";
    apShowFirstStatus(*P);
    apShowFirstStatus(*P);
    apShowLastStatus(*P);
    apShowLastStatus(*P);
    apShowLastStatus(*P);
    EXPECT_EQ(spy.Trace(), "S1 S0 S0 S2");
    // A first status is sent before the count goes up and a last one after it went down. The
    // counts seen are therefore 0, 1, 1, 0, and options 1 and 2 go out exactly when the count
    // reads zero; the fifth call finds zero and sends nothing.
    EXPECT_EQ(spy.InProgressAtStatus(), (std::vector<std::uint32_t>{0, 1, 1, 0}));
}

TEST(ProtocolError, NotifiesThenRecords) {
    NotificationSpy spy;
    const auto P = NewRecord();
    apSetProtocolWindow(*P, &spy);
    apProtocolError(*P, codes::ecTooManyErrors);
    // Reporting an error does not end the transfer by itself: no status and no finish follow.
    EXPECT_EQ(spy.Trace(), "E-6008");
    EXPECT_EQ(P->ProtocolError, codes::ecTooManyErrors);
}

// The error count, the error code and the status are cleared either way; the file length goes only
// when no transfer is in progress.
TEST(ResetStatus, KeepsTheFileLengthWhileInProgress) {
    const auto P = NewRecord();
    P->FileLength = 500;
    P->InProgress = 1;
    P->TotalErrors = 3;
    P->ProtocolError = codes::ecTimeout;
    apResetStatus(*P);
    EXPECT_EQ(P->FileLength, 500u);
    EXPECT_EQ(P->TotalErrors, 0u);
    EXPECT_EQ(P->ProtocolError, codes::ecOK);
    EXPECT_EQ(P->ProtocolStatus, static_cast<std::uint32_t>(codes::psOK));
    P->InProgress = 0;
    apResetStatus(*P);
    EXPECT_EQ(P->FileLength, 0u);
}

// --- counters -----------------------------------------------------------------------------------

struct TransferredCase {
    // Bytes acknowledged, bytes still in the port's output buffer, and the count to be shown.
    std::uint32_t acked;
    std::size_t unsent;
    std::uint32_t expected;
};

class BytesTransferred : public ::testing::TestWithParam<TransferredCase> {};

TEST_P(BytesTransferred, DiscountsWhatStillWaitsInTheOutputBuffer) {
    comms::InMemoryPort port;
    const auto P = NewRecord(&port);
    P->BlockLength = 1024;
    P->Overhead = 5;
    P->AckedBytes = GetParam().acked;
    port.outUsed = GetParam().unsent;
    EXPECT_EQ(apGetBytesTransferred(*P), GetParam().expected);
}

// A block takes 1024 + 5 = 1029 bytes on the line. 2058 unsent bytes are two blocks, so 2048 comes
// off 10240 and leaves 8192; 500 are less than one block and take nothing off. With 4000 unsent,
// three blocks would be more than the 1024 acknowledged, and the result stops at 0.
INSTANTIATE_TEST_SUITE_P(Buffers, BytesTransferred,
                         ::testing::Values(TransferredCase{10240, 2058, 8192}, TransferredCase{10240, 500, 10240},
                                           TransferredCase{1024, 4000, 0}, TransferredCase{0, 1029, 0}));

TEST(BytesTransferred, AreZeroWithoutAPort) {
    const auto P = NewRecord();
    P->AckedBytes = 4096;
    // Without a port the amount still unsent is unknown, so the answer is 0 even though 4096 bytes
    // are acknowledged.
    EXPECT_EQ(apGetBytesTransferred(*P), 0u);
}

TEST(BytesRemaining, NeverGoBelowZero) {
    comms::InMemoryPort port;
    const auto P = NewRecord(&port);
    P->FileLength = 3000;
    P->AckedBytes = 1024;
    EXPECT_EQ(apGetBytesRemaining(*P), 1976u);
    // Three full blocks are acknowledged for a 3000-byte file because the last one is padded; an
    // unsigned 3000 - 3072 would wrap to a huge number.
    P->AckedBytes = 3072;
    EXPECT_EQ(apGetBytesRemaining(*P), 0u);
}

struct EstimateCase {
    std::uint32_t charsPerSecond;
    std::int32_t size;
    std::int32_t seconds;
};

class EstimateTransferSecs : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(EstimateTransferSecs, CountsBlockOverheadAndLineTurnaround) {
    const auto P = NewRecord();
    P->BlockLength = 1024;
    // An overhead of 5 bytes per block and a turnaround of 1000 ms.
    apSetEfficiencyParms(*P, 5, 1000);
    P->CharsPerSecond = GetParam().charsPerSecond;
    EXPECT_EQ(apEstimateTransferSecs(*P, GetParam().size), GetParam().seconds);
}

// The turnaround costs a second's worth of characters per block. At 11520 a block of 1024 stands
// against 1029 + 11520 = 12549 characters, 8.16 percent. The expected 284 fits an efficiency cut
// to whole percent: 8% of 11520 is 921, and 262144 / 921 is 284, where the exact share would give
// about 279. The zero cases must not divide by the speed.
INSTANTIATE_TEST_SUITE_P(Lines, EstimateTransferSecs,
                         ::testing::Values(EstimateCase{1920, 10000, 15}, EstimateCase{11520, 262144, 284},
                                           EstimateCase{1920, 0, 0}, EstimateCase{0, 10000, 0}));

// --- block checks ---------------------------------------------------------------------------

TEST(BlockCheck, CrcOfTheNineDigitsIsTheXmodemCheckValue) {
    std::uint16_t crc = 0;
    for (const char digit : std::string("123456789")) {
        crc = apUpdateCrc(static_cast<std::uint8_t>(digit), crc);
    }
    // This form of the CRC takes each byte in at the low end, so two zero bytes must follow the
    // data to push the last digits through. Without them the result is not the check value.
    crc = apUpdateCrc(0, apUpdateCrc(0, crc));
    EXPECT_EQ(crc, 0x31C3);
    // With a zero byte and a zero low half, the high byte alone picks the table entry, so the
    // entry itself comes back; entry 1 is the polynomial 0x1021.
    EXPECT_EQ(apUpdateCrc(0, 0x0100), 0x1021) << "table entry 1";
    EXPECT_EQ(apUpdateCrc(0, 0x0200), 0x2042) << "table entry 2";
}

TEST(BlockCheck, ChecksumIsTheArithmeticSum) {
    // 255 + 258 = 513, which is 0x0201: the carry into the high byte is kept, and nothing is cut
    // to eight bits here.
    EXPECT_EQ(apUpdateChecksum(0xFF, 0x0102), 0x0201);
}

TEST(StatusMsg, HasTextsOnlyForTheStatusRange) {
    EXPECT_EQ(apStatusMsg(codes::psEndFile), "At end of file");
    EXPECT_EQ(apStatusMsg(codes::psProtocolHandshake), "Protocol handshaking in progress");
    // A code in a gap of the range and the last code both give an empty string, which callers can
    // use to skip them.
    EXPECT_EQ(apStatusMsg(6006), "");
    EXPECT_EQ(apStatusMsg(codes::psAbort), "");
}

}  // namespace
}  // namespace transfer
