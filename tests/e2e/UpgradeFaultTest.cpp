// Whole upgrades against a simulated device that misbehaves: a noisy line, a receiver that
// refuses blocks, cancels or stalls, a device that disappears, a slow line, a file that goes
// away. Each case checks the outcome a technician would see.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <thread>

#include "UpgradeRig.h"
#include "transfer/AdExcept.h"

namespace {

namespace fs = std::filesystem;
using e2e::Rig;

// The process's peak resident memory, as the kernel reports it.
std::string PeakMemory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return line;
    }
    return "VmHWM: unknown";
}

class UpgradeFaults : public e2e::UpgradeEndToEnd {
protected:
    void ExpectEveryFileUploaded(int com) {
        ExpectUploaded(com, 1, "dwl.dwl");
        ExpectUploaded(com, 2, "R7.46.0_Q24.dwl");
        ExpectUploaded(com, 3, "ads_WIPSoft_256KB.wpb.dwl");
    }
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
    std::string evidence;  // the simulator's report that the fault happened
};

void PrintTo(const RecoverableCase& c, std::ostream* os) {
    for (const auto& word : c.faults) *os << word << ' ';
}

class RecoverableFault : public UpgradeFaults, public ::testing::WithParamInterface<RecoverableCase> {};

TEST_P(RecoverableFault, UpgradeCompletesWithIdenticalFiles) {
    Rig& rig = StartDevice(5, GetParam().faults);
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(ErrorLine(rig), "");
    EXPECT_EQ(rig.boxes, (std::vector<std::string>{"Are you sure you want to update the firmware?",
                                                   "Congratulations your MODEM firmware and plugin is up to date!"}));
    ExpectEveryFileUploaded(5);
    EXPECT_NE(rig.sim->Output().find(GetParam().evidence), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Line, RecoverableFault,
    ::testing::Values(RecoverableCase{{"--flip-bit-every", "1500"}, "XMODEM NAK"},   // about every second block
                      RecoverableCase{{"--flip-bit-every", "10007"}, "XMODEM NAK"},  // now and then
                      RecoverableCase{{"--nak-every", "3"}, "XMODEM NAK"},           // receiver refuses blocks
                      RecoverableCase{{"--stall-ms", "1500"}, "XMODEM stalling"}));  // shorter than the block wait

TEST_F(UpgradeFaults, CommandRefusedOnceIsSentAgain) {
    Rig& rig = StartDevice(5, {"--error-once", "AT+WOPEN=0"});
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(ErrorLine(rig), "");
    EXPECT_EQ(Count(rig.sim->Output(), "CMD AT+WOPEN=0\n"), 2u);
}

TEST_F(UpgradeFaults, ReceiverCancellingEndsTheUpgradeAndReturnsTheDevice) {
    Rig& rig = StartDevice(5, {"--cancel-after-blocks", "5", "--fault-upload", "2"});
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(ErrorLine(rig), "Cancel requested");
    EXPECT_EQ(rig.boxes, std::vector<std::string>{"Are you sure you want to update the firmware?"})
        << "a failed upload shows no box";
    EXPECT_TRUE(DeviceReturnedToItsMode(rig));
    EXPECT_EQ(rig.sim->Output().find("UPLOAD 3"), std::string::npos);
}

// Replies arrive one byte at a time (1200 bit/s) while the session reads and parses them.
TEST_F(UpgradeFaults, SlowLineRepliesAreReadWhole) {
    Rig& rig = StartDevice(5, {"--baud", "1200"});
    rig.answerYes = false;
    Connect(rig, 5);
    ASSERT_TRUE(RunUntilFinished(rig));
    EXPECT_EQ(ErrorLine(rig), "");
    EXPECT_EQ(rig.boxes, std::vector<std::string>{"Are you sure you want to update the firmware?"});
}

// The device is unplugged while the session waits for its answer: the wait must not run its
// full idle periods.
TEST_F(UpgradeFaults, DeviceVanishingDuringAnExchangeEndsTheWaitAtOnce) {
    idleTimeoutMs = 20000;
    Rig& rig = StartDevice(5, {"--silent"});
    Connect(rig, 5);
    std::jthread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        rig.sim->Stop();
    });
    ASSERT_TRUE(RunUntilFinished(rig, 15000)) << "still waiting for a device that is gone";
    // Each attempt ends on the read error; the first write to the gone link is reported by the
    // application, and the sequence stops there (whether that was a retry or the final SUB).
    ASSERT_FALSE(rig.boxes.empty());
    EXPECT_EQ(rig.boxes.back(), "File/device not open");
}

TEST_F(UpgradeFaults, FirmwareFileVanishingBeforeItsUploadFailsTheUpgrade) {
    Rig& rig = StartDevice(5);
    Connect(rig, 5);
    // The files were checked before the downloader went; the firmware goes once it has arrived.
    // The GUI thread is busy in exchanges meanwhile, so another thread watches the device.
    std::jthread remover([&] {
        if (!rig.sim->WaitFor("UPLOAD 1").empty()) fs::remove(Path("R7.46.0_Q24.dwl"));
    });
    ASSERT_TRUE(RunUntilFinished(rig));
    remover.join();
    EXPECT_EQ(ErrorLine(rig), transfer::ErrorMsg(transfer::ecFileNotFound));
    EXPECT_EQ(rig.boxes, std::vector<std::string>{"Are you sure you want to update the firmware?"});
    EXPECT_EQ(rig.session->UpgradeState(), e2e::kFinished) << "state 15 ran";
    EXPECT_EQ(rig.sim->Output().find("UPLOAD 2"), std::string::npos);
}

// Not part of the suite: scripts/soak.sh runs it. Complete upgrades back to back over a noisy
// line; each ends complete, or failed the way a technician is told (an error line), or otherwise.
TEST_F(UpgradeFaults, DISABLED_Soak) {
    const int runs = std::atoi(std::getenv("TQL_SOAK_RUNS") != nullptr ? std::getenv("TQL_SOAK_RUNS") : "20");
    const char* flipEvery = std::getenv("TQL_SOAK_FLIP_EVERY") != nullptr ? std::getenv("TQL_SOAK_FLIP_EVERY") : "3001";
    int completed = 0;
    int failedAsSpecified = 0;
    int other = 0;
    for (int run = 0; run < runs; ++run) {
        const int com = 10 + run;
        Rig& rig = StartDevice(com, {"--flip-bit-every", flipEvery});
        Connect(rig, com);
        const bool ended =
            RunUntilFinished(rig) && !rig.session.isNull() && rig.session->UpgradeState() == e2e::kFinished;
        if (ended && ErrorLine(rig).empty() && !rig.boxes.empty() &&
            rig.boxes.back() == "Congratulations your MODEM firmware and plugin is up to date!") {
            ++completed;
        } else if (ended && !ErrorLine(rig).empty()) {
            ++failedAsSpecified;
        } else {
            ++other;
        }
        delete rig.session.data();
        rig.sim.reset();
    }
    std::cout << "soak: runs=" << runs << " flip-every=" << flipEvery << " completed=" << completed
              << " failed-as-specified=" << failedAsSpecified << " other=" << other << ' ' << PeakMemory() << '\n';
    EXPECT_EQ(other, 0);
}

}  // namespace
