/*
 * Checks the index arithmetic of the driver block's ring, where a producer advances RingWrite
 * towards RingRead modulo 4096, and the fixed tables that turn output numbers and axes into signal
 * indices.
 */
#include "platform/core/DriverBlock.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
std::unique_ptr<DriverBlock> NewBlock()
{
    return std::make_unique<DriverBlock>();
}

TEST(DriverBlockRing, FilledAndFullFollowTheIndexRules)
{
    struct Case
    {
        int32_t read, write;
        int filled;
        bool full;
    };
    // One slot stays unused, so equal indices can only mean empty and 4095 filled is full. Across
    // the wrap, read 4090 and write 3 give 3 - 4090 + 4096 = 9.
    const Case cases[] = {
        {0, 0, 0, false},   {0, 4095, 4095, true}, {4090, 3, 9, false},
        {5, 4, 4095, true}, {4095, 0, 1, false},   {100, 99, 4095, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "read " << c.read << " write " << c.write);
        EXPECT_EQ(RingFilled(c.read, c.write), c.filled);
        EXPECT_EQ(RingFull(c.read, c.write), c.full);
    }
}

TEST(DriverBlockRing, PublishingWrapsAndSimulationNeverPublishes)
{
    auto b = NewBlock();
    b->RingWrite = 4095;
    PublishRingSlot(*b);
    EXPECT_EQ(b->RingWrite, 0);

    // A simulation run must leave RingWrite alone, or the ring would no longer read as empty.
    b->SimulationRun = 1;
    PublishRingSlot(*b);
    EXPECT_EQ(b->RingWrite, 0);
    EXPECT_TRUE(RingEmpty(*b));
}

TEST(DriverBlockRing, FlushLeavesTheRingEmptyWhateverTheSlotsHold)
{
    auto b = NewBlock();
    b->RingRead = 4000;
    b->RingWrite = 20;
    b->Ring[4000].AxisSteps[0] = 1234;
    FlushRing(*b);
    // Flushing pulls RingWrite back to RingRead, dropping 116 slots without clearing their
    // contents.
    EXPECT_EQ(b->RingWrite, 4000);
    EXPECT_EQ(RingFilled(*b), 0);
    EXPECT_EQ(b->Ring[4000].AxisSteps[0], 1234);
}

TEST(DriverBlockSignals, UserOutputNumbersMapToSignalIndices)
{
    const std::pair<int, int> cases[] = {{0, 0}, {1, 7}, {6, 12}, {7, 16}, {20, 29}, {21, -1}, {-1, -1}};
    for (auto [n, signal] : cases)
        EXPECT_EQ(UserOutputSignal(n), signal) << n;
    EXPECT_EQ(HomeInputOf(AxisX), 2);
    EXPECT_EQ(HomeInputOf(AxisC), 17);
}
} // namespace
