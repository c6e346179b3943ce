/*
 * Checks that a byte pacer lets an opening burst through and then holds to its bit rate, with the
 * time passed in by the tests.
 */
#include <gtest/gtest.h>

#include <limits>

#include "LinePacer.h"

namespace tqlsim {
namespace {

const TimePoint t0 = TimePoint{} + std::chrono::hours(1);

TEST(LinePacer, UnpacedLetsEverythingPass) {
    LinePacer pacer(0);
    EXPECT_EQ(pacer.Allowance(t0), std::numeric_limits<std::size_t>::max());
    EXPECT_FALSE(pacer.NextSlot());
}

TEST(LinePacer, AfterQuietLetsABurstThenOneByteAtATime) {
    LinePacer pacer(10'000);  // 1000 bytes a second: one per millisecond
    ASSERT_EQ(pacer.Allowance(t0), LinePacer::kBurst);
    pacer.Consume(LinePacer::kBurst, t0);
    EXPECT_EQ(pacer.Allowance(t0), 0U);
    EXPECT_EQ(pacer.NextSlot(), t0 + Ms{1});
    // Asking takes nothing away, so this query does not reduce the 5 bytes found at 5 ms.
    EXPECT_EQ(pacer.Allowance(t0 + Ms{1}), 1U);
    EXPECT_EQ(pacer.Allowance(t0 + Ms{5}), 5U);
}

TEST(LinePacer, HoldsTheRateOverASecond) {
    LinePacer pacer(19'200);  // 1920 bytes a second
    std::size_t passed = 0;
    // A step of 700 microseconds earns 1.344 bytes, so fractions must carry over between calls for
    // the rate to hold.
    for (TimePoint now = t0; now < t0 + std::chrono::seconds(1); now += std::chrono::microseconds(700)) {
        const std::size_t n = pacer.Allowance(now);
        pacer.Consume(n, now);
        passed += n;
    }
    EXPECT_GE(passed, 1920U);
    EXPECT_LE(passed, 1920U + LinePacer::kBurst);
}

}  // namespace
}  // namespace tqlsim
