#include "RunMachine.h"
#include "ScriptedPlanner.h"
#include "engine/RingFillWriters.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

using testing_support::RunMachine;
using testing_support::ScriptedPlanner;

namespace
{
// Writes one slot for a step from `from` to `to` (X only) and returns it.
MotionRingSlot OneSlot(RunMachine& m, double from, double to, int16_t mode = 0, double offset = 0)
{
    MotionEngine& e = m.E();
    e.Fill.OutputMode = mode;
    e.Fill.WorkOffsetShift[0] = offset;
    ScriptedPlanner planner({{{to, 0, 0, 0, 0, 0}, 5}});
    planner.Current[0] = from;
    for (int a = 0; a < 6; ++a)
    {
        e.Fill.WorkingStepsPerUnit[a] = 10.0;
        e.Fill.QuarterStep[a] = 0.025;
    }
    int32_t index = m.B().RingWrite;
    e.FillSlotFrom(planner, &index);
    return m.B().Ring[(index - 1) & RingIndexMask];
}

// A machine whose motion a device plug-in takes, not the built-in driver, with its
// first `axes` motors on.
struct DeviceMachine : RunMachine
{
    explicit DeviceMachine(int16_t outputMode, int axes = 6)
    {
        E().BuiltInDriver = false;
        E().Fill.OutputMode = outputMode;
        for (int a = 0; a < axes; ++a)
            B().Axes[a].Enabled = 1;
        E().PublishPlannerSettings();
    }
    // The shutdown of a device-driven machine would wait for the device.
    ~DeviceMachine() { E().BuiltInDriver = true; }
};
} // namespace

// Hand-computed slots at 10 steps per unit (quarter step: 0.025 units).
TEST(RingFill, AbsoluteSlotsTable)
{
    struct Case
    {
        const char* What;
        double From, To, Offset;
        int32_t Steps;
        uint8_t Pattern;
    } cases[] = {
        // 0 becomes -0.25 step and truncates to 0.
        {"zero stays zero", 0.0, 0.0, 0, 0, 0x00},
        // 2.7 steps +0.25 = 2.95 -> 2; 2.8 + 0.25 = 3.05 -> 3.
        {"2.7 steps truncate to 2", 0.0, 0.27, 0, 2, 0x0A},
        {"2.8 steps give 3", 0.0, 0.28, 0, 3, 0x0B},
        {"-2.8 steps give -3", 0.0, -0.28, 0, -3, 0x0B},
        // The work offset shift moves the machine position: 0.1 + 0.2 = 3 steps.
        {"work offset added", 0.0, 0.1, 0.2, 3, 0x02},
        // One step in the first fifth of the slot: bit 4.
        {"step in the first fifth", 0.07, 0.12, 0, 1, 0x10},
    };
    for (const Case& c : cases)
    {
        RunMachine m;
        MotionRingSlot s = OneSlot(m, c.From, c.To, 0, c.Offset);
        EXPECT_EQ(s.AxisSteps[0], c.Steps) << c.What;
        EXPECT_EQ(s.StepPattern[0], c.Pattern) << c.What;
        EXPECT_EQ(s.AxisSteps[1], 0) << c.What;
        EXPECT_EQ(s.LineId, 5) << c.What;
        EXPECT_EQ(s.OutputEvent, 0) << c.What;
        EXPECT_EQ(m.B().RingWrite, 1) << c.What;
    }
}

TEST(RingFill, DeltaModeCarriesTheFraction)
{
    // 0.4 steps per slot: 0, 0, 1, 0, 1 and the carry stays below 1.
    RunMachine m;
    MotionEngine& e = m.E();
    e.Fill.OutputMode = 1;
    ScriptedPlanner planner;
    for (int i = 1; i <= 5; ++i)
        planner.Script.push_back({{0.04 * i, 0, 0, 0, 0, 0}, 3});
    for (double& s : e.Fill.WorkingStepsPerUnit)
        s = 10.0;
    int32_t index = 0;
    std::vector<int32_t> deltas;
    for (int i = 0; i < 5; ++i)
    {
        e.FillSlotFrom(planner, &index);
        deltas.push_back(m.B().Ring[i].AxisSteps[0]);
        EXPECT_LT(e.Fill.DeltaCarry[0], 1.0);
    }
    EXPECT_EQ(deltas, (std::vector<int32_t>{0, 0, 1, 0, 1}));
}

TEST(RingFill, OneSynchronizedOutputEventPerSlot)
{
    RunMachine m;
    MotionEngine& e = m.E();
    // Two M11 events whose lines are already passed, then an M10 further on,
    // and one naming no output.
    auto push = [&](int32_t line, int32_t output, uint8_t on)
    {
        e.Fill.SyncOutputQueue[e.Fill.SyncOutputWrite & 0xF] = {line, output, on};
        e.Fill.SyncOutputWrite = (e.Fill.SyncOutputWrite + 1) & 0xF;
    };
    push(2, 1, 1);
    push(2, 7, 1);
    push(9, 99, 1);
    push(9, 20, 0);
    ScriptedPlanner planner;
    for (int i = 1; i <= 6; ++i)
        planner.Script.push_back({{0.001 * i, 0, 0, 0, 0, 0}, i < 5 ? 4 : 9});
    int32_t index = 0;
    for (int i = 0; i < 6; ++i)
        e.FillSlotFrom(planner, &index);
    const MotionRingSlot* r = m.B().Ring;
    EXPECT_EQ(r[0].OutputEvent, (7 << 8) | 47);  // user output 1 is signal 7
    EXPECT_EQ(r[1].OutputEvent, (16 << 8) | 47); // user output 7 is signal 16
    EXPECT_EQ(r[2].OutputEvent, 0);
    EXPECT_EQ(r[3].OutputEvent, 0);
    EXPECT_EQ(r[4].OutputEvent, 0);              // output 99 names nothing: consumed silently
    EXPECT_EQ(r[5].OutputEvent, (29 << 8) | 48); // user output 20 off
    EXPECT_EQ(e.Fill.SyncOutputRead, e.Fill.SyncOutputWrite);
    EXPECT_EQ(e.Fill.SyncOutputQueue[0].Line, RingFill::SyncOutputNever);
}

TEST(RingFill, LineIdsRepeatOverStepsWithoutALine)
{
    RunMachine m;
    MotionEngine& e = m.E();
    ScriptedPlanner planner({{{0.001, 0, 0, 0, 0, 0}, 12},
                             {{0.002, 0, 0, 0, 0, 0}, 0},
                             {{0.003, 0, 0, 0, 0, 0}, 0},
                             {{0.004, 0, 0, 0, 0, 0}, 13}});
    int32_t index = 0;
    for (int i = 0; i < 4; ++i)
        e.FillSlotFrom(planner, &index);
    const MotionRingSlot* r = m.B().Ring;
    EXPECT_EQ(r[0].LineId, 12);
    EXPECT_EQ(r[1].LineId, 12);
    EXPECT_EQ(r[2].LineId, 12);
    EXPECT_EQ(r[3].LineId, 13);
}

TEST(RingFill, SimulationRunNeverPublishes)
{
    RunMachine m;
    m.B().SimulationRun = 1;
    m.B().RingWrite = 7;
    MotionRingSlot s = OneSlot(m, 0.0, 0.5);
    (void)s;
    EXPECT_EQ(m.B().RingWrite, 7);
    EXPECT_EQ(m.B().Ring[7].AxisSteps[0], 5);
    // Odometer does not count simulated travel.
    EXPECT_EQ(m.E().Distance[0], 0.0);
}

TEST(RingFill, EventOnlySlotHoldsTheAxesWhereTheyStand)
{
    RunMachine m;
    MotionEngine& e = m.E();
    MotionRingSlot& stale = m.B().Ring[0];
    for (int a = 0; a < 6; ++a)
    {
        stale.AxisSteps[a] = 999;
        stale.StepPattern[a] = 0x1F;
        m.B().Axes[a].Position = 10 * a - 20;
    }
    e.WriteEventSlot(23, 41);
    EXPECT_EQ(m.B().RingWrite, 1);
    for (int a = 0; a < 6; ++a)
    {
        EXPECT_EQ(stale.AxisSteps[a], 10 * a - 20);
        EXPECT_EQ(stale.StepPattern[a], 0);
    }
    EXPECT_EQ(stale.OutputEvent, 23);
    EXPECT_EQ(stale.LineId, 41);
    e.Fill.OutputMode = 1;
    e.WriteEventSlot(24, 42);
    EXPECT_EQ(m.B().Ring[1].AxisSteps[3], 0);
}

// A motion device that takes whole segments gets one record per ring index, in
// machine coordinates; the moves queued behind the first one are handed over in
// their turn, never dropped.
TEST(RingFill, SegmentModeHandsOverWholeSegments)
{
    DeviceMachine m(2, 3);
    MotionEngine& e = m.E();
    e.Fill.WorkOffsetShift[0] = 10.0;
    e.Fill.WorkOffsetShift[3] = 5.0; // A is not enabled: its points stay 0
    e.Setup.PathMode = 1;       // exact stop
    TrajectoryPlanner& p = e.Planner;
    p.SetPositionRaw(1, 2, 0, 0, 0, 0);
    p.SetNextLineId(40);
    ASSERT_EQ(p.AddLine(5, 2, -1, 0, 0, 0), 0);
    ASSERT_EQ(p.AddArc(5, 6, -1, 0, 0, 0, PoseCart{5, 4, -1}, PoseCart{0, 0, 1}, 0), 0);
    ASSERT_EQ(p.QueueDepth(), 2);

    e.FillRing();
    EXPECT_EQ(m.B().RingWrite, 2);
    EXPECT_EQ(e.Fill.SlotsThisTick, 2);
    EXPECT_TRUE(p.IsDone());
    double at[6];
    p.CurrentPoint(at);
    EXPECT_DOUBLE_EQ(at[0], 5.0);
    EXPECT_DOUBLE_EQ(at[1], 6.0);

    const MotionEngine::DeviceRecord& line = e.DeviceRecords[0];
    const MotionEngine::DeviceMoveRecord& lineMove = e.DeviceMoveRecords[0];
    EXPECT_EQ(line.Kind, 1);
    const double lineStart[6] = {11, 2, 0, 0, 0, 0}, lineEnd[6] = {15, 2, -1, 0, 0, 0};
    for (int a = 0; a < 6; ++a)
    {
        EXPECT_NEAR(line.Start[a], lineStart[a], 1e-12) << a;
        EXPECT_NEAR(line.End[a], lineEnd[a], 1e-12) << a;
    }
    EXPECT_NEAR(lineMove.Length, std::sqrt(17.0), 1e-9);
    EXPECT_GT(lineMove.Feed, 0.0);
    EXPECT_EQ(lineMove.Line, 40);
    EXPECT_EQ(line.StopMark, 1);
    EXPECT_EQ(m.B().Ring[0].LineId, 40);

    const MotionEngine::DeviceRecord& arc = e.DeviceRecords[1];
    const MotionEngine::DeviceMoveRecord& arcMove = e.DeviceMoveRecords[1];
    EXPECT_EQ(arc.Kind, 2);
    EXPECT_NEAR(arc.Centre[0], 15.0, 1e-9);
    EXPECT_NEAR(arc.Centre[1], 4.0, 1e-9);
    EXPECT_NEAR(arc.Start[0], 15.0, 1e-9);
    EXPECT_NEAR(arc.Start[1], 2.0, 1e-9);
    EXPECT_NEAR(arc.End[0], 15.0, 1e-9);
    EXPECT_NEAR(arc.End[1], 6.0, 1e-9);
    double radius, sweep;
    std::memcpy(&radius, &arcMove.ArcData[0], sizeof radius);
    std::memcpy(&sweep, &arcMove.ArcData[1], sizeof sweep);
    EXPECT_NEAR(radius, 2.0, 1e-9);
    EXPECT_NEAR(sweep, M_PI, 1e-9);
    EXPECT_EQ(arcMove.ArcParams[1], 3); // about Z
    EXPECT_EQ(arcMove.ArcParams[2], 1); // counter-clockwise
    EXPECT_EQ(arcMove.Line, 41);

    // Blended path: no stop mark. A simulation run counts the time and publishes nothing.
    e.Setup.PathMode = 2;
    m.B().SimulationRun = 1;
    ASSERT_EQ(p.AddLine(5, 6, 3, 0, 0, 0), 0);
    const double feed = p.FirstSegment()->maxVelocity;
    e.Fill.SimulatedTime = 0;
    e.FillRing();
    EXPECT_EQ(m.B().RingWrite, 2);
    EXPECT_TRUE(p.IsDone());
    EXPECT_EQ(e.DeviceRecords[2].StopMark, 0);
    EXPECT_NEAR(e.Fill.SimulatedTime, 4.0 / feed * 4, 1e-9);
}

// A motion device that takes cubics gets records of up to 63 planner steps. A record
// ends where a segment ends and, under exact stop, is marked to stop there; an arc's
// record carries its centre in machine coordinates; the device position the engine
// keeps follows every axis, rotary ones included, record after record.
TEST(RingFill, CubicRecordsEndAtSegmentsAndFollowEveryAxis)
{
    for (int pathMode : {1, 2})
    {
        DeviceMachine m(0);
        MotionEngine& e = m.E();
        e.Setup.PathMode = pathMode;
        const double shift[6] = {10, 0, 0, 5, 0, 0};
        for (int a = 0; a < 6; ++a)
            e.Fill.DevicePosition[a] = e.Fill.WorkOffsetShift[a] = shift[a];
        TrajectoryPlanner& p = e.Planner;
        p.SetCycleTime(0.001);
        p.SetMaxVelocity(1.0);
        p.SetMaxAcceleration(10.0);
        p.SetPathMode(pathMode);
        ASSERT_EQ(p.AddLine(1, 0, 0, 90, 0, 0), 0); // X and A together
        ASSERT_EQ(p.AddArc(1, 2, 0, 90, 0, 0, PoseCart{1, 1, 0}, PoseCart{0, 0, 1}, 1), 0);

        std::vector<MotionEngine::DeviceRecord> records;
        for (int fill = 0; fill < 20 && !p.IsDone(); ++fill)
        {
            const int32_t from = m.B().RingWrite;
            e.FillRing();
            for (int32_t i = from; i != m.B().RingWrite; i = (i + 1) & RingIndexMask)
                records.push_back(e.DeviceRecords[i]);
            m.B().RingRead = m.B().RingWrite; // the device has taken them
        }
        ASSERT_TRUE(p.IsDone());
        size_t firstArc = 0;
        while (firstArc < records.size() && records[firstArc].Kind == TrajectorySegment::Line)
            ++firstArc;
        ASSERT_GT(firstArc, 1u);
        ASSERT_LT(firstArc, records.size());
        int marks = 0;
        for (const auto& r : records)
            marks += r.StopMark;
        // Exact stop: the line's last record, which ends on the segment, and the arc's.
        EXPECT_EQ(records[firstArc - 1].StopMark, pathMode == 1 ? 1 : 0) << pathMode;
        EXPECT_EQ(marks, pathMode == 1 ? 2 : 0) << pathMode;
        EXPECT_NEAR(records[firstArc].Centre[0], 11.0, 1e-9);
        EXPECT_NEAR(records[firstArc].Centre[1], 1.0, 1e-9);
        const double end[6] = {11, 2, 0, 95, 0, 0};
        for (int a = 0; a < 6; ++a)
            EXPECT_NEAR(e.Fill.DevicePosition[a], end[a], 1e-3) << "axis " << a << ", path mode " << pathMode;
    }
}

// The slot writer's own entry for a device records the segment it starts in.
TEST(RingFill, TheDeviceEntryRecordsTheArcItStartsIn)
{
    DeviceMachine m(0);
    MotionEngine& e = m.E();
    e.Fill.WorkOffsetShift[0] = 10.0;
    e.Fill.WorkOffsetShift[1] = -3.0;
    e.Planner.SetCycleTime(0.001);
    e.Planner.SetMaxVelocity(1.0);
    e.Planner.SetMaxAcceleration(10.0);
    ASSERT_EQ(e.Planner.AddArc(2, 0, 0, 0, 0, 0, PoseCart{1, 0, 0}, PoseCart{0, 0, 1}, 1), 0);
    int32_t index = m.B().RingWrite;
    e.FillSlotForDevice(0, &index);
    EXPECT_EQ(e.DeviceRecords[0].Kind, TrajectorySegment::Circle);
    EXPECT_NEAR(e.DeviceRecords[0].Centre[0], 11.0, 1e-9);
    EXPECT_NEAR(e.DeviceRecords[0].Centre[1], -3.0, 1e-9);
    EXPECT_EQ(m.B().RingWrite, 1);
}
