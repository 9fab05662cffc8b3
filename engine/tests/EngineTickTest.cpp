#include "RunMachine.h"
#include "ScriptedPlanner.h"
#include "engine/RingFillWriters.h"

#include "platform/core/VirtualMotionDevice.h"

#include <algorithm>

#include <gtest/gtest.h>

using testing_support::RunMachine;
using testing_support::ScriptedPlanner;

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
        E().NoDriver = 1; // no driver device was found: the simulated driver runs
        for (double& q : E().Fill.QuarterStep)
            q = 0.00025;
        // Every motor is on, now and after a start-up reads the settings again.
        for (int a = 0; a < 6; ++a)
        {
            B().Axes[a].Enabled = 1;
            profile->WriteInt("Preferences", "Motor" + std::to_string(a) + "Active", 1);
        }
        E().PublishPlannerSettings();
    }
    // Ticks until the planner is done and the ring drained (at most n ticks).
    int RunOut(int n = 200)
    {
        int ticks = 0;
        while (ticks < n && !(E().Planner.IsDone() && RingEmpty(B())))
        {
            E().Update();
            ++ticks;
        }
        return ticks;
    }
    // n planner steps along X (and -Y at half speed) on line 7.
    static ScriptedPlanner Path(int n, double step = 0.001)
    {
        ScriptedPlanner planner;
        for (int i = 1; i <= n; ++i)
            planner.Script.push_back({{step * i, -step * i / 2, 0, 0, 0, 0}, 7});
        return planner;
    }
};
} // namespace

TEST(EngineTick, FillsTheRingAndTheSimulatedDriverEndsOnTheLastTargets)
{
    TickMachine m;
    m.Move(1.0, -0.5);
    m.E().Update();
    const int first = m.E().Fill.SlotsThisTick;
    EXPECT_GT(first, 0);
    EXPECT_EQ(m.B().RingWrite, first);
    EXPECT_DOUBLE_EQ(m.E().Fill.RingFillPercent, first / 40.0);
    // The simulated driver runs before the fill: it consumes from the next tick on.
    EXPECT_EQ(m.B().RingRead, 0);
    ASSERT_LT(m.RunOut(), 200);
    const MotionRingSlot& last = m.B().Ring[(m.B().RingWrite - 1) & RingIndexMask];
    EXPECT_EQ(last.AxisSteps[0], 1000);
    EXPECT_EQ(last.AxisSteps[1], -500);
    EXPECT_EQ(m.B().Axes[0].Position, 1000);
    EXPECT_EQ(m.B().Axes[1].Position, -500);
    m.E().Update();
    EXPECT_EQ(m.E().Fill.MotionComplete, 1);
    EXPECT_EQ(m.E().Fill.PlannerDoneAtLastSlot, 1);
}

TEST(EngineTick, AtMost4000SlotsAndNeverPastAFullRing)
{
    TickMachine m;
    ScriptedPlanner planner = TickMachine::Path(6000);
    m.E().FillRingFrom(planner);
    EXPECT_EQ(m.E().Fill.SlotsThisTick, 4000);
    m.B().RingRead = 500;
    m.E().Fill.SlotsThisTick = 0;
    m.E().FillRingFrom(planner); // filled up to 4095
    EXPECT_EQ(m.E().Fill.SlotsThisTick, 595);
    EXPECT_TRUE(RingFull(m.B()));
    m.E().Fill.SlotsThisTick = 0;
    m.E().FillRingFrom(planner);
    EXPECT_EQ(m.E().Fill.SlotsThisTick, 0);
    EXPECT_EQ(planner.Next, 4595u);

    // A paused planner under torch-height control steps once, writing nothing.
    m.B().ThcOn = 1;
    planner.Paused = true;
    m.B().RingRead = m.B().RingWrite;
    int advances = planner.Advances;
    m.E().FillRingFrom(planner);
    EXPECT_EQ(planner.Advances, advances + 1);
    EXPECT_EQ(m.E().Fill.SlotsThisTick, 0);
}

TEST(EngineTick, AFullRingTakesNothingAndReportsZeroPercent)
{
    TickMachine m;
    m.Move(1.0, 0);
    m.E().NoDriver = 0;
    m.B().RingRead = 0;
    m.B().RingWrite = 4095;
    m.E().Update();
    EXPECT_EQ(m.E().Fill.SlotsThisTick, 0);
    EXPECT_DOUBLE_EQ(m.E().Fill.RingFillPercent, 0.0);
    EXPECT_EQ(m.B().RingWrite, 4095);
}

TEST(EngineTick, SimulationRunAccountsTimeWithoutPublishing)
{
    TickMachine m;
    m.B().SimulationRun = 1;
    // A manual clock that never moves: the tick's time budget never cuts the fill short.
    m.E().DrawingClock = [] { return int64_t{0}; };
    // A long move: a tick's 4000 slots of the simulation step do not finish it.
    m.Move(1000.0, 0);
    m.E().Update();
    EXPECT_EQ(m.E().Fill.SlotsThisTick, 4000);
    EXPECT_NEAR(m.E().Fill.SimulatedTime, 24.0, 1e-9);
    EXPECT_EQ(m.B().RingWrite, 0);
    EXPECT_EQ(m.E().SimClockText, "0:00:00:00");
    m.E().Update();
    EXPECT_EQ(m.E().SimClockText, "0:00:00:24");
}

TEST(EngineTick, DialogOpenStopsBeforeTheRunServiceButPositionsAndEventsGoOn)
{
    TickMachine m;
    m.Move(0.1, 0);
    m.B().DialogOpen = 1;
    m.B().EmergencyReason = 8;
    m.B().Axes[0].Position = 2000;
    m.E().Update();
    EXPECT_EQ(m.E().Fill.SlotsThisTick, 0);
    EXPECT_EQ(m.B().RingWrite, 0);
    EXPECT_EQ(m.E().StatusLine(), "ReConfiguration Estop.");
    EXPECT_EQ(m.B().EmergencyReason, 0);
    EXPECT_DOUBLE_EQ(m.E().MachinePosition[0], 2.0);
    m.B().DialogOpen = 0;
    m.E().Update();
    EXPECT_GT(m.E().Fill.SlotsThisTick, 0);
}

TEST(EngineTick, EmergencyEmptiesRingAndPlannerAndSwitchesOutputsOff)
{
    TickMachine m;
    m.Move(1.0, 0);
    m.E().NoDriver = 0;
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
    EXPECT_EQ(m.E().Fill.SlotsThisTick, 0);
    for (const DriverOutput& o : m.B().Outputs)
        EXPECT_EQ(o.Activate, 0);
    EXPECT_EQ(m.E().AlarmText, "........Press Reset .... Emergency Mode Active......");
}

TEST(EngineTick, HoldInputEndsTheTickBeforeTheFill)
{
    TickMachine m;
    m.Move(0.1, 0);
    m.setup->ProgramSafe = 1;
    m.B().Inputs[InInput1].Active = 1;
    m.B().Inputs[InInput1].State = 1;
    m.E().Update();
    EXPECT_EQ(m.B().RingWrite, 0);
    m.B().Inputs[InInput1].State = 0;
    m.E().Update();
    EXPECT_GT(m.B().RingWrite, 0);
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
        {"ring not empty", [](TickMachine& m) { m.B().RingWrite = 3, m.E().NoDriver = 0; }, false},
        {"feed hold", [](TickMachine& m) { m.B().RunState = RunPaused; }, false},
        {"dwell", [](TickMachine& m) { m.B().DwellCount = 5, m.E().NoDriver = 0; }, false},
        {"motion inhibit", [](TickMachine& m) { m.B().MotionInhibit = 1; }, false},
        {"device busy", [](TickMachine& m) { m.E().DeviceIdle = 0; }, false},
        {"generator on an enabled axis",
         [](TickMachine& m)
         {
             m.B().Axes[2].Enabled = 1;
             m.B().Axes[2].GeneratorActive = 1;
             m.E().NoDriver = 0;
         },
         false},
        {"planner has work", [](TickMachine& m) { m.Move(0.01, 0); }, false},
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
    m.E().Startup.EnableAtStart[0] = m.E().Startup.EnableAtStart[5] = 1;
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
    // Idle, with motion still planned (a program fed to its end, an MDI move): it goes too.
    m.E().Planner.AddLine(5, 0, 0, 0, 0, 0);
    m.B().SoftLimitHit = 1;
    m.E().Update();
    EXPECT_TRUE(m.E().Planner.IsDone());
    EXPECT_TRUE(RingEmpty(m.B()));
    for (int t = 2; t < 12; ++t)
        m.E().Update();
    EXPECT_EQ(m.B().Outputs[OutEnable1].Activate, 1);
    EXPECT_EQ(m.B().Outputs[OutEnable1 + 1].Activate, 0);
    EXPECT_EQ(m.B().Outputs[OutEnable6].Activate, 1);

    // A ring flush request empties ring and planner.
    m.Move(1.0, 0);
    m.E().NoDriver = 0;
    m.B().RingWrite = 9;
    m.E().Fill.RingFlushRequest = 1;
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
        m.E().Fill.OutputMode = mode;
        for (int a = 0; a < 6; ++a)
        {
            m.E().StepsPerUnit[a] = 1000.0;
            m.E().Fill.QuarterStep[a] = 0.00025;
        }
        m.E().Planner.SetNextLineId(7);
        m.Move(1.95, -0.975);
        // Where the slots say the axes end: the last targets, or the sum of the deltas.
        int32_t end[6] = {};
        for (int tick = 0; tick < 100 && !(m.E().Planner.IsDone() && RingEmpty(m.B())); ++tick)
        {
            int32_t from = m.B().RingWrite;
            m.E().Update();
            for (int32_t i = from; i != m.B().RingWrite; i = (i + 1) & RingIndexMask)
                for (int a = 0; a < 6; ++a)
                    end[a] = mode ? end[a] + m.B().Ring[i].AxisSteps[a] : m.B().Ring[i].AxisSteps[a];
            dev->Advance(5 * RingFilled(m.B()));
        }
        EXPECT_TRUE(m.E().Planner.IsDone());
        EXPECT_TRUE(RingEmpty(m.B()));
        for (int a = 0; a < 6; ++a)
            EXPECT_EQ(m.B().Axes[a].Position, end[a]) << mode << " " << a;
        EXPECT_NEAR(end[0], 1950, 1);
        EXPECT_NEAR(end[1], -975, 1);
        EXPECT_EQ(m.B().ExecutingLine, 7);
        platform::UnregisterDevice(token);
    }
}

// A lathe tool on the rear post works from the far side of the spindle axis: with
// motion at rest the tick switches to G55 (G54 for the front post) and mirrors the
// X reading about "FrontRear"; the machine itself does not move.
TEST(EngineTick, LatheRearToolSwitchMirrorsTheXReading)
{
    struct Case
    {
        uint8_t Diameter;
        double FrontReading, RearReading, RearOffset;
    } cases[] = {
        // X at 3 units, G54 X offset 1, "FrontRear" 10.
        {0, 2.0, 8.0, -5.0},  // radius: 10 - 2
        {1, 4.0, 16.0, -5.0}, // diameter: 2 x 10 - 4
    };
    for (const Case& c : cases)
    {
        TickMachine m;
        MotionEngine& e = m.E();
        e.MillMachine = 0;
        e.Setup.DiameterMode = c.Diameter;
        e.FrontRear = 10.0;
        m.B().Axes[AxisX].Enabled = 1;
        m.B().Axes[AxisX].Position = 3000;
        e.Fixtures.SetOffset(AxisX, 1, 1.0);
        e.Setup.WorkX = 1.0;
        e.Setup.FixtureIndex = 1;
        e.UpdateWorkOffsets();
        e.Tools.Find(3)->Post = 0; // rear
        e.Tools.Find(4)->Post = 1; // front
        e.Setup.SpindleTool = 4;
        e.Update();
        EXPECT_EQ(e.RearToolState, 0);
        EXPECT_NEAR(e.WorkPosition[AxisX], c.FrontReading, 1e-9);

        // While the ring still holds motion the tick waits, and ends at the switch:
        // the simulated driver after it does not run.
        e.Setup.SpindleTool = 3;
        m.B().RingWrite = 3;
        e.Update();
        EXPECT_EQ(e.RearToolState, 0);
        EXPECT_EQ(m.B().RingRead, 0);
        EXPECT_EQ(e.Setup.FixtureIndex, 1);

        m.B().RingRead = 3;
        const int32_t ops = e.Commands.OpCount;
        e.Update();
        EXPECT_EQ(e.RearToolState, 1) << int(c.Diameter);
        EXPECT_EQ(e.Setup.FixtureIndex, 2);
        EXPECT_NEAR(e.WorkPosition[AxisX], c.RearReading, 1e-9);
        EXPECT_NEAR(e.Fixtures.Offset(AxisX, 2), c.RearOffset, 1e-9);
        EXPECT_EQ(m.B().Axes[AxisX].Position, 3000);
        EXPECT_EQ(e.Commands.OpCount, ops); // nothing left behind to run again

        // Back to the front post: G54 and the first reading again.
        e.Setup.SpindleTool = 4;
        e.Update();
        EXPECT_EQ(e.RearToolState, 0);
        EXPECT_EQ(e.Setup.FixtureIndex, 1);
        EXPECT_NEAR(e.WorkPosition[AxisX], c.FrontReading, 1e-9);
        EXPECT_NEAR(e.Fixtures.Offset(AxisX, 1), 1.0, 1e-9);
    }
    // A mill has no tool posts.
    TickMachine m;
    m.E().MillMachine = 1;
    m.E().Tools.Find(3)->Post = 0;
    m.E().Setup.SpindleTool = 3;
    m.E().Update();
    EXPECT_EQ(m.E().RearToolState, 0);
}

// Near a soft limit a jog slows down: the slow zone scales the axis' jog velocity
// (from its motor tuning, loaded with the I/O configuration) by the distance left.
TEST(EngineTick, SoftLimitSlowZoneSlowsAJogNearALimit)
{
    TickMachine m;
    MotionEngine& e = m.E();
    e.Profile.WriteString("Preferences", "Vel0", "2.5");
    e.Profile.WriteString("Preferences", "Steps0", "400");
    e.Profile.WriteString("Preferences", "Vel1", "0");
    e.LoadIoConfig();
    const int32_t v = 2048000; // 2.5 units/s x 400 steps x 2048
    ASSERT_EQ(e.Homing.JogVelocity[AxisX], v);
    EXPECT_EQ(e.Homing.JogVelocity[AxisY], 0); // no jog velocity: the axis creeps to rest in the zone
    // A driver device runs the generator: nothing moves within these ticks.
    e.NoDriver = 0;

    struct Case
    {
        const char* What;
        double X;          // units; limits -10 .. 10, zone 1 unit
        uint8_t Direction; // 0 towards the maximum
        int32_t Before, After;
    } cases[] = {
        {"halfway into the zone at the maximum", 9.5, 0, v, v / 2},
        {"past the maximum: never below 1", 10.5, 0, v, 1},
        {"a quarter into the zone at the minimum", -9.25, 1, v, v * 3 / 4},
        {"past the minimum: down to 0", -11.0, 1, v, 0},
        {"outside the zone", 5.0, 0, v, v},
        {"moving away from the limit", 9.5, 1, v, v},
        {"a slower jog is never sped up", 9.5, 0, 1000, 1000},
    };
    for (const Case& c : cases)
    {
        m.B().Emergency = 0;
        m.B().SoftLimitsOn = 1;
        e.StepsPerUnit[AxisX] = 400;
        e.SoftMaxUnits[AxisX] = 10;
        e.SoftMinUnits[AxisX] = -10;
        e.SoftRamp[AxisX] = 1;
        DriverAxis& x = m.B().Axes[AxisX];
        x.Enabled = 1;
        x.Position = static_cast<int32_t>(c.X * 400);
        x.GeneratorActive = 1;
        x.Direction = c.Direction;
        x.TargetVelocity = c.Before;
        e.Update();
        EXPECT_EQ(x.TargetVelocity, c.After) << c.What;
    }

    // Off with soft limits off, and while an axis references.
    DriverAxis& x = m.B().Axes[AxisX];
    x.Position = 9.5 * 400;
    x.Direction = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        m.B().SoftLimitsOn = pass == 0 ? 0 : 1;
        m.B().Axes[AxisZ].Homing = pass == 1 ? 1 : 0;
        x.TargetVelocity = v;
        e.Update();
        EXPECT_EQ(x.TargetVelocity, v) << pass;
    }
    m.B().Axes[AxisZ].Homing = 0;

    // On the simulated driver a jog at full speed towards the maximum slows through
    // the zone and creeps up to the limit without passing it: no soft-limit hit.
    e.NoDriver = 1;
    m.B().SoftLimitsOn = 1;
    m.B().SoftMax[AxisX] = 10 * 400;
    m.B().Referenced[AxisX] = 1;
    x.Position = 8 * 400;
    x.Velocity = x.TargetVelocity = v;
    x.Acceleration = 2048;
    x.StopRequest = 0;
    x.GeneratorActive = 1;
    int32_t fastest = 0;
    for (int tick = 0; tick < 400; ++tick)
    {
        e.Update();
        if (x.Position > 9 * 400 + 40) fastest = std::max<int32_t>(fastest, x.Velocity);
    }
    EXPECT_LE(x.Position, 10 * 400);
    EXPECT_GT(x.Position, 10 * 400 - 40);
    EXPECT_LT(fastest, v);
    EXPECT_LT(x.Velocity, v / 20);
    EXPECT_EQ(m.B().SoftLimitHit, 0);
    EXPECT_EQ(m.B().Emergency, 0);
    EXPECT_EQ(e.StatusLine().find("Softlimits System Movement Aborted"), std::string::npos);
}
