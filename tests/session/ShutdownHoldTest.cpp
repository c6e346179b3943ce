// The process's one shutdown hold: taken by the first unit at risk, naming every unit at risk,
// let go by the last one out of risk.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ShutdownInhibitor.h"
#include "session/ShutdownHold.h"

namespace {

// Records what the hold asks of the system; refuses when told to.
class FakeInhibitor : public platform::ShutdownInhibitor {
public:
    explicit FakeInhibitor(std::vector<std::string>& calls, const bool& refuse) : calls_(calls), refuse_(refuse) {}
    bool Hold(const std::string& who, const std::string& why) override {
        calls_.push_back("hold " + who + ": " + why);
        return !refuse_;
    }
    void Release() override { calls_.push_back("release"); }

private:
    std::vector<std::string>& calls_;
    const bool& refuse_;
};

class ShutdownHoldTest : public ::testing::Test {
protected:
    std::vector<std::string> calls;
    bool refuse = false;
    session::TShutdownHold hold{std::make_unique<FakeInhibitor>(calls, refuse)};
    const int a = 0, b = 0, c = 0;  // three sessions
};

TEST_F(ShutdownHoldTest, TheFirstUnitAtRiskTakesItAndTheLastOneOutLetsItGo) {
    hold.SetAtRisk(&a, 5, true);
    hold.SetAtRisk(&a, 5, true);  // said again: nothing new
    hold.SetAtRisk(&b, 12, true);
    hold.SetAtRisk(&c, 6, true);
    hold.SetAtRisk(&b, 12, false);
    hold.SetAtRisk(&a, 5, false);
    hold.SetAtRisk(&a, 5, false);  // no longer at risk: nothing to let go
    hold.SetAtRisk(&c, 6, false);
    const std::vector<std::string> expected{
        "hold TQL-772 Firmware Upgrader: Upgrading the firmware of the TQL-772 on COM5",
        "hold TQL-772 Firmware Upgrader: Upgrading the firmware of the TQL-772s on COM5 and COM12",
        "hold TQL-772 Firmware Upgrader: Upgrading the firmware of the TQL-772s on COM5, COM6 and COM12",
        "hold TQL-772 Firmware Upgrader: Upgrading the firmware of the TQL-772s on COM5 and COM6",
        "hold TQL-772 Firmware Upgrader: Upgrading the firmware of the TQL-772 on COM6",
        "release",
    };
    EXPECT_EQ(calls, expected);
}

// Without logind nothing is held, so nothing is let go; a later unit asks again.
TEST_F(ShutdownHoldTest, NothingHeldNothingReleased) {
    refuse = true;
    hold.SetAtRisk(&a, 5, true);
    refuse = false;
    hold.SetAtRisk(&b, 6, true);
    hold.SetAtRisk(&a, 5, false);
    hold.SetAtRisk(&b, 6, false);
    refuse = true;
    hold.SetAtRisk(&a, 5, true);
    hold.SetAtRisk(&a, 5, false);
    const std::vector<std::string> expected{
        "hold TQL-772 Firmware Upgrader: Upgrading the firmware of the TQL-772 on COM5",
        "hold TQL-772 Firmware Upgrader: Upgrading the firmware of the TQL-772s on COM5 and COM6",
        "hold TQL-772 Firmware Upgrader: Upgrading the firmware of the TQL-772 on COM6",
        "release",
        "hold TQL-772 Firmware Upgrader: Upgrading the firmware of the TQL-772 on COM5",
    };
    EXPECT_EQ(calls, expected);
}

}  // namespace
