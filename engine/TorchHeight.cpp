// Torch-height control as the engine sees it: the driver raises and lowers Z on the
// THC Up and Down inputs within a band and at a rate the engine gives it, and keeps
// the correction in ThcOffset. The engine switches it, sets the band and the rate,
// and folds the correction into the program's Z.

#include "engine/MotionEngine.h"
#include "platform/core/Saturate.h"

#include <cmath>

namespace
{
int32_t BandSteps(double limit, double zOffset, double steps)
{
    return platform::SaturatedCast<int32_t>((limit + zOffset) * steps);
}
} // namespace

// Torch-height limits in work Z; -999 leaves a limit as it is. The driver holds them
// in machine Z steps.
void MotionEngine::SetTHCLimits(double high, double low)
{
    const double zOffset = Setup.TotalOffset[AxisZ];
    const double steps = StepsPerUnit[AxisZ];
    if (high != -999.0)
    {
        ThcHighLimit = high;
        Block.ThcMax = BandSteps(high, zOffset, steps);
    }
    if (low != -999.0)
    {
        ThcLowLimit = low;
        Block.ThcMin = BandSteps(low, zOffset, steps);
    }
    StampSlotWord(Block.Ring[LoadRingIndex(Block.RingRead)].AxisSteps[AxisZ], GetAxisPosition(AxisZ));
}

// The torch-height correction speed in percent of Z's jog velocity, and the driver's
// correction rate from it.
void MotionEngine::SetTHCSpeed(double percent)
{
    ThcSpeed = percent;
    const double rate = Homing.JogVelocity[AxisZ] * percent / 100.0;
    Block.ThcRate = std::isfinite(rate) && rate > 0 ? platform::SaturatedCast<int32_t>(rate) : 0;
}

void MotionEngine::THCOn()
{
    Block.ThcOn = 1;
    StampSlotWord(Block.Ring[LoadRingIndex(Block.RingRead)].AxisSteps[AxisZ], GetAxisPosition(AxisZ));
}

// The correction is dropped: the planner takes Z from where the axis now stands.
void MotionEngine::THCOff()
{
    Block.ThcReset = 1;
    Block.ThcOn = 0;
    Setup.PosZ = WorkPosition[AxisZ];
    ResyncPosition();
}

// The Z the torch really stands at becomes the program's Z, so the DROs and the next
// moves go on from there without a jump.
void MotionEngine::ZeroTHC()
{
    if (Block.ThcOffset == 0) return;
    Block.ThcReset = 1;
    const double steps = StepsPerUnit[AxisZ];
    const double z = steps != 0.0 ? GetAxisPosition(AxisZ) / steps - Setup.TotalOffset[AxisZ] : 0.0;
    Block.LastTarget[AxisZ] = z;
    Setup.PosZ = z;
    double p[6];
    Planner.CurrentPoint(p);
    p[AxisZ] = z;
    Planner.SetPositionRaw(p[0], p[1], p[2], p[3], p[4], p[5]);
    const double zOffset = Setup.TotalOffset[AxisZ];
    Block.ThcMax = BandSteps(ThcHighLimit, zOffset, steps);
    Block.ThcMin = BandSteps(ThcLowLimit, zOffset, steps);
}
