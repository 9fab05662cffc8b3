#pragma once
// The slot writers and the fill loop, written over any planner that steps like
// the TrajectoryPlanner (CurrentPoint, Advance, GetExecLineId, IsDone, IsPaused,
// FirstSegmentEndPose, StopAtSegmentEndPending): the engine runs them on its
// motion planner, tests on a scripted one.

#include "engine/FeedAhead.h"
#include "engine/MotionEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace ring_fill
{
// Truncation toward zero, as the step counts are taken.
inline int32_t Steps(double units, double stepsPerUnit)
{
    return static_cast<int32_t>(units * stepsPerUnit);
}

// A screw-map correction curve as the slot writer applies it.
inline double ScrewMapCorrect(const ScrewMapCurve& curve, double position)
{
    return curve.Map(position);
}
} // namespace ring_fill

// What a device record starts in: the kind of the planner's first segment and, for
// an arc, its centre in machine coordinates (work offsets added).
template <class P> void MotionEngine::RecordDeviceSegmentFrom(P& planner, int32_t index)
{
    DeviceRecord& rec = DeviceRecords[index & RingIndexMask];
    rec.Kind = TrajectorySegment::Line;
    if constexpr (requires { planner.FirstSegment(); })
    {
        const TrajectorySegment* seg = planner.FirstSegment();
        if (seg == nullptr) return;
        rec.Kind = seg->kind;
        if (seg->kind == TrajectorySegment::Circle)
        {
            const double centre[3] = {seg->circle.centre.x, seg->circle.centre.y, seg->circle.centre.z};
            for (int a = 0; a < 3; ++a)
                rec.Centre[a] = centre[a] + Fill.WorkOffsetShift[a];
        }
    }
}

// A motion-device plug-in gets, per ring index, a cubic through up to 63 planner
// steps as three integer forward differences per axis. A record ends early where a
// segment ends; under exact stop (G61) it is marked so that the device stops there.
template <class P> void MotionEngine::WriteDeviceRecordFrom(P& planner, int32_t* index)
{
    const int32_t at = *index & RingIndexMask;
    DeviceRecord& rec = DeviceRecords[at];
    DeviceMoveRecord& move = DeviceMoveRecords[at];
    const bool simulating = Block.SimulationRun == 1;

    double samples[64][6];
    planner.CurrentPoint(Fill.LastOutputPosition);
    for (int a = 0; a < 6; ++a)
        samples[0][a] = Fill.LastOutputPosition[a] += Fill.WorkOffsetShift[a];
    int n = 0;
    bool segmentEnded = false;
    const int limit =
        Fill.SamplesPerRecord < 1 ? 1 : (Fill.SamplesPerRecord > 63 ? 63 : Fill.SamplesPerRecord);
    while (n < limit)
    {
        MotionHost.RingWrite = at;
        MotionHost.SegmentBoundary = 0;
        if (planner.Advance() < 0) break; // the planner aborted: nothing new to sample
        ++n;
        planner.CurrentPoint(samples[n]);
        for (int a = 0; a < 6; ++a)
            samples[n][a] += Fill.WorkOffsetShift[a];
        segmentEnded = MotionHost.SegmentBoundary != 0 || planner.IsDone();
        if (segmentEnded) break;
    }
    if (n == 0) return; // not one step planned: no record, the ring stays as it is
    const int k1 = n / 3 > 1 ? n / 3 : 1, k2 = 2 * k1 < n ? 2 * k1 : n, k3 = n;
    const double x = n, a1 = 1 / x, b = a1 * a1, c = b * a1;
    for (int a = 0; a < 6; ++a)
    {
        double d1 = samples[k1][a] - samples[0][a], d2 = samples[k2][a] - samples[0][a],
               d3 = samples[k3][a] - samples[0][a];
        double coeff[3] = {d1 * 3 * (a1 - 2 * b + c) + d2 * 3 * (b - c) + d3 * c,
                           d1 * (18 * c - 12 * b) + d2 * (6 * b - 18 * c) + d3 * 6 * c,
                           d3 * 6 * c + 18 * c * (d1 - d2)};
        move.Move[a] = samples[n][a] - Fill.LastOutputPosition[a];
        if (!simulating) Distance[a] += std::fabs(move.Move[a]);
        const double spu = StepsPerUnit[a];
        for (int k = 0; k < 3; ++k)
            rec.Coefficient[k][a] = static_cast<int64_t>(4398046511104.0 * coeff[k] * spu);
        // Where the device will stand: the stored differences summed over n steps.
        double d = n;
        double steps = (rec.Coefficient[0][a] * d + rec.Coefficient[1][a] * d * (d - 1) / 2 +
                        rec.Coefficient[2][a] * d * (d - 1) * (d - 2) / 6) /
                       4398046511104.0;
        // Each record moves the device on from where the last one left it, on every axis.
        Fill.DevicePosition[a] += spu != 0 ? steps / spu : 0.0;
    }
    rec.DurationMs = n * DeviceCycleTime * 1000;
    rec.StopMark = segmentEnded && Setup.PathMode == 1 ? 1 : 0;
    const int32_t line = planner.GetExecLineId();
    Block.Ring[at].LineId = line != 0 ? line : Fill.LastLineId;
    Fill.LastLineId = Block.Ring[at].LineId;
    *index += 1;
    StoreRingIndex(Block.RingWrite, *index);
}

// A motion-device plug-in that takes whole segments gets one per ring index: the
// planner hands the segment over at once and stands at its end. Points are machine
// coordinates (work offsets added); an axis that is not enabled gets 0.
template <class P> void MotionEngine::WriteSegmentRecordFrom(P& planner, int32_t* index)
{
    const int32_t at = *index & RingIndexMask;
    MotionRingSlot& slot = Block.Ring[at];
    DeviceRecord& rec = DeviceRecords[at];
    DeviceMoveRecord& move = DeviceMoveRecords[at];

    planner.CurrentPoint(Fill.LastOutputPosition);
    const TrajectorySegment* first = planner.FirstSegment();
    if (first == nullptr) return; // nothing planned: nothing to hand over
    const TrajectorySegment seg = *first;
    planner.SkipFirstSegment();

    const bool arc = seg.kind == TrajectorySegment::Circle;
    const Pose& startXyz = arc ? seg.circle.start : seg.linearLine.start;
    const double start[6] = {startXyz.tran.x,
                             startXyz.tran.y,
                             startXyz.tran.z,
                             seg.rotaryLine.start.tran.x,
                             seg.rotaryLine.start.tran.y,
                             seg.rotaryLine.start.tran.z};
    rec.Kind = seg.kind;
    for (int a = 0; a < 6; ++a)
    {
        const bool on = Block.Axes[a].Enabled != 0;
        rec.Start[a] = on ? start[a] + Fill.WorkOffsetShift[a] : 0.0;
        rec.End[a] = on ? seg.endPose[a] + Fill.WorkOffsetShift[a] : 0.0;
        move.Move[a] = rec.End[a] - rec.Start[a];
    }
    move.ArcData[0] = move.ArcData[1] = 0;
    move.ArcParams[0] = move.ArcParams[1] = move.ArcParams[2] = 0;
    if (arc)
    {
        const double centre[3] = {seg.circle.centre.x, seg.circle.centre.y, seg.circle.centre.z};
        for (int a = 0; a < 3; ++a)
            rec.Centre[a] = centre[a] + Fill.WorkOffsetShift[a];
        // The arc as the planner holds it: radius and sweep (radians) as their IEEE
        // bit patterns; whole turns, and the normal's axis (1 X, 2 Y, 3 Z) with its
        // sign (+1 counter-clockwise seen from the positive axis, -1 clockwise).
        std::memcpy(&move.ArcData[0], &seg.circle.radius, sizeof(double));
        std::memcpy(&move.ArcData[1], &seg.circle.sweep, sizeof(double));
        const PoseCart& n = seg.circle.normal;
        const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        const double along = az >= ax && az >= ay ? n.z : (ay >= ax ? n.y : n.x);
        move.ArcParams[0] = static_cast<int16_t>(seg.circle.turns);
        move.ArcParams[1] = static_cast<int16_t>(az >= ax && az >= ay ? 3 : (ay >= ax ? 2 : 1));
        move.ArcParams[2] = static_cast<int16_t>(along < 0 ? -1 : 1);
    }
    move.Feed = seg.maxVelocity;
    move.Length = seg.targetLength;
    rec.StopMark = Setup.PathMode == 2 ? 0 : 1;
    const int32_t line = seg.lineId != 0 ? seg.lineId : Fill.LastLineId;
    move.Line = static_cast<int16_t>(line);
    slot.LineId = line;
    Fill.LastLineId = line;

    // A simulation run only counts the time the device would take.
    if (Block.SimulationRun == 1)
    {
        if (seg.maxVelocity > 0) Fill.SimulatedTime += seg.targetLength / seg.maxVelocity * 4;
        return;
    }
    *index += 1;
    StoreRingIndex(Block.RingWrite, *index);
}

template <class P> void MotionEngine::FillSlotFrom(P& planner, int32_t* index)
{
    if (!BuiltInDriver && (Fill.OutputMode == 0 || Fill.OutputMode == 2))
    {
        // Segments need a planner that keeps them; a scripted planner has none.
        if constexpr (requires { planner.SkipFirstSegment(); })
            if (Fill.OutputMode == 2)
            {
                WriteSegmentRecordFrom(planner, index);
                return;
            }
        WriteDeviceRecordFrom(planner, index);
        return;
    }
    MotionRingSlot& slot = Block.Ring[*index & RingIndexMask];
    const bool delta = Fill.OutputMode == 1;
    const bool simulating = Block.SimulationRun == 1;

    // One planner step: where the machine was and where it is now, machine coordinates.
    double cur[6];
    double* last = Fill.LastOutputPosition;
    planner.CurrentPoint(last);
    MotionHost.RingWrite = *index & RingIndexMask;
    // A planner that had to abort (a position that is not a number) has taken the
    // emergency path: nothing of this step reaches the driver.
    if (planner.Advance() < 0) return;
    planner.CurrentPoint(cur);
    // The programmed end of the executing move, shown while the driver works on this slot.
    planner.FirstSegmentEndPose(SlotPositions[*index & RingIndexMask].data());
    for (int a = 0; a < 6; ++a)
    {
        cur[a] += Fill.WorkOffsetShift[a];
        last[a] += Fill.WorkOffsetShift[a];
    }

    // Absolute steps are biased a quarter step away from zero, so a position a hair
    // below a whole step does not flicker between two counts.
    if (!delta)
        for (int a = 0; a < 6; ++a)
        {
            cur[a] += cur[a] > 0 ? Fill.QuarterStep[a] : -Fill.QuarterStep[a];
            last[a] += last[a] > 0 ? Fill.QuarterStep[a] : -Fill.QuarterStep[a];
        }

    // Screw-map correction of X, Y and Z; Z is mapped mirrored.
    for (int a = 0; a < 3; ++a)
        if (MapOn[a])
        {
            double sign = a == 2 ? -1.0 : 1.0;
            cur[a] = sign * ring_fill::ScrewMapCorrect(ScrewMap[a], sign * cur[a]);
            last[a] = sign * ring_fill::ScrewMapCorrect(ScrewMap[a], sign * last[a]);
        }

    double diff[6];
    int32_t target[6];
    for (int a = 0; a < 6; ++a)
    {
        diff[a] = cur[a] - last[a];
        if (!simulating) Distance[a] += std::fabs(diff[a]);
        target[a] = ring_fill::Steps(cur[a], Fill.WorkingStepsPerUnit[a]);
    }

    // Delta mode: whole steps of this slot, the fraction carried to the next.
    if (delta)
        for (int a = 0; a < 6; ++a)
        {
            double s = diff[a] * Fill.WorkingStepsPerUnit[a] + Fill.DeltaCarry[a];
            int32_t d = static_cast<int32_t>(s);
            Fill.DeltaCarry[a] = s - d;
            slot.AxisSteps[a] = d;
            DeviceRecords[*index & RingIndexMask].End[a] = d;
            DeviceRecords[*index & RingIndexMask].Start[a] = cur[a] * Fill.WorkingStepsPerUnit[a];
        }

    // Step pattern: bit 4 stands for the first fifth of the slot, bit 0 for the last.
    int32_t prev[6];
    uint8_t pattern[6] = {};
    double p[6];
    for (int a = 0; a < 6; ++a)
    {
        p[a] = last[a];
        prev[a] = ring_fill::Steps(p[a], Fill.WorkingStepsPerUnit[a]);
    }
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 6; ++a)
        {
            p[a] += diff[a] / 5;
            int32_t now = ring_fill::Steps(p[a], Fill.WorkingStepsPerUnit[a]);
            pattern[a] = static_cast<uint8_t>((pattern[a] | (now != prev[a])) << 1);
            prev[a] = now;
        }
    for (int a = 0; a < 6; ++a)
    {
        slot.StepPattern[a] = static_cast<uint8_t>(pattern[a] | (prev[a] != target[a]));
        if (!delta) slot.AxisSteps[a] = target[a];
    }

    // A synchronized output switch whose line has been reached: one per slot.
    const int32_t line = planner.GetExecLineId();
    slot.OutputEvent = 0;
    if ((Fill.SyncOutputRead & 0xF) != (Fill.SyncOutputWrite & 0xF))
    {
        RingFill::SyncOutputEntry& e = Fill.SyncOutputQueue[Fill.SyncOutputRead & 0xF];
        if (line >= e.Line)
        {
            int signal = UserOutputSignal(e.Output);
            // An output number that names no output switches nothing.
            if (signal >= 0)
                slot.OutputEvent = (signal << 8) | (e.On == 1 ? SlotEventOutputOn : SlotEventOutputOff);
            e.Line = RingFill::SyncOutputNever;
            Fill.SyncOutputRead = (Fill.SyncOutputRead + 1) & 0xF;
        }
    }

    // A step between segments carries no line: it repeats the previous slot's.
    slot.LineId = line != 0 ? line : Fill.LastLineId;
    Fill.LastLineId = slot.LineId;

    if (!simulating)
    {
        *index += 1;
        StoreRingIndex(Block.RingWrite, *index);
    }
}

template <class P> void MotionEngine::FillRingFrom(P& planner)
{
    DriverBlock& b = Block;
    const bool builtIn = BuiltInDriver != 0;
    MotionHost.ThcOn = b.ThcOn;
    MotionHost.RunState = b.RunState;
    MotionHost.BuiltInDriver = BuiltInDriver;
    MotionHost.OutputMode = Fill.OutputMode;
    for (int a = 0; a < 6; ++a)
        Fill.WorkingStepsPerUnit[a] = StepsPerUnit[a];
    // A simulation fills nothing the machine waits for: it plans as many slots as fit in
    // a few milliseconds of the tick, so the screens stay alive however dense the program.
    const int64_t started = b.SimulationRun == 1 ? TickClockNow() : 0;
    // Its step is the coarse simulation step where the moves are long, and as fine as the
    // machine's own where they are short, so that every move takes the time it takes on
    // the machine (a short move would otherwise take a whole coarse step at least). Each
    // slot accounts its step.
    const bool accounted = b.SimulationRun == 1 && Fill.OutputMode != 2;
    const bool stepPerSlot = builtIn || Fill.OutputMode == 1;
    const double coarsest = PlannerCycleTime(true), finest = std::min(PlannerCycleTime(false), coarsest);
    for (int i = 0; i < MaxSlotsPerTick; ++i)
    {
        if (planner.IsDone()) break;
        if (b.SimulationRun == 1 && (i & 63) == 63 && TickClockNow() - started > SimulationTickBudgetNs)
            break;
        // Under torch-height control a paused planner still steps, writing nothing.
        if (b.ThcOn == 1 && planner.IsPaused())
        {
            planner.Advance();
            break;
        }
        if (Fill.RingFlushRequest) break;
        if (builtIn ? RingFull(b) : RingFilled(b) > Fill.DeviceFillLimit) break;
        // What the slot moves: a feed per spindle turn, a thread pass (segments blending
        // into one another both move in it), a feed that follows the spindle's speed.
        bool spindle = false, thread = false, follows = false;
        if constexpr (requires { planner.QueuedSegment(0); })
            for (int n = 0; n < std::max(planner.ActiveCount(), 1); ++n)
                if (const TrajectorySegment* seg = planner.QueuedSegment(n))
                {
                    spindle = spindle || seg->spindleSynced;
                    thread = thread || seg->fixedFeed;
                    follows = follows || seg->spindleRpm > 0;
                }
        // A feed that follows its spindle is planned no further ahead of the driver than the
        // ring must hold between two ticks: a change of the spindle's speed reaches the axes
        // that much later.
        if (builtIn && follows && RingFilled(b) >= SpindleFollowSlots()) break;
        ++Fill.SlotsThisTick;
        double step = coarsest;
        if constexpr (requires { planner.ResolvingCycleTime(1, 0.0, 0.0); })
            if (accounted && stepPerSlot)
            {
                step = planner.ResolvingCycleTime(SimulationStepsPerMove, finest, coarsest);
                if (step != planner.GetCycleTime()) planner.SetCycleTimeOfQueue(step);
            }
        int32_t index = b.RingWrite;
        const int32_t slot = LoadRingIndex(b.RingWrite);
        if (!builtIn) RecordDeviceSegmentFrom(planner, index);
        FillSlotFrom(planner, &index);
        if (LoadRingIndex(b.RingWrite) != slot)
        {
            auto mark = [slot](int32_t& last, bool moves)
            {
                if (moves)
                    last = slot;
                else if (last == slot)
                    last = -1; // written over
            };
            mark(Fill.LastSpindleSlot, spindle);
            mark(Fill.LastThreadSlot, thread);
        }
        if (accounted) Fill.SimulatedTime += step;
        Fill.PlannerDoneAtLastSlot = planner.IsDone() ? 1 : 0;
        if constexpr (std::is_same_v<P, TrajectoryPlanner>) KeepPlannerFed(*this);
    }
}
