#include "RunMachine.h"

#include <gtest/gtest.h>

using testing_support::RunMachine;

namespace
{
void PutSlots(DriverBlock& b, int count, int32_t x0 = 1)
{
    for (int i = 0; i < count; ++i)
    {
        MotionRingSlot& s = b.Ring[b.RingWrite];
        s = {};
        s.AxisSteps[0] = x0 + i;
        s.AxisSteps[1] = -(x0 + i);
        s.LineId = 100 + i;
        StoreRingIndex(b.RingWrite, b.RingWrite + 1);
    }
}
} // namespace

TEST(SimulatedDriver, ConsumesAtMost500SlotsPerTickAcrossTheWrap)
{
    RunMachine m;
    DriverBlock& b = m.B();
    b.IoConfigured = 1;
    b.RingRead = b.RingWrite = 4000;
    PutSlots(b, 600);
    EXPECT_EQ(b.RingWrite, 504);
    m.E().SimulateDriver();
    EXPECT_EQ(b.RingRead, (4000 + 500) & RingIndexMask);
    EXPECT_EQ(b.Axes[0].Position, 500);
    EXPECT_EQ(b.ExecutingLine, 100);
    m.E().SimulateDriver();
    EXPECT_EQ(b.RingRead, b.RingWrite);
    EXPECT_EQ(b.Axes[0].Position, 600);
    EXPECT_EQ(b.Axes[1].Position, -600);
    EXPECT_EQ(b.ExecutingLine, 600);
    EXPECT_EQ(b.KernelHz, 25000);
    EXPECT_EQ(b.DriverCounter, 502);
}

TEST(SimulatedDriver, DeltaModeAddsTheSlots)
{
    RunMachine m;
    DriverBlock& b = m.B();
    b.IoConfigured = 1;
    m.E().Fill.OutputMode = 1;
    b.Axes[0].Position = 10;
    for (int i = 0; i < 3; ++i)
    {
        b.Ring[i] = {};
        b.Ring[i].AxisSteps[0] = 2;
    }
    b.RingWrite = 3;
    m.E().SimulateDriver();
    EXPECT_EQ(b.Axes[0].Position, 16);
}

TEST(SimulatedDriver, NothingRunsBeforeTheIoConfigurationOrInAnEmergency)
{
    RunMachine m;
    DriverBlock& b = m.B();
    PutSlots(b, 5);
    m.E().SimulateDriver();
    EXPECT_EQ(b.RingRead, 0);
    EXPECT_EQ(b.DriverCounter, 0);
    b.IoConfigured = 1;
    b.Emergency = 1;
    b.Axes[2].GeneratorActive = b.Axes[2].Homing = b.Axes[2].ProbeStop = 1;
    m.E().SimulateDriver();
    EXPECT_EQ(b.RingRead, 0);
    EXPECT_EQ(b.Axes[2].GeneratorActive, 0);
    EXPECT_EQ(b.Axes[2].Homing, 0);
    EXPECT_EQ(b.Axes[2].StopRequest, 1);
}

TEST(SimulatedDriver, DwellOf12000PeriodsLastsThreeTicks)
{
    RunMachine m;
    DriverBlock& b = m.B();
    b.IoConfigured = 1;
    b.DwellCount = 12000;
    b.DwellActive = 1;
    PutSlots(b, 2);
    std::vector<int32_t> seen;
    for (int i = 0; i < 2; ++i)
    {
        m.E().SimulateDriver();
        seen.push_back(b.DwellCount);
        EXPECT_EQ(b.RingRead, 0);
        EXPECT_EQ(b.DwellActive, 1);
    }
    // The third tick ends the dwell and goes on with the ring.
    m.E().SimulateDriver();
    seen.push_back(b.DwellCount);
    EXPECT_EQ(seen, (std::vector<int32_t>{7000, 2000, 0}));
    EXPECT_EQ(b.DwellActive, 0);
    EXPECT_EQ(b.RingRead, 2);
}

TEST(SimulatedDriver, GeneratorsAccelerateCruiseAndStop)
{
    RunMachine m;
    DriverBlock& b = m.B();
    MotionEngine& e = m.E();
    b.IoConfigured = 1;
    DriverAxis& x = b.Axes[0];
    // 2500 steps per second, reached in 100 kernel periods.
    x.TargetVelocity = 2500 * 2048;
    x.Acceleration = 2500 * 2048 / 100;
    x.GeneratorActive = 1;
    e.SimulateDriver();
    int32_t afterOne = x.Position;
    EXPECT_GT(afterOne, 0);
    EXPECT_EQ(x.Velocity, 2500 * 2048 - x.Acceleration); // cruising just under the target
    e.SimulateDriver();
    EXPECT_NEAR(x.Position - afterOne, 49.5, 1); // 500 periods at 2475 steps/s
    x.StopRequest = 1;
    e.SimulateDriver();
    EXPECT_EQ(x.GeneratorActive, 0);
    EXPECT_EQ(x.Velocity, 0);
    EXPECT_EQ(x.StopRequest, 0);
    EXPECT_EQ(b.ResyncRequest, 1);

    // Below one step per second nothing moves: v >> 11 is 0.
    DriverAxis& y = b.Axes[1];
    y.TargetVelocity = 2047;
    y.Acceleration = 2047;
    y.Velocity = 2047;
    y.GeneratorActive = 1;
    for (int i = 0; i < 50; ++i)
        e.SimulateDriver();
    EXPECT_EQ(y.Position, 0);
}

TEST(SimulatedDriver, SoftLimitClampStopsAndRaisesEmergencyPastFiveSteps)
{
    struct Case
    {
        int32_t Over;
        uint8_t Emergency;
    } cases[] = {{3, 0}, {5, 0}, {6, 1}};
    for (const Case& c : cases)
    {
        RunMachine m;
        DriverBlock& b = m.B();
        b.SoftLimitsOn = 1;
        b.Referenced[2] = 1;
        b.SoftMax[2] = 1000;
        b.SoftMin[2] = -1000;
        b.Axes[2].Velocity = 5000;
        EXPECT_EQ(m.E().ClampToSoftLimits(1000 + c.Over, 2), 1000);
        EXPECT_EQ(b.SoftLimitHit, 1);
        EXPECT_EQ(b.Axes[2].StopRequest, 1);
        EXPECT_EQ(b.Axes[2].Velocity, 0);
        EXPECT_EQ(b.Emergency, c.Emergency) << c.Over;
        EXPECT_EQ(b.EmergencyReason, c.Emergency ? 7 : 0);
        EXPECT_EQ(m.E().ClampToSoftLimits(-1000 - c.Over, 2), -1000);
    }
    // Unreferenced, homing or out-of-range axes pass unchanged.
    RunMachine m;
    m.B().SoftLimitsOn = 1;
    EXPECT_EQ(m.E().ClampToSoftLimits(5000, 2), 5000);
    EXPECT_EQ(m.E().ClampToSoftLimits(5000, 6), 5000);
    EXPECT_EQ(m.B().SoftLimitHit, 0);
}

// The simulated driver holds the axes as the virtual device does: a jog stops on the
// soft limit to the step; the ring slot that runs into the limit is the last one taken,
// and one that asks for more than 5 steps past raises the emergency.
TEST(SimulatedDriver, SoftLimitsHoldJogsAndSlotsOnTheLimit)
{
    RunMachine m;
    DriverBlock& b = m.B();
    MotionEngine& e = m.E();
    b.IoConfigured = 1;
    b.SoftLimitsOn = 1;
    b.Referenced[0] = b.Referenced[1] = 1;
    for (int a = 0; a < 2; ++a)
    {
        b.SoftMin[a] = -100;
        b.SoftMax[a] = 1000;
    }
    DriverAxis& x = b.Axes[0];
    x.TargetVelocity = 25000 * 2048; // a step every kernel period
    x.Acceleration = 25000 * 2048 / 10;
    x.Direction = 1;
    x.GeneratorActive = 1;
    for (int i = 0; i < 5 && x.GeneratorActive; ++i)
        e.SimulateDriver();
    EXPECT_EQ(x.GeneratorActive, 0);
    EXPECT_EQ(x.Position, -100);
    EXPECT_EQ(b.SoftLimitHit, 1);
    EXPECT_EQ(b.Emergency, 0);

    // No slot is taken while the hit stands: the engine's tick clears it.
    auto slots = [&](std::initializer_list<int32_t> ys)
    {
        for (int32_t y : ys)
        {
            MotionRingSlot& s = b.Ring[b.RingWrite];
            s = {};
            s.AxisSteps[0] = -100;
            s.AxisSteps[1] = y;
            StoreRingIndex(b.RingWrite, b.RingWrite + 1);
        }
    };
    b.Axes[1].Position = 996;
    slots({998});
    e.SimulateDriver();
    EXPECT_EQ(b.RingRead, 0);
    EXPECT_EQ(b.Axes[1].Position, 996);

    // Y from 996 by 2 steps a slot: 998, 1000, then the slot asking 1002 stops on the
    // limit and is the last one taken.
    b.SoftLimitHit = 0;
    slots({1000, 1002, 1004, 1006});
    e.SimulateDriver();
    EXPECT_EQ(b.Axes[1].Position, 1000);
    EXPECT_EQ(b.SoftLimitHit, 1);
    EXPECT_EQ(b.Emergency, 0);
    EXPECT_EQ(b.RingRead, 3);

    // Once cleared, a slot asking more than 5 steps past raises the emergency.
    b.SoftLimitHit = 0;
    StoreRingIndex(b.RingRead, 4);
    e.SimulateDriver();
    EXPECT_EQ(b.Axes[1].Position, 1000);
    EXPECT_EQ(b.Emergency, 1);
    EXPECT_EQ(b.EmergencyReason, 7);
    EXPECT_EQ(b.RingRead, 5);
}
