/*
 * Runs an eight-byte ring past the end of its storage, once by copying in with Push and once by
 * filling the ring's own memory through BackSpace and Commit, and checks that bytes still come out
 * oldest first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "comms/RingBuffer.h"

namespace {

TEST(RingBuffer, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
    comms::RingBuffer<8> ring;
    const std::uint8_t first[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ring.Push(first, 6), 6u);
    // Leaves 5 and 6 at indexes 4 and 5, so the next push fills 6 and 7 and then wraps to 0 to 3.
    ring.Drop(4);
    const std::uint8_t second[] = {7, 8, 9, 10, 11, 12, 13};
    EXPECT_EQ(ring.Push(second, 7), 6u);  // only six fit
    EXPECT_EQ(ring.Used(), 8u);
    EXPECT_EQ(ring.Free(), 0u);
    EXPECT_EQ(ring.FrontPiece().size(), 4u);  // 5, 6, 7, 8 before the wrap
    std::vector<int> out;
    while (!ring.Empty()) out.push_back(ring.PopFront());
    EXPECT_EQ(out, (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(RingBuffer, BackSpaceAndCommitFillInPlace) {
    comms::RingBuffer<8> ring;
    const std::uint8_t head[] = {1, 2, 3};
    ring.Push(head, 3);
    ring.Drop(2);
    auto space = ring.BackSpace();
    ASSERT_EQ(space.size(), 5u);  // up to the end of the storage
    std::memset(space.data(), 9, 5);
    ring.Commit(5);
    space = ring.BackSpace();
    ASSERT_EQ(space.size(), 2u);  // the wrapped part before the oldest byte
    ring.Commit(2);
    EXPECT_TRUE(ring.BackSpace().empty());
    EXPECT_EQ(ring.PopFront(), 3);
}

}  // namespace
