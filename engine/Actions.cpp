// The action queue and the machine actions: what must happen in step with the motion
// (spindle, coolant, units, plane, offsets, tool change, dwell, probing, macros,
// homing, mode switches, output events) waits in the queue and runs once the motion
// planned before it has finished. The engine tick dispatches one entry per tick with
// the ring empty; a path-generation pass dispatches every entry after each line.

#include "engine/MotionEngine.h"
#include "engine/ProgramWrites.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/OperatorDialogs.h"
#include "platform/core/Saturate.h"

#include <algorithm>
#include <cctype>

namespace
{
bool Dry(const MotionEngine& e)
{
    return e.SimulationFlag || e.Block.SimulationRun || e.ToolPathRegenerating;
}

} // namespace

// ---------------------------------------------------------------------------
// Queue and dispatch
// ---------------------------------------------------------------------------

void MotionEngine::QueueAction(int code, int line, double value)
{
    // One pending mode switch is enough.
    if (code == ActModeSwitch && !Actions.Empty() && Actions.HeadCode() == ActModeSwitch) return;
    RunInForce.ActionOfRun[size_t(Actions.Write & ActionQueue::Mask)] = RunInForce.CommandsOfRun;
    if (!Actions.Push(code, line, value))
    {
        LogError("action queue full");
        SetStatus("action queue full");
    }
}

bool MotionEngine::SetOutputPair(short code)
{
    int output;
    bool on;
    switch (code)
    {
    case ActOutput1On:
    case ActOutput1Off:
        output = 0, on = code == ActOutput1On;
        break;
    case ActOutput2On:
    case ActOutput2Off:
        output = 1, on = code == ActOutput2On;
        break;
    case ActOutput3On:
    case ActOutput3Off:
        output = 2, on = code == ActOutput3On;
        break;
    case ActOutput4On:
    case ActOutput4Off:
        output = 3, on = code == ActOutput4On;
        break;
    case ActOutput5On:
    case ActOutput5Off:
        output = 4, on = code == ActOutput5On;
        break;
    case ActOutput6On:
    case ActOutput6Off:
        output = 5, on = code == ActOutput6On;
        break;
    default:
        return false;
    }
    DriverOutput& out = Block.Outputs[OutOutput1 + output];
    if (out.Active && !SimulationFlag && !Block.SimulationRun && !ToolPathRegenerating)
        out.Activate = on ? 1 : 0;
    return true;
}

int32_t MotionEngine::DispatchAction(int32_t /*code*/)
{
    if (Block.DwellActive || Actions.Empty()) return 0;
    const int code = Actions.HeadCode();
    const int line = Actions.HeadLine();
    const double value = Actions.HeadValue();
    // What an action of the run's own puts in force is what the run counts on.
    const bool changesInForce = code == ActToolChange || code == ActToolLengthOffset ||
                                code == ActOriginOffsets || code == ActNoseCompOff || code == ActNoseCompOn ||
                                code == ActUnits;
    const bool ofRun = RunInForce.ActionOfRun[size_t(Actions.Read & ActionQueue::Mask)] != 0;
    RunChangeScope ownChange(*this, changesInForce && ofRun);
    // A macro an action of the run starts is the run's: what it stores, the run counts on.
    // A macro any line's action starts reads its lines in its own modes until it ends.
    struct MacroOwner
    {
        MotionEngine& e;
        bool ofRun, busyBefore;
        uint64_t handOvers;
        int32_t line;
        ~MacroOwner()
        {
            if (ofRun && !busyBefore && e.Scripting.Busy()) e.RunInForce.MacroOfRun = 1;
            if (e.Scripting.HandOvers() != handOvers) e.BeginLineMacro(line);
        }
    } macroOwner{*this, ofRun, Scripting.Busy(), Scripting.HandOvers(), line};
    // The action's line is the line being executed now. In a program's run the G-code
    // lists show it too (a tool change waits for Cycle Start on its M6 line); an action
    // of a button or of a drawing pass leaves the line the operator chose.
    auto markLine = [&]
    {
        Block.ExecutingLine = line;
        if ((Block.RunState == RunRunning || Run.ToolChangeWait) && !ToolPathRegenerating)
            Block.CurrentLine = line;
    };

    // A dwell: the count rides in the code, or in the value when it did not fit.
    if ((code & 0xFF) == ActDwell)
    {
        double count = code == ActDwell ? value : static_cast<double>(code >> 8);
        Actions.Pop();
        StartDwell(count);
        return code;
    }

    switch (code)
    {
    case ActExactStopMode:
    case ActBlendedMode:
        markLine();
        Setup.PathMode = code == ActExactStopMode ? 1 : 2;
        Planner.SetPathMode(Setup.PathMode);
        LastModalLine = line;
        Actions.Pop();
        break;
    case ActUnits:
        markLine();
        Actions.Pop();
        SetUnitsByValue(value != 0.0 ? 1 : 0);
        break;
    case ActFeedRequest:
        markLine();
        LastFeedRequest = value;
        LastFeedRequestLine = line;
        Actions.Pop();
        if (value != 0.0) RunMacro("Feedrate");
        FeedMacroPending = false;
        LastModalLine = line;
        break;
    case ActPlane:
        markLine();
        SetPlane(platform::SaturatedCast<int32_t>(value));
        LastModalLine = line;
        Actions.Pop();
        break;
    case ActToolChange:
        if (!RingEmpty(Block)) return 0; // the tool changes once the machine stands
        markLine();
        ToolChangeNumber = platform::SaturatedCast<int32_t>(value);
        Actions.Pop();
        StartToolChange();
        break;
    case ActToolLengthOffset:
        markLine();
        Actions.Pop();
        ApplyToolLengthArgs();
        break;
    case ActOriginOffsets:
        markLine();
        OriginOffsetsLine = line;
        Actions.Pop();
        UpdateWorkOffsets();
        OriginOffsetsApplied = true;
        break;
    case ActTraverseRate:
        markLine();
        RapidFeed = value;
        LastModalLine = line;
        Actions.Pop();
        break;
    case ActSpindleSpeed:
        markLine();
        SpindleSpeedRequest = platform::SaturatedCast<int32_t>(value);
        SpindleSpeedLine = line;
        Actions.Pop();
        RunSpindleSpeedMacro();
        break;
    case ActSpindleCW:
    case ActSpindleCCW:
    case ActSpindleStop:
        markLine();
        SpindleSpeedLine = line;
        Actions.Pop();
        if (code == ActSpindleStop ||
            (!Block.SimulationRun && !(code == ActSpindleCW && SpindleStartInhibit)))
        {
            PendingMacroNumber = 3 + (code - ActSpindleCW); // M3, M4, M5
            RunMCodeMacro();
        }
        break;
    case ActMacro:
        markLine();
        PendingMacroNumber = platform::SaturatedCast<int32_t>(value);
        Actions.Pop();
        if (IsTurningMacro(PendingMacroNumber) && !TurningMacroCanRun(*this, PendingMacroNumber, line)) break;
        RunMCodeMacro();
        break;
    case ActProbe:
        markLine();
        Actions.Pop();
        StartProbeMove();
        break;
    case ActModeSwitch:
        Actions.Pop();
        RapidMode = PendingRapidMode;
        break;
    case ActSyncFeedOff:
        SyncFeedActive = 0;
        SpindleSyncActive = false;
        Actions.Pop();
        break;
    case ActM6End:
        Actions.Pop();
        RunM6EndMacro();
        break;
    case ActResetOverrides:
        Actions.Pop();
        ResetOverrides();
        break;
    case ActHomeMask:
    {
        Actions.Pop();
        const int mask = platform::SaturatedCast<int32_t>(value);
        if (ExternalHoming)
        {
            HomeMask = mask;
            for (int axis = 0; axis < 6; ++axis)
                if (mask & (1 << axis)) Block.Axes[axis].Homing = 1;
            HomeReturnPending = true;
            // The device references one axis per call.
            if (PluginSlot* device = ActiveDevicePlugin(BuiltInDriver); device && device->Home)
                for (int16_t axis = 0; axis < 6; ++axis)
                    if (mask & (1 << axis)) device->Home(axis);
            break;
        }
        void (MotionEngine::*home[6])() = {&MotionEngine::HomeX, &MotionEngine::HomeY, &MotionEngine::HomeZ,
                                           &MotionEngine::HomeA, &MotionEngine::HomeB, &MotionEngine::HomeC};
        for (int axis = 0; axis < 6; ++axis)
            if (mask & (1 << axis)) (this->*home[axis])();
        break;
    }
    case ActFloodOn:
        Actions.Pop();
        Spindle.FloodOn();
        break;
    case ActFloodOff:
        Actions.Pop();
        Spindle.FloodOff();
        break;
    case ActMistOn:
        Actions.Pop();
        Spindle.MistOn();
        break;
    case ActMistOff:
        Actions.Pop();
        Spindle.MistOff();
        break;
    case ActNoseCompOff:
        Actions.Pop();
        Comp.NoseOff();
        LatheToolRefresh = true;
        break;
    case ActNoseCompOn:
        Actions.Pop();
        Comp.NoseOn(NoseCompRadius, NoseCompTool, NoseCompSide);
        break;
    case ActDevicePurge:
    {
        if (!Planner.IsDone() || !Lines.Empty()) return 0;
        const int n = platform::SaturatedCast<int32_t>(value);
        Actions.Pop();
        if (PluginSlot* device = ActiveDevicePlugin(BuiltInDriver); device && device->Purge)
            device->Purge(static_cast<int16_t>(RawPurge ? n : (n >= 0 && n < 16 ? 1 << n : 0)));
        RawPurge = false;
        break;
    }
    case ActHomeAxis:
    {
        markLine();
        Actions.Pop();
        HomingByCode = true;
        HomingActionBusy = 1;
        void (MotionEngine::*home[6])() = {&MotionEngine::HomeX, &MotionEngine::HomeY, &MotionEngine::HomeZ,
                                           &MotionEngine::HomeA, &MotionEngine::HomeB, &MotionEngine::HomeC};
        if (HomeAxisNumber >= 0 && HomeAxisNumber < 6) (this->*home[HomeAxisNumber])();
        HomingActionBusy = 0;
        HomingByCode = false;
        break;
    }
    case ActCssOn:
    case ActCssOff:
        markLine();
        Actions.Pop();
        Setup.SpindleMode = code == ActCssOn ? G96 : G97;
        break;
    case ActThreadMove:
    {
        // A thread pass moves only while its spindle can be followed; it waits for a
        // spindle start under way.
        const SpindleFollow follow = FollowSpindleForFeed();
        if (follow == SpindleFollow::Starting) return 0;
        RapidMode = false;
        Actions.Pop();
        if (follow != SpindleFollow::Turning)
        {
            RefuseSpindleFeed(follow, true);
            break;
        }
        SpindleSyncActive = true;
        const double saved = Planner.GetVelocityScale();
        Planner.SetVelocityScale(1.0);
        const double* t = ThreadTarget;
        ThreadMove(t[0], t[1], t[2], t[3], t[4], t[5]);
        Planner.SetVelocityScale(saved);
        break;
    }
    case ActEndCannedCycle:
        Actions.Pop();
        InCannedCycle = 0;
        break;
    case ActSafeZ:
        Actions.Pop();
        GotoSafeZ();
        break;
    default:
        if (SetOutputPair(static_cast<short>(code)))
        {
            Actions.Pop();
            break;
        }
        // An output event for the driver, in line with the motion. A full ring
        // would read as empty after one more slot: the event waits for room.
        if (!Dry(*this) && BuiltInDriver)
        {
            if (RingFull(Block)) return 0;
            const int32_t slot = LoadRingIndex(Block.RingWrite);
            Block.Ring[slot].OutputEvent = code;
            Block.Ring[slot].LineId = line;
            StoreRingIndex(Block.RingWrite, slot + 1);
        }
        Actions.Pop();
        break;
    }
    return code;
}

// ---------------------------------------------------------------------------
// Plane, units, tools and offsets
// ---------------------------------------------------------------------------

void MotionEngine::SetPlane(int plane)
{
    ActivePlane = plane;
}

void MotionEngine::SetUnitsByValue(int units)
{
    if (units != 0)
        SetInchUnits();
    else
        SetMetricUnits();
}

void MotionEngine::StartToolChange()
{
    if (Block.SimulationRun) return;
    if (MillMachine && IgnoreToolChange) return;
    RunM6StartMacro(ToolChangeNumber);
    if (!ToolPathRegenerating && !AutoTool)
    {
        Run.SavedRunState = Block.RunState;
        Block.RunState = RunIdle;
    }
}

void MotionEngine::RunM6StartMacro(int tool)
{
    std::copy(Block.LastTarget, Block.LastTarget + 6, Block.ToolChangeStart);
    if (!MillMachine)
    {
        // The program position follows the new tool's offsets, so the tip stays put.
        double newZ = 0.0, newX = 0.0;
        if (tool != 0)
        {
            Setup.SpindleTool = tool;
            newZ = Tools.GetHeight(tool) - Tools.GetHeightWear(tool);
            newX = Tools.GetXOffset(tool) - Tools.GetDiameterWear(tool);
        }
        else
            Setup.SpindleTool = 0;
        // The tool change macro makes the selected tool the current one: on a lathe that is
        // the tool just put in force, whose offsets every later store keeps.
        Setup.SelectedTool = Setup.SpindleTool;
        Setup.PosZ += Setup.ToolLengthZ - newZ;
        Setup.PosX += Setup.ToolOffsetX - newX;
        Setup.ToolLengthZ = newZ;
        Setup.ToolOffsetX = newX;
        CurrentToolRecord = tool;
        CurrentTipRadius = tool != 0 ? Tools.GetTipRadius(tool) : 0.0;
        Setup.NoseRadius = CurrentTipRadius;
        if (tool == 0)
        {
            Setup.TipCode = 0;
            Setup.CompRadius = 0.0;
        }
        else if (const ToolRecord* record = Tools.Find(tool))
            Setup.TipCode = platform::SaturatedCast<int32_t>(record->TipDirection);
        // Under compensation the new tool's nose shift goes on with its offsets.
        Comp.OffsetsReloaded();
    }
    RunMacro("M6Start");
}

void MotionEngine::RunM6EndMacro()
{
    // Its lines (the way back from a tool-change position) are read in the macro's modes.
    if (RunMacro("M6End")) BeginLineMacro(Block.CurrentLine);
    Run.ToolChangeWait = 0;
}

void MotionEngine::ApplyToolLengthArgs()
{
    Setup.ToolLengthZ = ToolLengthArgs[0];
    if (!MillMachine) Setup.ToolOffsetX = ToolLengthArgs[1];
}

void MotionEngine::ApplyToolOffsets()
{
    const int tool = Setup.SpindleTool;
    if (MillMachine)
    {
        // A negative length offset (G44) in force stays negative.
        ExecuteLine((Setup.LengthOffsetMode == 2 ? "G44H" : "G43H") + std::to_string(tool),
                    Block.ProgramLine);
        Block.LastTarget[AxisX] = Setup.PosX;
        Block.LastTarget[AxisZ] = Setup.PosZ;
        return;
    }
    Setup.ToolOffsetX = Tools.GetXOffset(tool) - Tools.GetDiameterWear(tool);
    Setup.ToolLengthZ = Tools.GetHeight(tool) - Tools.GetHeightWear(tool);
    Comp.OffsetsReloaded();
    ResyncPosition();
}

void MotionEngine::SaveToolTable()
{
    Tools.Save();
}

int MotionEngine::UpdateWorkOffsets()
{
    const double work[6] = {Setup.WorkX, Setup.WorkY, Setup.WorkZ, Setup.WorkA, Setup.WorkB, Setup.WorkC};
    const double shift[6] = {Setup.ShiftX, Setup.ShiftY, Setup.ShiftZ,
                             Setup.ShiftA, Setup.ShiftB, Setup.ShiftC};
    for (int i = 0; i < 6; ++i)
        Fill.WorkOffsetShift[i] = Setup.TotalOffset[i] = work[i] + shift[i];
    if (!ToolPathRegenerating && !SimulationFlag) ResyncPosition();
    LastModalLine = OriginOffsetsLine;
    SetTHCLimits(ThcHighLimit, ThcLowLimit);
    return 0;
}

void MotionEngine::TouchOffToolX()
{
    if (TouchOffRefused()) return;
    const int tool = Setup.SpindleTool;
    double current = WorkPosition[AxisX] + Setup.ToolOffsetX;
    double entered = TouchX;
    if (Setup.DiameterMode)
    {
        current = Setup.ToolOffsetX + WorkPosition[AxisX] / 2.0;
        entered = TouchX / 2.0;
    }
    Tools.SetXOffset(tool, Tools.GetDiameterWear(tool) + (current - entered));
    ApplyToolOffsets();
    SetStatus(" Tool Offset Adjusted.");
}

void MotionEngine::TouchOffToolZ()
{
    if (TouchOffRefused()) return;
    const int tool = Setup.SpindleTool;
    Tools.SetHeight(tool, Tools.GetHeightWear(tool) + (Setup.ToolLengthZ + WorkPosition[AxisZ] - TouchZ));
    ApplyToolOffsets();
}

// ---------------------------------------------------------------------------
// Spindle
// ---------------------------------------------------------------------------

void MotionEngine::SpindleCW()
{
    if (CurrentPulleyReversed())
        Spindle.StartCCW();
    else
        Spindle.StartCW();
}

void MotionEngine::SpindleCCW()
{
    if (CurrentPulleyReversed())
        Spindle.StartCW();
    else
        Spindle.StartCCW();
}

void MotionEngine::SetPwmBaseFrequency(double hz)
{
    if (!(KernelFrequency > 0.0) || std::isnan(hz)) return;
    hz = std::max(std::min(hz, KernelFrequency / 6.0), 5.0);
    PwmBaseHz = platform::SaturatedCast<int>(hz);
    // The driver counts one PWM cycle in kernel periods.
    Block.PwmBase = static_cast<int32_t>(KernelFrequency / PwmBaseHz);
}

void MotionEngine::SpindleStop()
{
    Spindle.Stop();
}

void MotionEngine::RunSpindleSpeedMacro()
{
    RunMacro("SpindleSpeed");
}

void MotionEngine::ApplySpindleSpeed()
{
    LastModalLine = SpindleSpeedLine;
    AskSpindleSpeed(SpindleSpeedRequest);
}

// ---------------------------------------------------------------------------
// Macros and scripts
// ---------------------------------------------------------------------------

void MotionEngine::RunMCodeMacro()
{
    MCodePending = false;
    RunMacro("M" + std::to_string(PendingMacroNumber));
}

bool MotionEngine::RunMacro(const std::string& name)
{
    if ((name == "M3" || name == "SpindleSpeed" || name == "M5") && (ToolPathRegenerating || SimulationFlag))
        return false;
    Encoders.LatchCounts();
    if (name.empty()) return false;
    const std::string path = MacroPath(name);
    std::string text = ReadScriptLines(path);
    if (text.empty()) return false;
    if (!HandOverScript(text, path, true, "macro " + name)) return false;
    LastMacroName = name;
    return true;
}

std::string MotionEngine::MacroPath(const std::string& name) const
{
    const std::string path =
        name == "M1076"
            ? platform::JoinPath(ProgramFolder, name + ".m1s")
            : platform::JoinPath(platform::JoinPath(platform::JoinPath(ProgramFolder, "Macros"), ProfileName),
                                 name + ".m1s");
    return platform::FindFileNoCase(path);
}

void MotionEngine::RunScriptFile(const std::string& path)
{
    if (path.empty()) return;
    std::string text = ReadScriptLines(platform::FindFileNoCase(path));
    if (text.empty()) return;
    HandOverScript(text, std::string(), true, "script " + path);
}

void MotionEngine::RunScriptText(const std::string& text)
{
    HandOverScript(text, std::string(), false, "script text");
}

// ---------------------------------------------------------------------------
// Subroutine labels, dwell and the preparation move
// ---------------------------------------------------------------------------

void MotionEngine::StartDwell(double count)
{
    if (BuiltInDriver)
    {
        Block.DwellCount = count > 0.0 ? platform::SaturatedCast<int32_t>(count) : 0;
        return;
    }
    PluginSlot* device = ActiveDevicePlugin(BuiltInDriver);
    if (!device) return;
    Block.DwellCount = 1;
    if (device->Enabled && device->DoDwell) device->DoDwell(count);
}

MotionEngine::PanelAnswer MotionEngine::PreparationMove()
{
    Run.PrepMovePending = false;
    platform::PreparationMoveChoice values{};
    // A lathe's X as its DROs show it, and the X word takes it: a diameter in diameter mode, a
    // radius otherwise. The panel says which.
    const bool diameter = !MillMachine && Setup.DiameterMode;
    if (!MillMachine) values.XName = diameter ? "X (diameter)" : "X (radius)";
    for (int i = 0; i < 6; ++i)
    {
        double t = Run.PrepMoveTarget[i];
        if (i == AxisX && diameter) t *= 2.0;
        if (std::abs(t - WorkPosition[i]) <= 0.01) t = WorkPosition[i];
        values.Target[i] = t;
    }
    values.SafeZ = SafeZHeight;
    // Offered as the program left the spindle at the line it goes on from (or always, with
    // "AutoSpindle"): a program that started it before that line expects it turning.
    const bool programSpindle = Setup.SpindleDir == 2 || Setup.SpindleDir == 3;
    values.StartSpindle = AutoSpindle || programSpindle;

    Block.DialogOpen = 1;
    Run.PrepPanelOpen = 1;
    Run.PrepPanelTakenAway = 0;
    const int result = platform::ShowPreparationMove(values);
    Run.PrepPanelOpen = 0;
    Block.DialogOpen = 0;
    if (Run.PrepPanelTakenAway) return PanelAnswer::TakenAway;
    // Whatever the panel answered, nothing moves in the emergency.
    if (result != 1 || Block.Emergency) return PanelAnswer::Cancelled;

    PrepSpindleStart = values.StartSpindle;
    SetSafeZHeight(values.SafeZ);
    Planner.SetNextLineId(Block.ProgramLine);
    PreserveLineFeed = true;
    // To the target, not by it: in G91 the lines (the lift's among them, which G53 takes
    // by the distance mode too) run in G90 and G91 comes back after.
    const bool incremental = Setup.Incremental == 1;
    if (incremental) ExecuteLine("G90", Block.ProgramLine);
    if (MillMachine) LiftForPreparationMove(values.Target[AxisZ]);
    double* t = values.Target;
    auto f = [](double v) { return platform::FormatFixed(v, 4); };
    // X, Y and the rotaries first; Z arrives last. A lathe's tool that goes in to its target
    // X moves along Z at the X it stands at, outside the target's diameter, and in last.
    bool inwards = false;
    if (!MillMachine)
    {
        ResyncPosition();
        inwards = (diameter ? t[AxisX] / 2.0 : t[AxisX]) < Setup.PosX - 0.0001;
    }
    if (inwards)
        ExecuteLine("G0Y" + f(t[1]) + "Z" + f(t[2]) + "A" + f(t[3]) + "B" + f(t[4]) + "C" + f(t[5]),
                    Block.ProgramLine);
    else
        ExecuteLine("G0X" + f(t[0]) + "Y" + f(t[1]) + "A" + f(t[3]) + "B" + f(t[4]) + "C" + f(t[5]),
                    Block.ProgramLine);
    ExecuteLine("G4P0", Block.ProgramLine); // the corner is not rounded off through the work
    ExecuteLine("G0X" + f(t[0]) + "Y" + f(t[1]) + "Z" + f(t[2]) + "A" + f(t[3]) + "B" + f(t[4]) + "C" +
                    f(t[5]),
                Block.ProgramLine);
    if (incremental) ExecuteLine("G91", Block.ProgramLine);
    if (!PrepSpindleStart) return PanelAnswer::Moved;
    // The program's own direction; clockwise when it left the spindle stopped.
    if (Setup.SpindleDir == 3)
        SpindleCCW();
    else
        SpindleCW();
    return PanelAnswer::Moved;
}

void MotionEngine::ClosePreparationPanel(bool takenAway)
{
    if (!Run.PrepPanelOpen) return;
    if (takenAway) Run.PrepPanelTakenAway = 1;
    platform::ClosePreparationMove();
}

// The panel names the height the move is made at: Z goes up to it (as the safe Z type
// reads it, and never above the soft limit), or to the target when that is higher, before
// anything else moves, whether or not the safe Z moves of the buttons are on.
void MotionEngine::LiftForPreparationMove(double targetZ)
{
    ResyncPosition();
    UpdatePositions();
    // Machine Z less work Z: where a work Z lies on the machine.
    const double toMachine = MachinePosition[AxisZ] - WorkPosition[AxisZ];
    double z = SafeZHeight;
    switch (SafeZType)
    {
    case 1:
        z += toMachine;
        break;
    case 2:
        z += MachinePosition[AxisZ];
        break;
    default:
        break;
    }
    z = std::max(z, targetZ + toMachine);
    if (Block.SoftLimitsOn && z > SoftMaxUnits[AxisZ])
    {
        z = SoftMaxUnits[AxisZ];
        SetStatus(" Safe_Z moved down to softlimit minimum. ");
    }
    if (z <= MachinePosition[AxisZ]) return; // already as high
    // G53 whatever the distance mode; the travel starts once Z is up, not on the way.
    ExecuteLine("G53G0Z" + platform::FormatFixed(z, 4), Block.ProgramLine);
    ExecuteLine("G4P0", Block.ProgramLine);
}

void MotionEngine::ReturnToSavedPosition()
{
    Planner.SavedPosition(Run.PrepMoveTarget);
    PreparationMove();
}
