// The simulated driver: with no motion driver device the engine plays the
// driver's part itself once per tick, as a driver at 25,000 Hz would, without
// pulses. 500 kernel periods of generator motion and at most 500 ring slots per
// 100 ms tick. It holds the axes to the same limits as the virtual motion device
// (platform/core/DriverLimits.h): every step of a generator and every slot taken is
// clamped at the soft limits, and a generator never runs above its velocity limit.
#include "engine/MotionEngine.h"
#include "platform/core/DriverLimits.h"

#include <algorithm>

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
        RunGenerator(a);

    if (RingEmpty(b)) return;
    int32_t read = LoadRingIndex(b.RingRead);
    if (b.SoftLimitHit == 0)
    {
        b.ExecutingLine = b.Ring[read].LineId;
        b.Ring[read].LineId = 0;
    }
    int n = RingFilled(b);
    if (n > SlotsPerTick) n = SlotsPerTick;
    const bool delta = Fill.OutputMode == 1;
    // A slot that runs into a soft limit is the last one taken: the machine stops
    // there, as a driver stops at once, and the next line never begins.
    for (int i = 0; i < n && b.Emergency == 0 && b.SoftLimitHit == 0; ++i)
    {
        const MotionRingSlot& slot = b.Ring[read];
        for (int a = 0; a < 6; ++a)
        {
            const int32_t from = b.Axes[a].Position;
            b.Axes[a].Position = ClampToSoftLimits(delta ? from + slot.AxisSteps[a] : slot.AxisSteps[a], a);
        }
        read = (read + 1) & RingIndexMask;
        StoreRingIndex(b.RingRead, read);
    }
    if (b.SoftLimitHit != 0 && b.Emergency == 0 && !RingEmpty(b))
    {
        int32_t target[6];
        for (int a = 0; a < 6; ++a)
            target[a] = delta ? b.Axes[a].Position + b.Ring[read].AxisSteps[a] : b.Ring[read].AxisSteps[a];
        platform::JudgeHeldSlot(b, target);
    }
}

// 500 kernel periods of one axis' generator. Velocities are steps per second x
// 2048; the acceleration is the change per kernel period.
int32_t MotionEngine::RunGenerator(int axisIndex)
{
    DriverAxis& axis = Block.Axes[axisIndex];
    int32_t v = axis.Velocity;
    const int32_t vt = platform::GeneratorTarget(axis, axisIndex), acc = axis.Acceleration;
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
        if (step != 0)
        {
            // A step refused at a soft limit stopped the generator dead.
            const int32_t wanted = axis.Position + step;
            axis.Position = ClampToSoftLimits(wanted, axisIndex);
            if (axis.Position != wanted) v = 0;
        }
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

// The clamp of a move of the axis from where it stands to position (see
// platform::ClampToSoftLimits): the count the axis may take.
int32_t MotionEngine::ClampToSoftLimits(int position, int axisIndex)
{
    if (axisIndex < 0 || axisIndex >= 6) return position;
    return platform::ClampToSoftLimits(Block, axisIndex, Block.Axes[axisIndex].Position, position);
}
