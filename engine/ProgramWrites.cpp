// What a program writes into the machine through the interpreter, and what the
// interpreter reads of it for its cycles.

#include "engine/ProgramWrites.h"

#include "engine/MotionEngine.h"
#include "engine/UnitLengths.h"
#include "platform/core/Files.h"

namespace
{
// A drawing or a simulation run: the interpreter record comes back at its end, and
// nothing of it may reach the machine's tables or files.
bool DisplayOnly(const MotionEngine& e)
{
    return e.ToolPathRegenerating || e.SimulationFlag || e.Block.SimulationRun;
}

void SetFixtureOffsetOf(void* context, int32_t axis, int32_t fixture, double value)
{
    MotionEngine& e = EngineOf(context);
    // A drawing or a simulation writes its own record, which its end gives back.
    e.Fixtures.SetProgramOffset(axis, fixture, value);
    if (!DisplayOnly(e)) e.FixturesChanged = true; // kept in "fixtures.dat" at shutdown
}

void SetToolValueOf(void* context, int32_t tool, ToolField field, double value)
{
    ToolTable& tools = EngineOf(context).Tools;
    switch (field)
    {
    case ToolField::Height:
        return tools.SetHeight(tool, value);
    case ToolField::HeightWear:
        return tools.SetHeightWear(tool, value);
    case ToolField::XOffset:
        return tools.SetXOffset(tool, value);
    case ToolField::DiameterWear:
        return tools.SetDiameterWear(tool, value);
    case ToolField::Diameter:
        return tools.SetDiameter(tool, value);
    case ToolField::TipRadius:
        return tools.SetTipRadius(tool, value);
    }
}

void SetToolDescriptionOf(void* context, int32_t tool, const char* text)
{
    MotionEngine& e = EngineOf(context);
    if (ToolRecord* record = e.Tools.Find(tool))
    {
        record->Description = text;
        e.ToolsChanged = true;
    }
}

int TriggerInputStateOf(void* context, int32_t input)
{
    const DriverBlock& b = EngineOf(context).Block;
    if (input < InOemTrig1 || input > InOemTrig15 || !b.Inputs[input].Active) return -1;
    return b.Inputs[input].State ? 1 : 0;
}
} // namespace

void ConnectProgramWrites(MotionEngine& e, InterpreterHost& h)
{
    h.CurrentFeedRate = e.FeedRate;
    // The turning defaults are lengths in the machine's unit; a program in the other unit
    // reads them in its own (a lathe in millimetres taking a first pass of 0.1 mm under G20
    // takes 0.0039 inch, not 0.1 inch). The spring passes count; the infeed and the chamfer
    // are angles.
    const TurningCycleDefaults& t = e.TurningCycles;
    auto length = [&e](double v) { return NativeToCurrent(v, e.SetupUnits, e.Setup.Units); };
    h.Turning = {t.Spring,          length(t.DepthFirstPass), length(t.CutDepth), t.InFeed,
                 t.Chamfer,         length(t.XClear),         length(t.ZClear),   length(t.DepthLastPass),
                 length(t.MinDepth)};
    h.SetFixtureOffset = SetFixtureOffsetOf;
    h.SetToolValue = SetToolValueOf;
    h.SetToolDescription = SetToolDescriptionOf;
    h.SaveToolTable = [](void* c) { EngineOf(c).Tools.Save(); };
    h.TriggerInputState = TriggerInputStateOf;
    h.WaitForTrigger = [](void* c, int32_t input) { EngineOf(c).WaitMask |= TriggerWaitBit(input); };
    h.SetDebounce = [](void* c, int32_t count) { EngineOf(c).Block.Debounce = count; };
}

bool TurningMacroCanRun(MotionEngine& e, int macro, int32_t line)
{
    if (DisplayOnly(e)) return true;
    const std::string name = "M" + std::to_string(macro);
    const char* reason = nullptr;
    if (!e.Scripting.Services())
        reason = "no script runner runs macros";
    else if (!platform::FileExists(e.MacroPath(name)))
        reason = "its macro file is missing";
    if (reason == nullptr) return true;
    e.SetStatus("Turning cycle macro " + name + " cannot run: " + reason + ". Run stopped at line " +
                std::to_string(line) + ".");
    e.LogError("Turning cycle macro " + name + " not run (" + reason + "), line " + std::to_string(line));
    DriverBlock& b = e.Block;
    b.RunState = RunIdle;
    // Cycle Start comes back to the cycle rather than passing over it.
    b.ProgramLine = b.CurrentLine = line;
    return false;
}
