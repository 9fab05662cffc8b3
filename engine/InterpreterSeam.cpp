// The engine's side of the interpreter: the seam record filled from the engine,
// and one line run through the interpreter into the command-list executor.

#include "engine/MotionEngine.h"

namespace
{
MotionEngine& Of(void* context)
{
    return *static_cast<MotionEngine*>(context);
}

double ToolValueOf(void* context, int32_t tool, ToolField field)
{
    ToolTable& tools = Of(context).Tools;
    switch (field)
    {
    case ToolField::Height:
        return tools.GetHeight(tool);
    case ToolField::HeightWear:
        return tools.GetHeightWear(tool);
    case ToolField::XOffset:
        return tools.GetXOffset(tool);
    case ToolField::DiameterWear:
        return tools.GetDiameterWear(tool);
    }
    return 0.0;
}
} // namespace

void MotionEngine::SyncInterpreterHost()
{
    InterpreterHost& h = InterpHost;
    h.MillMachine = MillMachine;
    h.SimulationFlag = SimulationFlag;
    h.SimulationRun = Block.SimulationRun;
    h.ToolPathRegenerating = ToolPathRegenerating;
    h.RawCoordinates = RawCoordinates;
    h.RotaryWrapA = RotaryWrapA;
    h.PlasmaHome = PlasmaHome;
    h.M30SpinOff = M30SpinOff;
    h.ExecLine = ActionLine;
    std::copy(G28Home, G28Home + 6, h.G28Home);
    h.InCannedCycle = InCannedCycle;
    h.RapidMode = RapidMode;
    h.StoppedMidRun = StoppedMidRun;
    h.SafeZHeight = SafeZHeight;
    h.LastTargetZ = Block.LastTarget[AxisZ];
    h.ThcOffset = ThcOffsetUnits;
    h.Commands = &Commands;
    h.UserValues = UserValues;
    h.Context = this;
    h.SetStatus = [](void* c, const char* text) { Of(c).SetStatus(text); };
    h.ToolValue = ToolValueOf;
    h.FixtureOffset = [](void* c, int32_t axis, int32_t fixture)
    { return Of(c).Fixtures.Offset(axis, fixture); };
    h.ToSetupUnits = [](void* c, double length) { return Of(c).ToSetupUnits(length); };
}

// What the interpreter wrote into the seam becomes the engine's again.
void MotionEngine::TakeInterpreterState()
{
    const InterpreterHost& h = InterpHost;
    InCannedCycle = h.InCannedCycle;
    RapidMode = h.RapidMode != 0;
    StoppedMidRun = h.StoppedMidRun;
    SafeZHeight = h.SafeZHeight;
    ThcOffsetUnits = h.ThcOffset;
}

int MotionEngine::RunLine(const std::string& line, int32_t lineNumber)
{
    // The interpreter works on the one process-wide setup record.
    if (&Setup != &TheSetup)
    {
        LogError("Line not run: this engine does not own the interpreter's setup record: " + line);
        return -1;
    }
    ActionLine = lineNumber;
    Planner.SetNextLineId(lineNumber);
    SyncInterpreterHost();
    SetInterpreterHost(&InterpHost);
    int status = rs274ngc_execute(line.c_str());
    TakeInterpreterState();
    if (status == 0 || status == 1) RunCommandList();
    return status;
}
