#include "RunMachine.h"

#include "platform/core/VirtualMotionDevice.h"

#include <gtest/gtest.h>

using testing_support::RunMachine;

namespace
{
// A machine out of emergency with its I/O configured, ready to move.
struct TickMachine : RunMachine
{
    TickMachine()
    {
        B().IoConfigured = 1;
        B().Emergency = 0;
        B().DialogOpen = 0;
        B().ResyncRequest = 0;
        for (double& q : E().QuarterStep)
            q = 0.00025;
    }
    // A straight path along X (and -Y at half speed) of n planner steps on line 7.
    void Path(int n, double step = 0.001)
    {
        std::vector<TrajectoryPlanner::ScriptPoint> points;
        for (int i = 1; i <= n; ++i)
            points.push_back({{step * i, -step * i / 2, 0, 0, 0, 0}, 7});
        Script(points);
    }
};
} // namespace

TEST(EngineTick, FillsTheRingAndTheSimulatedDriverEndsOnTheLastTargets)
{
    TickMachine m;
    m.Path(1000);
    m.E().Update();
    EXPECT_EQ(m.E().SlotsThisTick, 1000);
    EXPECT_EQ(m.B().RingWrite, 1000);
    EXPECT_DOUBLE_EQ(m.E().RingFillPercent, 25.0);
    EXPECT_TRUE(m.E().Planner.IsDone());
    EXPECT_EQ(m.E().PlannerDoneAtLastSlot, 1);
    // The simulated driver runs before the fill: 500 slots a tick from the next tick on.
    EXPECT_EQ(m.B().RingRead, 0);
    m.E().Update();
    EXPECT_EQ(m.B().RingRead, 500);
    m.E().Update();
    EXPECT_EQ(m.B().RingRead, 1000);
    const MotionRingSlot& last = m.B().Ring[999];
    EXPECT_EQ(last.AxisSteps[0], 1000);
    EXPECT_EQ(last.AxisSteps[1], -500);
    EXPECT_EQ(m.B().Axes[0].Position, last.AxisSteps[0]);
    EXPECT_EQ(m.B().Axes[1].Position, last.AxisSteps[1]);
    EXPECT_EQ(m.E().MotionComplete, 1);
}

TEST(EngineTick, AtMost4000SlotsAndNeverPastAFullRing)
{
    TickMachine m;
    m.Path(6000);
    m.E().Update();
    EXPECT_EQ(m.E().SlotsThisTick, 4000);
    EXPECT_DOUBLE_EQ(m.E().RingFillPercent, 100.0);
    m.E().Update(); // 500 consumed, then filled up to 4095
    EXPECT_EQ(m.E().SlotsThisTick, 595);
    EXPECT_TRUE(RingFull(m.B()));

    // A full ring with nothing consuming it: nothing written.
    TickMachine full;
    full.Path(10);
    full.E().DriverPresent = true;
    full.B().RingRead = 0;
    full.B().RingWrite = 4095;
    full.E().Update();
    EXPECT_EQ(full.E().SlotsThisTick, 0);
    EXPECT_DOUBLE_EQ(full.E().RingFillPercent, 0.0);
    EXPECT_EQ(full.B().RingWrite, 4095);
}

TEST(EngineTick, SimulationRunAccountsTimeWithoutPublishing)
{
    TickMachine m;
    m.B().SimulationRun = 1;
    m.Path(4000);
    m.E().Update();
    EXPECT_EQ(m.E().SlotsThisTick, 4000);
    EXPECT_NEAR(m.E().SimulatedTime, 24.0, 1e-9);
    EXPECT_EQ(m.B().RingWrite, 0);
    EXPECT_EQ(m.E().SimClockText, "0:00:00:00");
    m.E().Update();
    EXPECT_EQ(m.E().SimClockText, "0:00:00:24");
}

TEST(EngineTick, DialogOpenStopsBeforeTheRunServiceButPositionsAndEventsGoOn)
{
    TickMachine m;
    m.Path(100);
    m.B().DialogOpen = 1;
    m.B().EmergencyReason = 8;
    m.B().Axes[0].Position = 2000;
    m.E().Update();
    EXPECT_EQ(m.E().SlotsThisTick, 0);
    EXPECT_EQ(m.B().RingWrite, 0);
    EXPECT_EQ(m.E().StatusLine(), "ReConfiguration Estop.");
    EXPECT_EQ(m.B().EmergencyReason, 0);
    EXPECT_DOUBLE_EQ(m.E().MachinePosition[0], 2.0);
    m.B().DialogOpen = 0;
    m.E().Update();
    EXPECT_EQ(m.E().SlotsThisTick, 100);
}

TEST(EngineTick, EmergencyEmptiesRingAndPlannerAndSwitchesOutputsOff)
{
    TickMachine m;
    m.Path(100);
    m.E().DriverPresent = true;
    m.B().RingRead = 10;
    m.B().RingWrite = 50;
    m.B().RunState = RunRunning;
    for (DriverOutput& o : m.B().Outputs)
        o.Activate = 1;
    // The EStop input raises the emergency in the same tick.
    m.B().Inputs[InEStop].State = 1;
    m.E().Update();
    EXPECT_EQ(m.B().Emergency, 1);
    EXPECT_EQ(m.B().RingRead, 50); // the read index moves, not the write index
    EXPECT_EQ(m.B().RingWrite, 50);
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_EQ(m.B().ResyncRequest, 1);
    EXPECT_TRUE(m.E().Planner.IsDone());
    EXPECT_EQ(m.E().SlotsThisTick, 0);
    for (const DriverOutput& o : m.B().Outputs)
        EXPECT_EQ(o.Activate, 0);
    EXPECT_EQ(m.E().AlarmText, "........Press Reset .... Emergency Mode Active......");
}

TEST(EngineTick, HoldInputEndsTheTickBeforeTheFill)
{
    TickMachine m;
    m.Path(100);
    m.setup->ProgramSafe = 1;
    m.B().Inputs[InInput1].Active = 1;
    m.B().Inputs[InInput1].State = 1;
    m.E().Update();
    EXPECT_EQ(m.B().RingWrite, 0);
    m.B().Inputs[InInput1].State = 0;
    m.E().Update();
    EXPECT_EQ(m.B().RingWrite, 100);
}

TEST(EngineTick, OneActionIsDispatchedOnlyWithTheRingIdle)
{
    struct Case
    {
        const char* What;
        void (*Prepare)(TickMachine&);
        bool Dispatched;
    } cases[] = {
        {"idle", [](TickMachine&) {}, true},
        {"ring not empty", [](TickMachine& m) { m.B().RingWrite = 3, m.E().DriverPresent = true; }, false},
        {"feed hold", [](TickMachine& m) { m.B().RunState = RunPaused; }, false},
        {"dwell", [](TickMachine& m) { m.B().DwellCount = 5, m.E().DriverPresent = true; }, false},
        {"motion inhibit", [](TickMachine& m) { m.B().MotionInhibit = 1; }, false},
        {"device busy", [](TickMachine& m) { m.E().DeviceIdle = 0; }, false},
        {"generator on an enabled axis",
         [](TickMachine& m)
         {
             m.B().Axes[2].Enabled = 1;
             m.B().Axes[2].GeneratorActive = 1;
             m.E().DriverPresent = true;
         },
         false},
        {"planner has work", [](TickMachine& m) { m.Path(3); }, false},
    };
    for (const Case& c : cases)
    {
        TickMachine m;
        m.E().Actions.Write = 2;
        c.Prepare(m);
        m.E().Update();
        EXPECT_EQ(m.E().Actions.Read, c.Dispatched ? 1 : 0) << c.What;
    }
}

TEST(EngineTick, ServesRequestsAndStartUpOutputs)
{
    TickMachine m;
    m.Path(50);
    m.E().EnableAtStart[0] = m.E().EnableAtStart[5] = 1;
    m.B().StopAllRequest = 1;
    m.B().RunState = RunRunning;
    m.E().Update();
    // Stop-all stops the program first and stays raised for the next tick.
    EXPECT_EQ(m.B().StopAllRequest, 1);
    EXPECT_EQ(m.B().RunState, RunIdle);
    m.E().Update();
    EXPECT_EQ(m.B().StopAllRequest, 0);
    m.B().SoftLimitHit = 1;
    m.B().RunState = RunRunning;
    m.E().Update();
    EXPECT_EQ(m.E().StatusLine(), "Softlimits System Movement Aborted");
    EXPECT_EQ(m.B().SoftLimitHit, 0);
    EXPECT_EQ(m.B().RunState, RunIdle);
    for (int t = 2; t < 12; ++t)
        m.E().Update();
    EXPECT_EQ(m.B().Outputs[OutEnable1].Activate, 1);
    EXPECT_EQ(m.B().Outputs[OutEnable1 + 1].Activate, 0);
    EXPECT_EQ(m.B().Outputs[OutEnable6].Activate, 1);

    // A ring flush request empties ring and planner.
    m.Path(50);
    m.E().DriverPresent = true;
    m.B().RingWrite = 9;
    m.E().RingFlushRequest = 1;
    m.E().Update();
    EXPECT_EQ(m.B().RingWrite, m.B().RingRead);
    EXPECT_TRUE(m.E().Planner.IsDone());
}

TEST(EngineTick, VirtualDeviceConsumesAFilledRingInBothOutputModes)
{
    for (int16_t mode : {0, 1})
    {
        TickMachine m;
        int token = 0;
        auto dev = platform::RegisterVirtualMotionDevice(&token);
        dev->ManualClock = true;
        dev->DeltaMode = mode == 1;
        m.E().StartUp();
        EXPECT_EQ(m.E().NoDriver, 0);
        EXPECT_TRUE(m.E().DriverPresent);
        EXPECT_TRUE(dev->Started());
        // The I/O configuration load left the machine in emergency: Reset.
        m.B().Emergency = 0;
        m.B().ResyncRequest = 0;
        m.E().OutputMode = mode;
        for (double& s : m.E().StepsPerUnit)
            s = 1000.0;
        m.Path(1500, 0.0013);
        m.E().Update();
        EXPECT_EQ(m.E().SlotsThisTick, 1500);
        // Where the slots say the axes end: the last targets, or the sum of the deltas.
        int32_t end[6] = {};
        for (int i = 0; i < 1500; ++i)
            for (int a = 0; a < 6; ++a)
                end[a] = mode ? end[a] + m.B().Ring[i].AxisSteps[a] : m.B().Ring[i].AxisSteps[a];
        dev->Advance(5 * 1500);
        EXPECT_TRUE(RingEmpty(m.B()));
        for (int a = 0; a < 6; ++a)
            EXPECT_EQ(m.B().Axes[a].Position, end[a]) << mode << " " << a;
        EXPECT_NEAR(end[0], 1950, 1);
        EXPECT_NEAR(end[1], -975, 1);
        EXPECT_EQ(m.B().ExecutingLine, 7);
        platform::UnregisterDevice(token);
    }
}
