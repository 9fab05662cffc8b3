// The offsets in force follow what is stored for them: the work origin is the stored row
// of the fixture in force, the tool offsets the stored values of the tool in force.

#include "engine/MotionEngine.h"

#include <cmath>

InterpSetup& MotionEngine::MachineSetup()
{
    if (ToolPathRegenerating) return LoadSetup;
    if (Block.SimulationRun) return SimSetup;
    return Setup;
}

namespace
{
// The tool whose stored values give the offsets in force: on a mill the tool of the
// length offset on (G43 or G44 and its H), none under G49; on a lathe the current tool.
// Sign: -1 under G44, whose offsets are the negated lengths.
struct ToolInForce
{
    bool Any;
    int Tool;
    double Sign;
};
ToolInForce ToolOf(const MotionEngine& e, const InterpSetup& s)
{
    if (!e.MillMachine) return {true, s.SpindleTool, 1.0};
    return {s.LengthOffsetMode != 0, s.LengthOffsetTool, s.LengthOffsetMode == 2 ? -1.0 : 1.0};
}

// The tool offsets X and Z in force from the stored values of the tool in force. A mill
// adds its wear to the lengths (and has no X offset in mill mode); a lathe's wear is taken
// off them.
void StoredToolOffsets(const MotionEngine& e, const InterpSetup& s, const ToolInForce& t, double& x,
                       double& z)
{
    const ToolTable& tools = e.Tools;
    if (e.MillMachine)
    {
        z = t.Sign * (tools.GetHeight(t.Tool) + tools.GetHeightWear(t.Tool));
        x = s.MillMode ? 0.0 : t.Sign * (tools.GetXOffset(t.Tool) + tools.GetDiameterWear(t.Tool));
        return;
    }
    z = tools.GetHeight(t.Tool) - tools.GetHeightWear(t.Tool);
    x = tools.GetXOffset(t.Tool) - tools.GetDiameterWear(t.Tool);
}

// The planner stands where it stood; the program position takes up the change, as a G43
// or a tool change does. The engine's nose compensation works on the interpreter's record:
// there the offsets in force carry its shift besides, which goes on again.
void TakeStoredTool(MotionEngine& e, InterpSetup& s)
{
    const ToolInForce t = ToolOf(e, s);
    if (!t.Any) return;
    double x, z;
    StoredToolOffsets(e, s, t, x, z);
    const bool compensated = &s == &e.Setup && !e.MillMachine;
    const double shiftX = compensated ? e.Comp.NoseRadiusOffsetX() : 0.0;
    const double shiftZ = compensated ? e.Comp.NoseRadiusOffsetZ() : 0.0;
    const double tolerance = FixtureTable::InForceTolerance;
    if (std::fabs(x - (s.ToolOffsetX + shiftX)) <= tolerance &&
        std::fabs(z - (s.ToolLengthZ + shiftZ)) <= tolerance)
        return;
    s.PosX += s.ToolOffsetX - x;
    s.PosZ += s.ToolLengthZ - z;
    s.ToolOffsetX = x;
    s.ToolLengthZ = z;
    if (compensated) e.Comp.OffsetsReloaded();
}
} // namespace

void MotionEngine::TakeStoredOffsets()
{
    Fixtures.TakeStoredRow();
    TakeStoredTool(*this, MachineSetup());
    if (DisplayOnlyRunUnderWay()) TakeStoredTool(*this, Setup);
}

void MotionEngine::StoreToolOffsetInForce(int axis, double offset)
{
    InterpSetup& s = Setup;
    // A mill without a length offset on takes the current tool's, as G43 does.
    if (MillMachine && s.LengthOffsetMode == 0)
    {
        s.LengthOffsetMode = 1;
        s.LengthOffsetTool = s.SpindleTool;
    }
    const ToolInForce t = ToolOf(*this, s);
    if (axis == AxisX)
    {
        s.ToolOffsetX = offset;
        const double wear = Tools.GetDiameterWear(t.Tool);
        Tools.SetXOffset(t.Tool, MillMachine ? t.Sign * offset - wear : offset + wear);
    }
    else
    {
        s.ToolLengthZ = offset;
        const double wear = Tools.GetHeightWear(t.Tool);
        Tools.SetHeight(t.Tool, MillMachine ? t.Sign * offset - wear : offset + wear);
    }
}
