// Whole upgrades against a simulated device that misbehaves: a noisy line, a receiver that
// refuses blocks, cancels or stalls, a device that disappears, a slow line, a file that goes
// away. Each case checks the outcome a technician would see.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <sstream>
#include <thread>

#include "UpgradeRig.h"
#include "codes/Exceptions.h"

namespace {

namespace fs = std::filesystem;
using e2e::Rig;

// The process's resident memory now and at its peak, as the kernel reports them.
std::string Memory() {
    std::ifstream status("/proc/self/status");
    std::string figures;
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string name, size, unit;
        fields >> name >> size >> unit;
        if (name == "VmRSS:" || name == "VmHWM:") figures += (figures.empty() ? "" : " ") + name + size + unit;
    }
    return figures;
}

class UpgradeFaults : public e2e::UpgradeEndToEnd {
protected:
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
        return count;
    }
    // State 15 sends SUB; the simulator then reports that it is back in its own mode.
    static bool DeviceReturnedToItsMode(Rig& rig) {
        return testsupport::ProcessEventsUntil(
            [&] { return rig.sim->Output().find("MODE TQL-772") != std::string::npos; });
    }
};

// Faults the transfer recovers from: the upgrade completes and every file arrives unchanged.
struct RecoverableCase {
    std::vector<std::string> faults;
    std::string evidence;          // the simulator's report that the fault happened
    std::uint32_t msPerTick = 55;  // the transfer's waits, scaled with the simulator's times
    std::size_t fileBlock = 1024;  // smaller: fewer blocks, for a receiver slow on each
};

void PrintTo(const RecoverableCase& c, std::ostream* os) {
    for (const auto& word : c.faults) *os << word << ' ';
}

class RecoverableFault : public UpgradeFaults, public ::testing::WithParamInterface<RecoverableCase> {};

TEST_P(RecoverableFault, UpgradeCompletesWithIdenticalFiles) {
    msPerTick = GetParam().msPerTick;
    WriteFiles(GetParam().fileBlock);
    Rig& rig = StartDevice(5, GetParam().faults);
    Connect(rig, 5);
    // A line that spoils every second block is slow: after each refused block the transmitter
    // waits for the line to be quiet before it goes on. Within the test's own time limit.
    ASSERT_TRUE(RunUntilFinished(rig, 100000));
    EXPECT_EQ(ErrorLine(rig), "");
    EXPECT_EQ(rig.boxes, (std::vector<std::string>{"Are you sure you want to update the firmware?",
                                                   "Congratulations your MODEM firmware and plugin is up to date!"}));
    EXPECT_TRUE(EveryFileDelivered(5));
    EXPECT_NE(rig.sim->Output().find(GetParam().evidence), std::string::npos);
}

// With 5 ms ticks the block wait is 455 ms: a 909 ms stall stands for 10 s against the 5 s wait,
// and the block is sent again into the deaf receiver. With 8 ms ticks (728 ms) a 400 ms delay
// stands for an ACK that comes after 3 s.
INSTANTIATE_TEST_SUITE_P(
    Line, RecoverableFault,
    ::testing::Values(RecoverableCase{{"--flip-bit-every", "1500"}, "XMODEM NAK", 55, 512},  // every second block
                      RecoverableCase{{"--flip-bit-every", "10007"}, "XMODEM NAK"},          // now and then
                      RecoverableCase{{"--drop-byte-every", "20011"}, "XMODEM NAK"},
                      RecoverableCase{{"--duplicate-byte-every", "20011"}, "XMODEM NAK"},
                      RecoverableCase{{"--nak-every", "3"}, "XMODEM NAK"},            // receiver refuses blocks
                      RecoverableCase{{"--noise-lines"}, "CMD AT+WIPCFG=1"},          // junk around every answer
                      RecoverableCase{{"--stall-ms", "1500"}, "XMODEM stalling"},     // shorter than the block wait
                      RecoverableCase{{"--stall-ms", "909"}, "bytes while deaf", 5},  // longer: the block is resent
                      RecoverableCase{{"--ack-delay-ms", "400"}, "UPLOAD 3", 8, 64}));

TEST_F(UpgradeFaults, CommandRefusedOnceIsSentAgain) {
    Rig& rig = StartDevice(5, {"--error-once", "AT+WOPEN=0"});
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(ErrorLine(rig), "");
    EXPECT_EQ(Count(rig.sim->Output(), "CMD AT+WOPEN=0\n"), 2u);
}

// Faults that end an upload: the transfer's text in the error line and no box, the device
// returned to its own mode, and nothing uploaded after the failed file.
struct FailingUploadCase {
    std::vector<std::string> faults;
    int code;
    std::size_t naks;  // blocks the receiver refused
};

void PrintTo(const FailingUploadCase& c, std::ostream* os) {
    for (const auto& word : c.faults) *os << word << ' ';
}

class FailingUpload : public UpgradeFaults, public ::testing::WithParamInterface<FailingUploadCase> {};

TEST_P(FailingUpload, EndsWithTheTransferErrorAndReturnsTheDevice) {
    std::vector<std::string> faults = GetParam().faults;
    faults.insert(faults.end(), {"--fault-upload", "2"});
    Rig& rig = StartDevice(5, faults);
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(ErrorLine(rig), codes::ErrorMsg(GetParam().code));
    EXPECT_EQ(rig.boxes, std::vector<std::string>{"Are you sure you want to update the firmware?"})
        << "a failed upload shows no box";
    EXPECT_TRUE(DeviceReturnedToItsMode(rig));
    EXPECT_EQ(Count(rig.sim->Output(), "XMODEM NAK"), GetParam().naks);
    EXPECT_EQ(rig.sim->Output().find("UPLOAD 3"), std::string::npos);
}

// A receiver that refuses every block: six tries at 1024 bytes, six more at 128, then the
// transmitter gives up and cancels.
INSTANTIATE_TEST_SUITE_P(
    Receiver, FailingUpload,
    ::testing::Values(FailingUploadCase{{"--cancel-after-blocks", "5"}, codes::ecCancelRequested, 0},
                      FailingUploadCase{{"--nak-always"}, codes::ecTooManyErrors, 12}));

// Answers on a slow line arrive one byte at a time (1200 bit/s) while the session reads and
// parses them, with or without junk lines around them.
class SlowLine : public UpgradeFaults, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(SlowLine, RepliesAreReadWhole) {
    Rig& rig = StartDevice(5, GetParam());
    rig.answerYes = false;
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(ErrorLine(rig), "");
    EXPECT_EQ(rig.boxes, std::vector<std::string>{"Are you sure you want to update the firmware?"});
}

INSTANTIATE_TEST_SUITE_P(Answers, SlowLine,
                         ::testing::Values(std::vector<std::string>{"--baud", "1200"},
                                           std::vector<std::string>{"--baud", "1200", "--noise-lines"}));

// The device is unplugged while the session waits for its answer: the wait must not run its
// full idle periods.
TEST_F(UpgradeFaults, DeviceVanishingDuringAnExchangeEndsTheWaitAtOnce) {
    idleTimeoutMs = 20000;
    Rig& rig = StartDevice(5, {"--silent"});
    Connect(rig, 5);
    // The step that shows this status sends the COM-direct command; then the exchange waits.
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return StatusLine(rig) == "Setting TQL-772 to COM-direct"; }));
    rig.sim->Stop();
    ASSERT_TRUE(RunUntilFinished(rig, 15000)) << "still waiting for a device that is gone";
    // One message that names the cause, not the state's own failure; the sequence stops there.
    testsupport::ProcessEventsUntil([] { return false; }, 300);
    EXPECT_EQ(rig.boxes, std::vector<std::string>{session::kLinkLostMessage});
    EXPECT_EQ(ErrorLine(rig), session::kLinkLostMessage);
    EXPECT_EQ(rig.session->UpgradeState(), session::states::kComDirect);
}

// The firmware file was read and checked before the question, and is gone, cannot be read or
// holds other bytes by the time its upload starts: the upload sends what was checked, and the
// record gives the digest of that.
struct SpoiledFileCase {
    const char* name;
    void (*spoil)(const fs::path&);
};

void PrintTo(const SpoiledFileCase& c, std::ostream* os) {
    *os << c.name;
}

class SpoiledFirmwareFile : public UpgradeFaults, public ::testing::WithParamInterface<SpoiledFileCase> {};

TEST_P(SpoiledFirmwareFile, SendsTheBytesCheckedBeforeTheQuestion) {
    Rig& rig = StartDevice(5);
    Connect(rig, 5);
    // The GUI thread is busy in exchanges meanwhile, so another thread watches the device.
    std::jthread spoiler([&] {
        if (!rig.sim->WaitFor("UPLOAD 1").empty()) GetParam().spoil(Path("R7.46.0_Q24.dwl"));
    });
    ASSERT_TRUE(RunUntilFinished(rig));
    spoiler.join();
    EXPECT_EQ(ErrorLine(rig), "");
    EXPECT_EQ(rig.session->UpgradeState(), session::states::kEnded);
    EXPECT_TRUE(EveryFileDelivered(5));
    EXPECT_TRUE(HintLineSays(rig, "Upgraded: R73", "verdict-spoiled-file")) << HintLine(rig);
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(Path("logs"))) records.push_back(entry.path());
    ASSERT_EQ(records.size(), 1U);
    const std::string& image = files.at("R7.46.0_Q24.dwl");
    const QByteArray sha = QCryptographicHash::hash(QByteArray::fromStdString(image), QCryptographicHash::Sha256);
    EXPECT_NE(peers::ReadFile<std::string>(records[0])
                  .find(" Upload R7.46.0_Q24.dwl: " + std::to_string(image.size()) + " bytes, SHA-256 " +
                        sha.toHex().toStdString() + "\n"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BetweenCheckAndUpload, SpoiledFirmwareFile,
                         ::testing::Values(SpoiledFileCase{"removed", [](const fs::path& file) { fs::remove(file); }},
                                           SpoiledFileCase{
                                               "unreadable",
                                               [](const fs::path& file) { fs::permissions(file, fs::perms::none); }},
                                           SpoiledFileCase{"looping_link",
                                                           [](const fs::path& file) {
                                                               fs::remove(file);
                                                               fs::create_symlink(file.filename(), file);
                                                           }},
                                           SpoiledFileCase{"rewritten",
                                                           [](const fs::path& file) {
                                                               std::ofstream(file, std::ios::binary | std::ios::trunc)
                                                                   << e2e::RandomBytes(70 * 1024, 9);
                                                           }}),
                         [](const auto& param) { return std::string(param.param.name); });

// Not part of the suite: scripts/soak.sh runs it. Complete upgrades back to back over a noisy
// line; each ends complete (every file delivered unchanged), or failed the way a technician is
// told (an error line), or otherwise.
TEST_F(UpgradeFaults, DISABLED_Soak) {
    const int runs = std::atoi(std::getenv("TQL_SOAK_RUNS") != nullptr ? std::getenv("TQL_SOAK_RUNS") : "20");
    const char* flipEvery = std::getenv("TQL_SOAK_FLIP_EVERY") != nullptr ? std::getenv("TQL_SOAK_FLIP_EVERY") : "3001";
    int completed = 0;
    int failedCleanly = 0;
    int other = 0;
    for (int run = 0; run < runs; ++run) {
        const int com = 10 + run;
        Rig& rig = StartDevice(com, {"--flip-bit-every", flipEvery});
        Connect(rig, com);
        const bool ended =
            RunUntilFinished(rig) && !rig.session.isNull() && rig.session->UpgradeState() == session::states::kEnded;
        if (ended && ErrorLine(rig).empty() && !rig.boxes.empty() &&
            rig.boxes.back() == "Congratulations your MODEM firmware and plugin is up to date!" &&
            EveryFileDelivered(com)) {
            ++completed;
        } else if (ended && !ErrorLine(rig).empty()) {
            ++failedCleanly;
        } else {
            ++other;
        }
        delete rig.session.data();
        rig.sim.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if ((run + 1) % 10 == 0) std::cout << "soak: after " << run + 1 << " runs " << Memory() << std::endl;
    }
    std::cout << "soak: runs=" << runs << " flip-every=" << flipEvery << " completed=" << completed
              << " failed-cleanly=" << failedCleanly << " other=" << other << ' ' << Memory() << '\n';
    EXPECT_EQ(other, 0);
}

}  // namespace
