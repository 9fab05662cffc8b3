// Operations that belong to engine areas built later (line execution, tool offsets,
// feed rate, tool-path display, torch height), in the least form the DRO registry
// needs to work and be tested. Each owner replaces its function here when it lands.

#include "engine/MotionEngine.h"

// The current tool's offsets applied again: a mill through G43 H, a lathe directly.
void MotionEngine::ApplyToolOffsets()
{
    int tool = Setup.SpindleTool;
    if (MillMachine)
    {
        ExecuteLine("G43H" + std::to_string(tool), 0);
        return;
    }
    Setup.ToolOffsetX = Tools.GetXOffset(tool) - Tools.GetDiameterWear(tool);
    Setup.ToolLengthZ = Tools.GetHeight(tool) - Tools.GetHeightWear(tool);
    UpdatePositions();
}

void MotionEngine::SetFeedRate(double unitsPerSecond)
{
    FeedRate = unitsPerSecond;
    Setup.Feed = unitsPerSecond;
}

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
