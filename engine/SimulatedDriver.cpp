// The simulated driver: with no motion driver device the engine plays the
// driver's part itself once per tick, as a driver at 25,000 Hz would, without
// pulses. 500 kernel periods of generator motion and at most 500 ring slots per
// 100 ms tick.
#include "engine/MotionEngine.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr int PeriodsPerTick = 500;
constexpr int SlotsPerTick = 500;
} // namespace

void MotionEngine::SimulateDriver()
{
    DriverBlock& b = Block;
    if (b.IoConfigured == 0) return;
    b.DriverCounter += 251;
    b.KernelHz = 25000;

    // A velocity sample every 21 ticks.
    if (++b.SampleTicks > 20)
    {
        b.SampleTicks = 0;
        for (int a = 0; a < 6; ++a)
        {
            b.PositionDelta[a] = b.Axes[a].Position - b.SampledPosition[a];
            b.SampledPosition[a] = b.Axes[a].Position;
        }
    }

    // An emergency or a halt request stops every generator and ends homing.
    if (b.Emergency == 1 || b.HaltGenerators == 1)
    {
        b.HaltGenerators = 0;
        for (DriverAxis& axis : b.Axes)
        {
            axis.Homing = 0;
            axis.GeneratorActive = 0;
            axis.StopRequest = 1;
            axis.ProbeStop = 0;
        }
        return;
    }

    // One tick of dwell at the simulated rate.
    if (b.DwellCount > 0)
    {
        b.DwellCount -= 5000;
        if (b.DwellCount < 0) StartDwell(0.0);
    }
    if (b.DwellCount != 0) return;

    b.DwellActive = 0;
    for (int a = 0; a < 6; ++a)
        ClampToSoftLimits(RunGenerator(a), a);

    if (RingEmpty(b)) return;
    int32_t read = LoadRingIndex(b.RingRead);
    b.ExecutingLine = b.Ring[read].LineId;
    b.Ring[read].LineId = 0;
    int n = RingFilled(b);
    if (n > SlotsPerTick) n = SlotsPerTick;
    const bool delta = Fill.OutputMode == 1;
    for (int i = 0; i < n; ++i)
    {
        const MotionRingSlot& slot = b.Ring[read];
        for (int a = 0; a < 6; ++a)
            b.Axes[a].Position = delta ? b.Axes[a].Position + slot.AxisSteps[a] : slot.AxisSteps[a];
        read = (read + 1) & RingIndexMask;
        StoreRingIndex(b.RingRead, read);
    }
}

// 500 kernel periods of one axis' generator. Velocities are steps per second x
// 2048; the acceleration is the change per kernel period.
int32_t MotionEngine::RunGenerator(int axisIndex)
{
    DriverAxis& axis = Block.Axes[axisIndex];
    int32_t v = axis.Velocity;
    const int32_t vt = axis.TargetVelocity, acc = axis.Acceleration;
    const int32_t threshold = static_cast<int32_t>(KernelFrequency);
    int32_t& accumulator = GeneratorAccumulator[axisIndex];
    for (int i = 0; i < PeriodsPerTick && axis.GeneratorActive == 1; ++i)
    {
        if (axis.StopRequest == 1)
            v -= acc;
        else
        {
            if (v + acc < vt) v += acc;
            if (v > vt) v -= acc;
        }
        axis.Velocity = v;
        accumulator += v >> 11;
        int step = 0;
        if (accumulator >= threshold)
        {
            accumulator -= threshold;
            step = axis.Direction == 0 ? 1 : -1;
        }
        if (v <= 0)
        {
            axis.GeneratorActive = 0;
            axis.Velocity = 0;
            axis.StopRequest = 0;
            Block.ResyncRequest = 1;
            accumulator = 0;
            break;
        }
        axis.Position += step;
        if (axis.ProbeStop && axisIndex < 6) v = ProbePeriod(axis, v);
    }
    return axis.Position;
}

// One kernel period of a probe move, after the step: where the probe input is asserted
// the count is latched and the generator stops within a period; where nothing was
// touched the move begins to slow down at its ProbeTarget. Returns the velocity the
// generator goes on with.
int32_t MotionEngine::ProbePeriod(DriverAxis& axis, int32_t v)
{
    SimProbe.Sense(Block);
    const DriverInput& probe = Block.Inputs[InProbe];
    if (probe.Active == 1 && probe.State == 1)
    {
        axis.ProbeLatch = axis.Position;
        axis.StopRequest = 1;
        v = std::min<int32_t>(v, axis.Acceleration);
        axis.Velocity = v;
    }
    else if (axis.Direction == 0 ? axis.Position >= axis.ProbeTarget : axis.Position <= axis.ProbeTarget)
        axis.StopRequest = 1;
    return v;
}

// Soft limits apply to referenced axes outside reference moves. The clamp stops
// the generator; it does not move the axis back.
int32_t MotionEngine::ClampToSoftLimits(int position, int axisIndex)
{
    if (axisIndex < 0 || axisIndex >= 6) return position;
    DriverBlock& b = Block;
    DriverAxis& axis = b.Axes[axisIndex];
    if (axis.Homing || axis.HomingBackOff || b.SoftLimitsOn == 0 || b.Referenced[axisIndex] == 0)
        return position;
    int32_t limit;
    if (position < b.SoftMin[axisIndex])
        limit = b.SoftMin[axisIndex];
    else if (position > b.SoftMax[axisIndex])
        limit = b.SoftMax[axisIndex];
    else
        return position;
    b.SoftLimitHit = 1;
    axis.Velocity = 0;
    if (std::llabs(static_cast<long long>(limit) - position) > 5 && b.Emergency == 0)
    {
        b.Emergency = 1;
        b.EmergencyReason = 7;
    }
    axis.StopRequest = 1;
    return limit;
}
