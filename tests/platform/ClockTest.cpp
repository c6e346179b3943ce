/*
 * Checks that a deadline counts down on a hand-moved clock and stops at zero, and that
 * milliseconds and 55 ms ticks convert both ways, with part ticks dropped.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "support/FakeClock.h"

namespace {

TEST(Deadline, CountsDownOnTheGivenClockWithoutGoingNegative) {
    testsupport::FakeClock clock;
    const platform::Deadline deadline(clock, 8000);
    EXPECT_EQ(deadline.RemainingMs(), 8000u);
    clock.Advance(7999);
    EXPECT_FALSE(deadline.Expired());
    clock.Advance(5000);
    EXPECT_TRUE(deadline.Expired());
    EXPECT_EQ(deadline.RemainingMs(), 0u);
}

TEST(Ticks, AreFiftyFiveMilliseconds) {
    // 91 * 55 is exactly 5005, while 54 falls one short of a tick.
    EXPECT_EQ(platform::MsToTicks(5005), 91u);
    EXPECT_EQ(platform::TicksToMs(1092), 60060u);
    EXPECT_EQ(platform::MsToTicks(54), 0u);
}

}  // namespace
