// The engine's side of the interpreter: the seam record filled from the engine
// before each line, and what the interpreter wrote taken back after it.

#include "engine/MotionEngine.h"
#include "engine/ProgramWrites.h"

namespace
{
// M10/M11 and the E word: an output switch in step with the line ids the slots carry.
bool QueueSyncOutputOf(void* context, int32_t line, int32_t output, int32_t on)
{
    MotionEngine& e = EngineOf(context);
    const int next = (e.Fill.SyncOutputWrite + 1) & 0xF;
    if (e.Fill.SyncOutputRead >= 0 && next == (e.Fill.SyncOutputRead & 0xF)) return false;
    e.Fill.SyncOutputQueue[e.Fill.SyncOutputWrite & 0xF] = {line, output, static_cast<uint8_t>(on != 0)};
    e.Fill.SyncOutputWrite = next;
    return true;
}

double ToolValueOf(void* context, int32_t tool, ToolField field)
{
    ToolTable& tools = EngineOf(context).Tools;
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
    case ToolField::Diameter:
        return tools.GetDiameter(tool);
    case ToolField::TipRadius:
        return tools.GetTipRadius(tool);
    }
    return 0.0;
}
} // namespace

void MotionEngine::FillInterpreterHost(InterpreterHost& h)
{
    h.MillMachine = MillMachine;
    h.SimulationFlag = SimulationFlag;
    h.SimulationRun = Block.SimulationRun;
    h.ToolPathRegenerating = ToolPathRegenerating;
    h.RawCoordinates = RawCoordinates;
    h.Resuming = ResumingLine;
    std::copy(ResumeFrom, ResumeFrom + 3, h.ResumeFrom);
    h.RotaryWrapA = RotaryWrapA;
    h.PlasmaHome = PlasmaHome;
    h.M30SpinOff = M30SpinOff;
    h.ExecLine = Run.ExecLine;
    std::copy(G28Home, G28Home + 6, h.G28Home);
    // The interpreter's copies of the engine's own bytes.
    h.InCannedCycle = InCannedCycle;
    h.RapidMode = RapidMode;
    h.StoppedMidRun = Run.StoppedMidRun;
    h.SafeZHeight = SafeZHeight;
    h.LastTargetZ = Block.LastTarget[AxisZ];
    h.ThcOffset = ThcOffsetUnits;
}

void MotionEngine::PrepareInterpreter()
{
    // What changed since the last line was read is that line's (its commands, the actions
    // they started): the history takes it before the next line is read.
    LookAtRecord();
    InterpreterHost& h = InterpHost;
    FillInterpreterHost(h);
    h.Setup = &Setup;
    h.Commands = &Commands;
    h.UserValues = UserValues;
    h.Context = this;
    h.SetStatus = [](void* c, const char* text) { EngineOf(c).SetStatus(text); };
    h.ShowComment = [](void* c, const char* text) { EngineOf(c).ShowProgramComment(text); };
    h.ToolValue = ToolValueOf;
    h.QueueSyncOutput = QueueSyncOutputOf;
    h.FixtureOffset = [](void* c, int32_t axis, int32_t fixture)
    { return EngineOf(c).Fixtures.ProgramOffset(axis, fixture); };
    h.ToSetupUnits = [](void* c, double length) { return EngineOf(c).ToSetupUnits(length); };
    Comp.Prepare(h);
    ConnectProgramWrites(*this, h);
    if (GetInterpreterHost() != &h) SetInterpreterHost(&h);
}

// What the interpreter wrote into the seam becomes the engine's again.
void MotionEngine::TakeInterpreterState()
{
    InterpreterHost& h = InterpHost;
    InCannedCycle = h.InCannedCycle;
    RapidMode = h.RapidMode != 0;
    Run.StoppedMidRun = h.StoppedMidRun;
    if (h.SafeZHeight != SafeZHeight) SetSafeZHeight(h.SafeZHeight); // G99.1 P
    ThcOffsetUnits = h.ThcOffset;
    Comp.TakeBack(InterpHost);
    RawCoordinates = 0; // for one line only, refused or not
    ResumingLine = 0;
}

// The interpreter's record back to its defaults, with the seam filled from the engine
// first (a mill forces units per minute, a lathe keeps its feed mode).
void MotionEngine::InitInterpreter()
{
    PrepareInterpreter();
    ::InitInterpreter();
}

// The start-up's first work offset: the line "G54", run at once whatever the state
// of the machine (the I/O load has just put it in emergency, where lines from the
// operator are refused). The caller applies the work offsets itself, so the
// selection's origin-offset command is taken back off the command list.
void MotionEngine::SelectFixtureG54()
{
    const int32_t ops = Commands.OpCount, values = Commands.ValueCount;
    PrepareInterpreter();
    rs274ngc_execute("G54");
    TakeInterpreterState();
    Commands.OpCount = ops;
    Commands.ValueCount = values;
}
