// Operations that belong to engine areas built later (line execution, tool offsets,
// feed rate, tool-path display, torch height), in the least form the DRO registry
// needs to work and be tested. Each owner replaces its function here when it lands.

#include "engine/MotionEngine.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Saturate.h"

#include <algorithm>
#include <cmath>

void MotionEngine::RegenerateToolPath()
{
    ++ToolPathRegenerations;
}

// Torch-height limits in work Z; -999 leaves a limit as it is. The driver holds them
// in machine Z steps.
void MotionEngine::SetTHCLimits(double high, double low)
{
    double zOffset = Setup.TotalOffset[AxisZ];
    double steps = StepsPerUnit[AxisZ];
    if (high != -999.0)
    {
        ThcHighLimit = high;
        Block.ThcMax = platform::SaturatedCast<int32_t>((high + zOffset) * steps);
    }
    if (low != -999.0)
    {
        ThcLowLimit = low;
        Block.ThcMin = platform::SaturatedCast<int32_t>((low + zOffset) * steps);
    }
    Block.Ring[LoadRingIndex(Block.RingRead)].AxisSteps[AxisZ] = GetAxisPosition(AxisZ);
}

// The torch-height correction speed in percent of Z's jog velocity, and the driver's
// correction rate from it.
void MotionEngine::SetTHCSpeed(double percent)
{
    ThcSpeed = percent;
    const double rate = Homing.JogVelocity[AxisZ] * percent / 100.0;
    Block.ThcRate = std::isfinite(rate) && rate > 0 ? platform::SaturatedCast<int32_t>(rate) : 0;
}

// Engine operations the command execution calls whose owners come later. Each
// records its call so that tests can see what the executor and the actions asked for.
void MotionEngine::QueueProbe(double x, double y, double z, double a, double b, double c)
{
    const double t[6] = {x, y, z, a, b, c};
    std::copy(t, t + 6, ProbeTarget);
    QueueAction(ActProbe, ExecLine, 0.0);
}
void MotionEngine::StartProbeMove()
{
    NeighbourCalls.push_back("StartProbeMove");
}
void MotionEngine::ResetOverrides()
{
    SpindleOverride = 1.0;
    FeedOverride = 100.0;
    Planner.SetVelocityScale(1.0);
}
void MotionEngine::RecordProbePoint()
{
    NeighbourCalls.push_back("RecordProbePoint");
}
