// Operations that belong to engine areas built later (line execution, tool offsets,
// feed rate, tool-path display, torch height), in the least form the DRO registry
// needs to work and be tested. Each owner replaces its function here when it lands.

#include "engine/MotionEngine.h"
#include "platform/core/ErrorLog.h"

#include <algorithm>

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
        Block.ThcMax = TruncateToInt((high + zOffset) * steps);
    }
    if (low != -999.0)
    {
        ThcLowLimit = low;
        Block.ThcMin = TruncateToInt((low + zOffset) * steps);
    }
    Block.Ring[LoadRingIndex(Block.RingRead)].AxisSteps[AxisZ] = GetAxisPosition(AxisZ);
}

// The torch-height correction speed in percent; the driver rate follows when the jog
// velocities exist in the engine.
void MotionEngine::SetTHCSpeed(double percent)
{
    ThcSpeed = percent;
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
void MotionEngine::HomeX()
{
    NeighbourCalls.push_back("HomeX");
}
void MotionEngine::HomeY()
{
    NeighbourCalls.push_back("HomeY");
}
void MotionEngine::HomeZ()
{
    NeighbourCalls.push_back("HomeZ");
}
void MotionEngine::HomeA()
{
    NeighbourCalls.push_back("HomeA");
}
void MotionEngine::HomeB()
{
    NeighbourCalls.push_back("HomeB");
}
void MotionEngine::HomeC()
{
    NeighbourCalls.push_back("HomeC");
}
void MotionEngine::EndAxisVerify()
{
    NeighbourCalls.push_back("EndAxisVerify");
}
void MotionEngine::RecordProbePoint()
{
    NeighbourCalls.push_back("RecordProbePoint");
}
