// The transfer component's own rules, with a display that records what the component gave it;
// GUI-free, so it also runs under ThreadSanitizer. The real progress window with the component:
// ComponentWindowTest.cpp.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "ComponentRig.h"
#include "codes/Exceptions.h"
#include "transfer/StatusDisplay.h"

namespace {

using namespace transfer;

// A display without a window: the updates it was given, and whether a window would be up.
class StatusRecorder : public TApdAbstractStatus {
public:
    StatusRecorder() : TApdAbstractStatus(nullptr) {}

    void UpdateDisplay(bool First, bool Last) override {
        updates.emplace_back(First, Last);
        if (First) shown = true;
        if (Last) shown = false;
    }

    std::vector<std::pair<bool, bool>> updates;  // (First, Last)
    bool shown = false;
};

class TransferComponentTest : public testsupport::WithCoreApp, public ComponentRig, public ::testing::Test {
protected:
    TransferComponentTest() : ComponentRig([this] { return status.shown; }) { protocol.SetStatusDisplay(&status); }

    StatusRecorder status;
};

TEST_F(TransferComponentTest, NoProtocolTypeStartsNothing) {
    TApdProtocol idle;
    idle.SetComPort(&fake);
    idle.StartTransmit();
    EXPECT_TRUE(fake.sent.empty());
    EXPECT_FALSE(idle.InProgress());
}

TEST_F(TransferComponentTest, StartWithoutPortRaises) {
    EXPECT_THROW(protocol.StartTransmit(), codes::EPortNotAssigned);
    EXPECT_TRUE(log.statusOptions.empty());
}

TEST_F(TransferComponentTest, TheDisplayIsBoundToTheComponent) {
    EXPECT_EQ(status.Protocol(), &protocol);
    EXPECT_EQ(protocol.StatusDisplay(), &status);
}

TEST_F(TransferComponentTest, ClosedPortFinishesWithNotOpenAndNoDisplay) {
    fake.Close();
    protocol.SetComPort(&fake);
    protocol.StartTransmit();
    EXPECT_TRUE(log.finishes.empty()) << "the finish comes from the event queue";
    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(log.finishes, std::vector<std::int32_t>{codes::ecNotOpen});
    EXPECT_TRUE(log.statusOptions.empty());
    EXPECT_TRUE(status.updates.empty());
}

TEST_F(TransferComponentTest, MissingFileShowsAndHidesTheDisplay) {
    protocol.SetComPort(&fake);
    protocol.SetFileMask(pty.PortsDir() + "/no-such-file.dwl");
    protocol.StartTransmit();
    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(log.finishes, std::vector<std::int32_t>{codes::ecFileNotFound});
    EXPECT_EQ(codes::ErrorMsg(log.finishes.front()), "File not found");
    EXPECT_EQ(log.statusOptions, (std::vector<std::uint16_t>{apFirstStatus, apLastStatus}));
    EXPECT_EQ(status.updates, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
    EXPECT_EQ(log.displayShown, (std::vector<bool>{true, false})) << "the display is updated before the event";
    EXPECT_EQ(log.inProgress, (std::vector<bool>{false, false}));
    EXPECT_TRUE(fake.sent.empty());
}

TEST_F(TransferComponentTest, SettingsAndEstimates) {
    protocol.SetFileMask(std::string(300, 'x'));
    EXPECT_EQ(protocol.FileMask().size(), 255u);
    EXPECT_EQ(protocol.BlockCheckMethod(), bcmCrc16);
    EXPECT_EQ(protocol.BlockLength(), 1024u);
    protocol.SetBlockCheckMethod(bcmChecksum);  // no effect on Xmodem1K
    EXPECT_EQ(protocol.ProtocolType(), ptXmodem1K);
    EXPECT_EQ(protocol.EstimateTransferSecs(0), 0);
    EXPECT_EQ(protocol.EstimateTransferSecs(10000), 0) << "no speed known before the first start";

    protocol.SetActualBPS(19200);
    EXPECT_EQ(protocol.EstimateTransferSecs(10000), 15);
    protocol.SetActualBPS(115200);
    EXPECT_EQ(protocol.EstimateTransferSecs(262144), 284);
}

TEST_F(TransferComponentTest, SpeedIsTakenFromThePortAtTheFirstStartOnly) {
    fake.SetBaud(19200);
    protocol.SetComPort(&fake);
    protocol.SetFileMask(pty.PortsDir() + "/none");
    protocol.StartTransmit();
    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(protocol.ActualBPS(), 19200);
    fake.SetBaud(115200);
    protocol.StartTransmit();
    EXPECT_EQ(protocol.ActualBPS(), 19200);
    EXPECT_TRUE(testsupport::ProcessEventsUntil([this] { return log.finishes.size() == 2; }));
}

TEST_F(TransferComponentTest, CancelOutsideATransferDoesNothing) {
    protocol.CancelProtocol();
    OpenRealPort();
    protocol.SetFileMask(pty.PortsDir() + "/none");
    protocol.StartTransmit();
    ASSERT_TRUE(WaitForFinish());
    protocol.CancelProtocol();
    testsupport::ProcessEventsUntil([] { return false; }, 100);
    EXPECT_EQ(log.finishes.size(), 1u);
}

TEST_F(TransferComponentTest, CancelHidesTheDisplayAtOnceAndFinishesFromTheQueue) {
    OpenRealPort();
    protocol.SetFileMask(WriteFile("image.dwl", 5000));
    protocol.StartTransmit();
    ASSERT_TRUE(protocol.InProgress());
    ASSERT_TRUE(status.shown);

    protocol.CancelProtocol();
    EXPECT_FALSE(status.shown);
    EXPECT_EQ(status.updates.back(), std::make_pair(false, true));
    EXPECT_FALSE(protocol.InProgress());
    EXPECT_TRUE(log.finishes.empty());
    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(log.finishes, std::vector<std::int32_t>{codes::ecCancelRequested});
    EXPECT_EQ(pty.Read(6), "\x18\x18\x18\x08\x08\x08");
    EXPECT_EQ(log.inProgress.front(), false);
    EXPECT_EQ(log.inProgress.back(), false);
}

TEST_F(TransferComponentTest, ClosingThePortCancelsTheTransfer) {
    OpenRealPort();
    protocol.SetFileMask(WriteFile("image.dwl", 5000));
    protocol.StartTransmit();
    ASSERT_TRUE(protocol.InProgress());
    port.SetOpen(false);
    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(log.finishes, std::vector<std::int32_t>{codes::ecCancelRequested});
    EXPECT_FALSE(status.shown);
}

TEST_F(TransferComponentTest, BlockLengthShowsADropOnlyWhileItsUploadRuns) {
    OpenRealPort();
    protocol.SetFileMask(WriteFile("image.dwl", 5000));
    protocol.StartTransmit();
    pty.Write("C");
    for (int send = 1; send <= 6; ++send) {
        ASSERT_EQ(ReadServing(1029).size(), 1029u) << "send " << send;
        pty.Write("\x15");
    }
    ASSERT_EQ(ReadServing(133).size(), 133u) << "the seventh send is a 128-byte block";
    EXPECT_EQ(protocol.BlockLength(), 128u);
    protocol.CancelProtocol();
    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(protocol.BlockLength(), 1024u) << "idle: the configured length";
}

// The module answers "AT+WDWL" with NAK and its receiver sends its one 'C' right after it. The
// owner's exchange reads the NAK, then is busy for a while before it starts the upload, so
// the 'C' already waits in the port.
class StartCharacterAfterTheNak : public TransferComponentTest, public ::testing::WithParamInterface<bool> {
protected:
    void ReadNakThenBeBusy() {
        pty.Write(
            "\x15"
            "C");
        ASSERT_TRUE(testsupport::PollUntil([this] { return port.InBuffUsed() == 2; }));
        ASSERT_EQ(port.GetChar(), 0x15);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
};

TEST_P(StartCharacterAfterTheNak, StartsTheTransferWhenHandedOverElseIsDiscarded) {
    const bool handedOver = GetParam();
    OpenRealPort();
    protocol.SetHandshakeRetry(1);  // a lost 'C' ends the upload at the first wait
    protocol.SetHandshakeWait(1);
    protocol.SetFileMask(WriteFile("image.dwl", 5000));
    ReadNakThenBeBusy();
    if (handedOver) protocol.HandOverInput();
    protocol.StartTransmit();
    if (handedOver) {
        EXPECT_EQ(protocol.TotalErrors(), 0u) << "no handshake retry";
        EXPECT_EQ(ReadServing(1029).substr(0, 3), "\x02\x01\xFE") << "the first block went at once";
        protocol.CancelProtocol();
    }
    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(log.finishes.front(), handedOver ? codes::ecCancelRequested : codes::ecTimeout);
}

INSTANTIATE_TEST_SUITE_P(HandOver, StartCharacterAfterTheNak, ::testing::Bool());

// The receiver repeated its 'C' while the owner was busy: the transfer starts on the newest one,
// and the older ones do not read as bad replies to the first block.
TEST_F(TransferComponentTest, RepeatedStartCharactersSendTheFirstBlockOnce) {
    OpenRealPort();
    protocol.SetFileMask(WriteFile("image.dwl", 5000));
    pty.Write(
        "\x15"
        "CCC");
    ASSERT_TRUE(testsupport::PollUntil([this] { return port.InBuffUsed() == 4; }));
    ASSERT_EQ(port.GetChar(), 0x15);
    protocol.HandOverInput();
    protocol.StartTransmit();
    EXPECT_EQ(ReadServing(1029).substr(0, 3), "\x02\x01\xFE");
    pty.Write("\x06");
    EXPECT_EQ(ReadServing(1029).substr(0, 3), "\x02\x02\xFD") << "block 2 after the ACK: block 1 went once";
    EXPECT_EQ(protocol.TotalErrors(), 0u);
    protocol.CancelProtocol();
    ASSERT_TRUE(WaitForFinish());
}

// Bytes held for a path go out from the port's thread as the file would have, with the file
// itself nowhere: every block, the padded last one, the end.
TEST_F(TransferComponentTest, HeldBytesAreSentInPlaceOfTheFile) {
    const std::string path = pty.PortsDir() + "/image.dwl";
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(2500);
    for (std::size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<std::uint8_t>(i * 7 + 3);
    protocol.HoldSourceBytes(path, bytes);
    protocol.SetFileMask(path);
    OpenRealPort();
    protocol.StartTransmit();
    pty.Write("C");
    std::string sent;
    for (int block = 1; block <= 3; ++block) {
        const std::string frame = ReadServing(1029);
        ASSERT_EQ(frame.size(), 1029u) << "block " << block;
        sent += frame.substr(3, 1024);
        pty.Write("\x06");
    }
    EXPECT_EQ(ReadServing(1), "\x04");
    pty.Write("\x06");
    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(log.finishes.front(), codes::ecOK);
    EXPECT_EQ(sent.substr(0, 2500), std::string(bytes->begin(), bytes->end()));
    EXPECT_EQ(sent.substr(2500), std::string(3 * 1024 - 2500, '\x1A'));
}

TEST_F(TransferComponentTest, HandOverCoversOneStartOnly) {
    OpenRealPort();
    protocol.SetHandshakeRetry(1);
    protocol.SetHandshakeWait(1);
    protocol.SetFileMask(pty.PortsDir() + "/none");
    protocol.HandOverInput();
    protocol.StartTransmit();
    ASSERT_TRUE(WaitForFinish());
    protocol.SetFileMask(WriteFile("image.dwl", 5000));
    pty.Write("C");
    ASSERT_TRUE(testsupport::PollUntil([this] { return port.InBuffUsed() == 1; }));
    protocol.StartTransmit();
    ASSERT_TRUE(testsupport::ProcessEventsUntil([this] { return log.finishes.size() == 2; }));
    EXPECT_EQ(log.finishes.back(), codes::ecTimeout) << "a 'C' from before this start is stale";
}

// --- the bounded wait of the notifications from the port's thread ------------------------------

TEST_F(TransferComponentTest, EngineWaitsAtMostOneSecondForAHandler) {
    EXPECT_EQ(protocol.NotificationWait(), std::chrono::milliseconds(1000));
}

// Registered after the engine's handler, it runs after the engine's step for the same event:
// it sees when the step that ended the transfer has returned, notifications and all.
std::atomic<const TApdCustomProtocol*> watched{nullptr};
std::atomic<bool> endingStepReturned{false};
int WatchEndingStep(std::uint32_t, std::uint32_t, std::uint32_t) {
    const TApdCustomProtocol* p = watched;
    if (p != nullptr && p->ProtocolError() != codes::ecOK && !p->InProgress()) endingStepReturned = true;
    return 0;
}

// The owning thread does not answer while the engine ends the upload on the port's thread: each
// notification is given up after the wait, its handler never runs later, and the finish still
// comes, with the display hidden.
TEST_F(TransferComponentTest, UnansweredNotificationsAreDroppedAndTheFinishStillHidesTheDisplay) {
    std::vector<std::int32_t> errors;
    std::vector<std::uint16_t> logs;
    protocol.OnProtocolError = [&](TApdCustomProtocol&, std::int32_t code) { errors.push_back(code); };
    protocol.OnProtocolLog = [&](TApdCustomProtocol&, std::uint16_t code) { logs.push_back(code); };
    protocol.SetNotificationWait(std::chrono::milliseconds(30));
    protocol.SetHandshakeRetry(3);
    protocol.SetHandshakeWait(2);
    OpenRealPort();
    protocol.SetFileMask(WriteFile("image.dwl", 5000));
    protocol.StartTransmit();
    ASSERT_TRUE(status.shown);
    watched = &protocol;
    endingStepReturned = false;
    port.RegisterProcTriggerHandler(WatchEndingStep, "ending-step watch");
    // Busy without serving events until the engine has ended the upload.
    ASSERT_TRUE(testsupport::PollUntil([] { return endingStepReturned.load(); }, std::chrono::milliseconds(20000)));
    port.DeregisterProcTriggerHandler(WatchEndingStep);
    watched = nullptr;

    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(log.finishes, std::vector<std::int32_t>{codes::ecTimeout});
    EXPECT_TRUE(errors.empty()) << "the error notification was given up before it began";
    EXPECT_EQ(logs, std::vector<std::uint16_t>{lfTransmitStart}) << "only the log sent on this thread";
    EXPECT_FALSE(status.shown);
    EXPECT_EQ(status.updates.back(), std::make_pair(false, true)) << "the dropped last status, given with the finish";
    EXPECT_FALSE(protocol.InProgress());
}

// Reads `count` bytes the port sent, without serving events; fewer when none come for a while.
std::string ReadMaster(int master, std::size_t count) {
    std::string got;
    while (got.size() < count) {
        pollfd readable{master, POLLIN, 0};
        if (::poll(&readable, 1, 10000) != 1) break;
        char bytes[2048];
        const ssize_t n = ::read(master, bytes, std::min(sizeof bytes, count - got.size()));
        if (n <= 0) break;
        got.append(bytes, static_cast<std::size_t>(n));
    }
    return got;
}

// A front end without a window: the engine waits for no handler. The owning thread serves no
// events while a whole file goes (this thread plays the receiver), with a wait so long that one
// notification waited for would hold the upload past the test's bound; afterwards every status
// comes, in order, the first one first and the last one just before the finish.
TEST_F(TransferComponentTest, WithoutTheWaitTheUploadGoesOnAndEveryNotificationComesLaterInOrder) {
    protocol.SetNotificationWait(std::chrono::minutes(10));
    protocol.SetWaitForHandlers(false);
    protocol.SetStatusInterval(1);
    std::vector<std::uint16_t> logs;
    protocol.OnProtocolLog = [&](TApdCustomProtocol&, std::uint16_t code) { logs.push_back(code); };
    OpenRealPort();
    protocol.SetFileMask(WriteFile("image.dwl", 3000));
    protocol.StartTransmit();
    const int master = pty.Master();
    ASSERT_EQ(::write(master, "C", 1), 1);
    for (int block = 1; block <= 3; ++block) {
        ASSERT_EQ(ReadMaster(master, 1029).size(), 1029U) << "block " << block;
        ASSERT_EQ(::write(master, "\x06", 1), 1);
    }
    ASSERT_EQ(ReadMaster(master, 1), "\x04");
    ASSERT_EQ(::write(master, "\x06", 1), 1);
    ASSERT_TRUE(testsupport::PollUntil([this] { return !protocol.InProgress(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(log.finishes.empty()) << "nothing has been served yet";

    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(log.finishes, std::vector<std::int32_t>{codes::ecOK});
    ASSERT_GE(log.statusOptions.size(), 2U);
    EXPECT_EQ(log.statusOptions.front(), apFirstStatus);
    EXPECT_EQ(log.statusOptions.back(), apLastStatus);
    EXPECT_EQ(std::count(log.statusOptions.begin(), log.statusOptions.end(), apLastStatus), 1);
    EXPECT_EQ(logs.size(), 2U) << "the start's log and the end's";
    EXPECT_FALSE(status.shown);
}

// A cancel from the owning thread while the engine waits inside a notification whose handler is
// that very thread: the engine's wait runs out, the cancel goes on, late replies reach no
// engine, and the component goes cleanly after its port, as in a closing session window.
TEST_F(TransferComponentTest, CancelInsideAHandlerTheEngineWaitsForEndsCleanly) {
    OpenRealPort();
    auto sender = std::make_unique<TApdProtocol>();
    sender->SetProtocolType(ptXmodem1K);
    sender->SetComPort(&port);
    sender->SetNotificationWait(std::chrono::milliseconds(30));
    sender->SetStatusInterval(1);
    sender->SetFileMask(WriteFile("image.dwl", 50000));
    bool started = false;
    int cancels = 0;
    std::vector<std::int32_t> finishes;
    sender->OnProtocolStatus = [&](TApdCustomProtocol& cp, std::uint16_t options) {
        if (started && options == 0 && cancels++ == 0) cp.CancelProtocol();  // sent from the port's thread
    };
    sender->OnProtocolFinish = [&](TApdCustomProtocol&, std::int32_t code) { finishes.push_back(code); };
    sender->StartTransmit();
    started = true;
    pty.Write("C");
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !finishes.empty(); }));
    EXPECT_EQ(finishes, std::vector<std::int32_t>{codes::ecCancelRequested});
    EXPECT_EQ(cancels, 1);
    pty.Write(
        "\x06\x06"
        "C");
    ASSERT_TRUE(testsupport::PollUntil([this] { return port.InBuffUsed() == 3; }));
    ASSERT_TRUE(testsupport::AwaitDispatcherPass(port));
    testsupport::ProcessEventsUntil([] { return false; }, 100);
    EXPECT_EQ(finishes.size(), 1u);
    EXPECT_EQ(cancels, 1);
    port.SetOpen(false);
    sender.reset();
}

}  // namespace
