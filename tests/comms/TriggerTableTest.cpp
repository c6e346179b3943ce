/*
 * Checks the trigger table without a clock or a port: the tests pass in the time and the line
 * levels themselves. A trigger is added to get a handle, armed with a Set call, and handed back by
 * a Take call once it is due, which also disarms it. The later tests cover the limits on slots and
 * the handling of wrong handles.
 */
#include <gtest/gtest.h>

#include "codes/Exceptions.h"
#include "comms/TriggerTable.h"

namespace {

using comms::LineLevels;
using comms::TriggerTable;

constexpr std::uint32_t kMsPerTick = 55;

TEST(TriggerTable, TimerCountsWholeTicksAndRunsOutOnce) {
    TriggerTable table(kMsPerTick);
    const auto timer = table.AddTimer();
    table.SetTimer(timer, 3, true, 1000);
    EXPECT_EQ(table.TicksRemaining(timer, 1000), 3u);
    // 164 of 165 ms are left, 2.98 ticks, which rounds up to 3.
    EXPECT_EQ(table.TicksRemaining(timer, 1001), 3u);  // part of a tick left counts as a tick
    EXPECT_EQ(table.TicksRemaining(timer, 1000 + 2 * kMsPerTick), 1u);
    EXPECT_EQ(table.NextTimerDeadline(), 1000 + 3 * kMsPerTick);
    // The deadline is 1165: nothing is due at 1164, and the timer is due at 1165 itself.
    EXPECT_FALSE(table.TakeExpiredTimer(1000 + 3 * kMsPerTick - 1));
    EXPECT_EQ(table.TakeExpiredTimer(1000 + 3 * kMsPerTick), timer);
    EXPECT_FALSE(table.TakeExpiredTimer(5000));
    EXPECT_EQ(table.TicksRemaining(timer, 5000), 0u);
    EXPECT_FALSE(table.NextTimerDeadline());
}

TEST(TriggerTable, ZeroTicksReusesTheLengthAndArmingRestarts) {
    TriggerTable table(kMsPerTick);
    const auto timer = table.AddTimer();
    table.SetTimer(timer, 4, true, 0);
    table.SetTimer(timer, 0, true, 100);  // restarted with the previous length
    // 100 + 4 * 55 = 320; the first arming's deadline of 220 is gone.
    EXPECT_EQ(table.NextTimerDeadline(), 100 + 4 * kMsPerTick);
    table.SetTimer(timer, 0, false, 100);
    EXPECT_EQ(table.TicksRemaining(timer, 100), 0u);
    EXPECT_FALSE(table.TakeExpiredTimer(100000));
}

TEST(TriggerTable, EarliestTimerComesFirst) {
    TriggerTable table(1);
    const auto late = table.AddTimer();
    const auto early = table.AddTimer();
    table.SetTimer(late, 20, true, 0);
    table.SetTimer(early, 10, true, 0);
    // Both are overdue at 30, yet each call gives one handle, ordered by deadline (10 before 20)
    // and not by order of adding.
    EXPECT_EQ(table.TakeExpiredTimer(30), early);
    EXPECT_EQ(table.TakeExpiredTimer(30), late);
}

// `levels` holds bytes queued, bytes free and modem status, in that order. For stModem, `level` is
// a mask of status bits and `modemReference` is the status they are compared with.
struct StatusCase {
    comms::TStatusTriggerType type;
    std::uint32_t level;
    LineLevels levels;
    std::uint8_t modemReference;
    bool due;
};

class StatusCondition : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusCondition, FiresExactlyWhenItsConditionHolds) {
    const StatusCase& c = GetParam();
    TriggerTable table(1);
    const auto trigger = table.AddStatus(c.type);
    table.SetStatus(trigger, c.level, true, c.modemReference);
    EXPECT_EQ(table.TakeDueStatus(c.levels).has_value(), c.due);
    EXPECT_FALSE(table.TakeDueStatus(c.levels));  // disarmed by firing, or never due
}

// stOutFree is due at its level or above, stOutUsed at its level or below. A modem trigger is due
// when a masked bit differs from the reference: 0x90 against 0x80 differs in 0x10 only, so mask
// 0x80 stays quiet and mask 0x10 fires.
INSTANTIATE_TEST_SUITE_P(Conditions, StatusCondition,
                         ::testing::Values(StatusCase{comms::stOutFree, 1029, {7163, 1029, 0}, 0, true},
                                           StatusCase{comms::stOutFree, 1029, {7164, 1028, 0}, 0, false},
                                           StatusCase{comms::stOutUsed, 0, {0, 8192, 0}, 0, true},
                                           StatusCase{comms::stOutUsed, 0, {1, 8191, 0}, 0, false},
                                           StatusCase{comms::stOutUsed, 100, {100, 8092, 0}, 0, true},
                                           StatusCase{comms::stModem, 0x80, {0, 0, 0x00}, 0x80, true},   // carrier lost
                                           StatusCase{comms::stModem, 0x80, {0, 0, 0x90}, 0x80, false},  // CTS only
                                           StatusCase{comms::stModem, 0x10, {0, 0, 0x90}, 0x80, true}));

TEST(TriggerTable, HandlesAreUniqueAndSlotsAreLimited) {
    TriggerTable table(1);
    std::vector<std::uint16_t> handles;
    for (std::size_t i = 0; i < comms::kMaxTimerTriggers; ++i) handles.push_back(table.AddTimer());
    for (std::size_t i = 0; i < comms::kMaxStatusTriggers; ++i) handles.push_back(table.AddStatus(comms::stOutUsed));
    EXPECT_THROW(table.AddTimer(), codes::ENoMoreTriggers);
    EXPECT_THROW(table.AddStatus(comms::stOutFree), codes::ENoMoreTriggers);
    // Sorting puts equal handles side by side, and makes the front check prove that no handle is
    // 0. Timers and status triggers share one range of handles.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
    EXPECT_NE(handles.front(), 0);

    table.Remove(handles.front());
    table.Remove(handles.front());  // a second removal is harmless
    // Succeeds only if the removed handle was a timer's, so the test relies on the timers, added
    // first, having the smallest handle.
    EXPECT_NO_THROW(table.AddTimer());
}

TEST(TriggerTable, UnknownHandlesAreErrorsExceptOnRemoval) {
    TriggerTable table(1);
    const auto timer = table.AddTimer();
    const auto status = table.AddStatus(comms::stOutFree);
    // A handle of the other kind counts as unknown, just like 999.
    EXPECT_THROW(table.TicksRemaining(status, 0), codes::ETrigger);
    EXPECT_THROW(table.SetTimer(status, 1, true, 0), codes::ETrigger);
    EXPECT_THROW(table.SetStatus(timer, 1, true, 0), codes::ETrigger);
    EXPECT_THROW(table.TicksRemaining(999, 0), codes::ETrigger);
    EXPECT_NO_THROW(table.Remove(999));
}

}  // namespace
