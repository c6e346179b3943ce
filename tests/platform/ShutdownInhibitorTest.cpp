// The shutdown inhibitor against a stand-in logind on a private bus that the test starts and
// names through DBUS_SYSTEM_BUS_ADDRESS.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <sstream>

#include "peers/ChildProcess.h"
#include "platform/ShutdownInhibitor.h"
#include "support/EventLoop.h"
#include "support/PrivateBus.h"

namespace {

class ShutdownInhibitorTest : public ::testing::Test, private testsupport::WithCoreApp {
protected:
    void SetUp() override { ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start"; }

    void StartStandIn(bool refuse = false) {
        standIn = std::make_unique<peers::ChildProcess>(
            std::vector<std::string>{LOGIND_STAND_IN, log, refuse ? "refuse" : "obey"});
        ASSERT_EQ(standIn->WaitFor("ready"), "ready");
    }
    // What the stand-in saw, one line per call or release.
    std::string Calls() const {
        std::ifstream in(log);
        std::stringstream calls;
        calls << in.rdbuf();
        return calls.str();
    }
    // A release reaches the stand-in as the end of its pipe, a moment after the close.
    bool CallsBecome(const std::string& expected) const {
        return testsupport::ProcessEventsUntil([&] { return Calls() == expected; }, 5000);
    }

    QTemporaryDir dir;
    const std::string log = dir.filePath("calls.log").toStdString();
    testsupport::PrivateBus bus{dir.path().toStdString()};
    std::unique_ptr<peers::ChildProcess> standIn;
    std::unique_ptr<platform::ShutdownInhibitor> inhibitor = platform::MakeLogindInhibitor();
};

TEST_F(ShutdownInhibitorTest, HoldsABlockingLockOnShutdownAndSleepUntilReleased) {
    StartStandIn();
    ASSERT_TRUE(inhibitor->Hold("Program", "Reason one"));
    const std::string taken = "Inhibit shutdown:sleep|Program|Reason one|block\n";
    EXPECT_EQ(Calls(), taken);
    testsupport::ProcessEventsUntil([] { return false; }, 100);
    EXPECT_EQ(Calls(), taken) << "released while held";

    inhibitor->Release();
    EXPECT_TRUE(CallsBecome(taken + "Released Reason one\n")) << Calls();
    inhibitor->Release();  // nothing more to let go
    testsupport::ProcessEventsUntil([] { return false; }, 100);
    EXPECT_EQ(Calls(), taken + "Released Reason one\n");
}

// A new reason: the new lock is in place before the old one goes, so shutdown is never free.
TEST_F(ShutdownInhibitorTest, ANewReasonTakesTheNewLockBeforeLettingTheOldOneGo) {
    StartStandIn();
    ASSERT_TRUE(inhibitor->Hold("Program", "one unit"));
    ASSERT_TRUE(inhibitor->Hold("Program", "two units"));
    const std::string expected =
        "Inhibit shutdown:sleep|Program|one unit|block\n"
        "Inhibit shutdown:sleep|Program|two units|block\n"
        "Released one unit\n";
    EXPECT_TRUE(CallsBecome(expected)) << Calls();
    inhibitor.reset();  // going away lets go too
    EXPECT_TRUE(CallsBecome(expected + "Released two units\n")) << Calls();
}

TEST_F(ShutdownInhibitorTest, ARefusedLockHoldsNothing) {
    StartStandIn(true);
    EXPECT_FALSE(inhibitor->Hold("Program", "Reason"));
    inhibitor->Release();
    EXPECT_EQ(Calls(), "Inhibit shutdown:sleep|Program|Reason|block\n");
}

TEST_F(ShutdownInhibitorTest, NothingIsHeldWithoutLogind) {
    EXPECT_FALSE(inhibitor->Hold("Program", "Reason"));
    inhibitor->Release();
}

TEST_F(ShutdownInhibitorTest, NothingIsHeldWithoutASystemBus) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.filePath("no-bus").toStdString()).c_str(), 1);
    EXPECT_FALSE(inhibitor->Hold("Program", "Reason"));
    inhibitor->Release();
}

}  // namespace
