// The offsets in force follow what is stored for them: the work origin is the stored row
// of the fixture in force, the tool offsets the stored values of the tool in force.

#include "engine/MotionEngine.h"

#include "platform/core/NumberText.h"

#include <algorithm>
#include <cmath>

InterpSetup& MotionEngine::MachineSetup()
{
    if (ToolPathRegenerating) return LoadSetup;
    if (Block.SimulationRun) return SimSetup;
    return Setup;
}

const InterpSetup& MotionEngine::MachineSetup() const
{
    return const_cast<MotionEngine&>(*this).MachineSetup();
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
    // A mill measures the tool in the spindle: its length goes on (as G43 H of that tool
    // would put it on), also at a tool change, where the length of the tool taken out is
    // still on until the program's G43 for the new one.
    if (MillMachine)
    {
        if (s.LengthOffsetMode == 0) s.LengthOffsetMode = 1;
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

bool MotionEngine::TouchOffRefused()
{
    // A drawing or a simulation works on the interpreter's record: the touch-off would set
    // its position, not the machine's.
    if (DisplayOnlyRunUnderWay())
    {
        SetStatus(std::string("Touch-off not stored: the program is being ") +
                  (ToolPathRegenerating ? "drawn" : "simulated") + ". Touch off when that has ended.");
        return true;
    }
    if (Setup.SpindleTool > 0 && Setup.SpindleTool < ToolTable::ToolCount) return false;
    SetStatus(MillMachine ? "Touch-off not stored: no tool is in the spindle (tool 0). Change to the tool "
                            "(T.. M6) first."
                          : "Touch-off not stored: no tool is in force (T0, or offset number 00). Select "
                            "the tool with its offsets (T0101) first.");
    return true;
}

// ---------------------------------------------------------------------------------------
// What a program's run counts on
// ---------------------------------------------------------------------------------------

const char* RunPhaseName(RunPhase phase)
{
    switch (phase)
    {
    case RunPhase::Idle:
        return "idle";
    case RunPhase::Drawing:
        return "being drawn";
    case RunPhase::Simulating:
        return "being simulated";
    case RunPhase::Running:
        return "running";
    case RunPhase::MacroOfRun:
        return "waiting for its macro";
    case RunPhase::ToolChangeWait:
        return "waiting at a tool change";
    case RunPhase::Held:
        return "held";
    case RunPhase::Stopped:
        return "stopped";
    case RunPhase::ProgramStop:
        return "stopped at M0/M1";
    case RunPhase::SingleStep:
        return "in single step";
    case RunPhase::FromHere:
        return "at its run-from-here start";
    case RunPhase::Count:
        break;
    }
    return "?";
}

namespace
{
// Differences below this many millimetres are the rounding of a unit change.
constexpr double RunChangeTolerance = 1e-6;
} // namespace

RunOffsets::Set MotionEngine::OffsetsInForceNow()
{
    InterpSetup& s = MachineSetup();
    // The machine's record holds its offsets in the machine's unit; a nose radius shift of
    // the compensation is not an offset anyone stored.
    const double mm = Block.CurrentUnits == 1 ? 25.4 : 1.0;
    RunOffsets::Set v{};
    for (int axis = 0; axis < 6; ++axis)
    {
        const bool angular = axis >= AxisA && AngularAxis[axis - AxisA];
        v[size_t(axis)] = s.TotalOffset[axis] * (angular ? 1.0 : mm);
    }
    const bool shifted = &s == &Setup && !MillMachine;
    v[6] = (s.ToolOffsetX + (shifted ? Comp.NoseRadiusOffsetX() : 0.0)) * mm;
    v[7] = (s.ToolLengthZ + (shifted ? Comp.NoseRadiusOffsetZ() : 0.0)) * mm;
    return v;
}

RunPhase MotionEngine::RunPhaseNow()
{
    const DriverBlock& b = Block;
    if (ToolPathRegenerating) return RunPhase::Drawing;
    if (b.SimulationRun) return RunPhase::Simulating;
    if (!RunInForce.Armed) return RunPhase::Idle;
    if (Run.ToolChangeWait && Run.ToolChangeLine >= 0) return RunPhase::ToolChangeWait;
    // A script the run waits for: its own macro, or one the operator started meanwhile,
    // after which the run is fed again.
    if (b.RunState != RunRunning && Scripting.Busy() && Run.SavedRunState == RunRunning)
        return RunInForce.MacroOfRun ? RunPhase::MacroOfRun : RunPhase::Running;
    if (b.RunState == RunRunning && !Planner.IsPaused()) return RunPhase::Running;
    if (b.RunState == RunPaused) return RunPhase::Held;
    return RunInForce.Standing;
}

void MotionEngine::ArmRunOffsets()
{
    // Without a loaded program there is no run to count on anything: the motion Cycle Start
    // lets go then (a plug-in's sequence) is its own.
    if (ToolPathRegenerating || Block.SimulationRun || !FileLoaded) return;
    RunOffsets& r = RunInForce;
    r.Armed = true;
    // A run that stands still for a reason not named is taken as stopped.
    r.Standing = RunPhase::Stopped;
    r.Expected = OffsetsInForceNow();
    // It runs again: the state it stood in is taken anew when it next stands.
    Standing.Taken = false;
}

void MotionEngine::DisarmRunOffsets()
{
    RunInForce.Armed = false;
    Standing.Taken = false;
    Recovery.StateMissing.clear();
    Recovery.StateMissingLine = -1;
}

void MotionEngine::StandRun(RunPhase why)
{
    if (!RunInForce.Armed) return;
    RunInForce.Standing = why;
    // Stood once, a run keeps the state it first stood in (a Stop after a Feed hold, a
    // second press of single step): what was changed in between stays a change.
    if (!Standing.Taken)
    {
        Standing.Stand = why;
        TakeStandingState();
    }
}

InterpreterHost MotionEngine::HostAsNextLineFindsIt()
{
    InterpreterHost h = InterpHost;
    FillInterpreterHost(h);
    return h;
}

void MotionEngine::TakeStandingState()
{
    StandingState& s = Standing;
    if (!s.Setup) s.Setup = std::make_unique<InterpSetup>();
    *s.Setup = Setup;
    s.Host = HostAsNextLineFindsIt();
    s.ProgrammedFeed = ProgrammedFeed;
    s.Taken = true;
}

void MotionEngine::StandingFollowsOwnChange(const InterpSetup& before, const InterpreterHost& hostBefore,
                                            double feedBefore)
{
    // What the run's own work changed after it stood: a byte, member or feed that still
    // holds what it stood in takes the new value; one someone else changed meanwhile stays
    // a change for Cycle Start to name.
    auto* stood = reinterpret_cast<uint8_t*>(Standing.Setup.get());
    const auto* was = reinterpret_cast<const uint8_t*>(&before);
    const auto* now = reinterpret_cast<const uint8_t*>(&Setup);
    for (size_t i = 0; i < sizeof(InterpSetup); ++i)
        if (now[i] != was[i] && stood[i] == was[i]) stood[i] = now[i];
    const InterpreterHost hostNow = HostAsNextLineFindsIt();
    CopyHostMembers(HostMembersChanged(hostBefore, hostNow) & ~HostMembersChanged(hostBefore, Standing.Host),
                    Standing.Host, hostNow);
    if (ProgrammedFeed != feedBefore && Standing.ProgrammedFeed == feedBefore)
        Standing.ProgrammedFeed = ProgrammedFeed;
}

std::vector<std::string> MotionEngine::StandingChanges()
{
    if (!Standing.Taken) return {};
    StandEngineValues now;
    now.ProgrammedFeed = ProgrammedFeed;
    return StandingDifferences(Standing, Setup, HostAsNextLineFindsIt(), now,
                               RunPhaseNow() == RunPhase::ToolChangeWait);
}

void MotionEngine::PutBackMoveModes()
{
    if (!Standing.Taken || !Standing.Setup) return;
    // Every move sets them, the engine's own preparation move and Safe Z lift too: the run
    // goes on with its own (a hold then refines them from the line it stopped in).
    Setup.ActiveMotion = Standing.Setup->ActiveMotion;
    Setup.LastLinearMotion = Standing.Setup->LastLinearMotion;
}

bool MotionEngine::StandingRunNotAtRest()
{
    const DriverBlock& b = Block;
    if (!RunInForce.Armed || b.RunState != RunIdle || Planner.IsPaused() ||
        !RunPhaseStandsStill(RunPhaseNow()))
        return false;
    bool generators = GeneratorBusy;
    for (int a = 0; a < 6; ++a)
        generators = generators || b.Axes[a].GeneratorActive;
    // A line run by hand whose moves wait in the command list (a rapid after a feed waits
    // for the switch between them) is motion still to come.
    bool movesToCome = false;
    for (int32_t op = std::max(Cursors.CommandNextOp, 0); op < Commands.OpCount && !movesToCome; ++op)
        switch (Commands.Ops[op])
        {
        case CmdStraightFeed:
        case CmdStraightTraverse:
        case CmdArcFeed:
        case CmdStraightProbe:
        case CmdHomeAxis:
        case CmdCircleCW:
        case CmdCircleCCW:
        case CmdThreadMove:
            movesToCome = true;
            break;
        default:
            break;
        }
    // Actions and lines still to run are refused after the judgement, as Cycle Start always did.
    return !Planner.IsDone() || !RingEmpty(b) || DeviceIdle != 1 || generators || movesToCome;
}

bool MotionEngine::LineOwnedByRun()
{
    return RunInForce.FeedingRun || (RunInForce.MacroOfRun && Scripting.Busy());
}

std::string MotionEngine::RunOffsetsChange()
{
    const RunOffsets& r = RunInForce;
    if (!r.Armed) return {};
    const RunOffsets::Set now = OffsetsInForceNow();
    static const char* const names[RunOffsets::Values] = {"work X", "work Y", "work Z", "work A",
                                                          "work B", "work C", "tool X", "tool length Z"};
    const double unit = Block.CurrentUnits == 1 ? 25.4 : 1.0;
    std::string text;
    for (int i = 0; i < RunOffsets::Values; ++i)
    {
        const double d = now[size_t(i)] - r.Expected[size_t(i)];
        if (std::fabs(d) <= RunChangeTolerance) continue;
        const bool angular = i >= AxisA && i < 6 && AngularAxis[i - AxisA];
        const double shown = angular ? d : d / unit;
        text += (text.empty() ? "" : ", ") + std::string(names[i]) + " " + (shown > 0 ? "+" : "") +
                platform::FormatFixed(shown, 4);
    }
    return text;
}

bool MotionEngine::RunOffsetsChangeStands()
{
    return RunInForce.Armed && !RunOffsetsChange().empty();
}

std::string MotionEngine::GoOnText(int32_t line)
{
    return "The rest would not cut where the program says: Run From Here on line " + std::to_string(line) +
           ", or Rewind.";
}

void MotionEngine::WatchOffsetsUnderRun()
{
    RunOffsets& r = RunInForce;
    if (!Scripting.Busy()) r.MacroOfRun = 0;
    const RunPhase phase = RunPhaseNow();
    const RunPhase last = r.LastSeen;
    r.LastSeen = phase;
    if (!r.Armed) return;
    // Fed again (or waiting for a macro of its own), the run no longer stands in what it
    // stood in: whichever way it went on, the next stand takes its state anew.
    if (phase == RunPhase::Running || phase == RunPhase::MacroOfRun) Standing.Taken = false;
    // At a tool change of the run, and while a macro of it works, the run takes what is in
    // force: the lines after them are read against it. So it does when it is fed again.
    if (phase == RunPhase::ToolChangeWait || phase == RunPhase::MacroOfRun ||
        (phase == RunPhase::Running && (last == RunPhase::ToolChangeWait || last == RunPhase::MacroOfRun)))
    {
        r.Expected = OffsetsInForceNow();
        return;
    }
    if (phase != RunPhase::Running) return;
    const std::string change = RunOffsetsChange();
    // Lines the operator queued meanwhile (a zeroing's G10 lines) run first: the hold would
    // drop them. No line of the program is read while they wait.
    if (change.empty() || !Lines.Empty()) return;
    // Changed under the running program (or under a script it waits for): the moves planned already are the
    // old offsets', the lines read next would be the new ones'. It is held where it is.
    const int32_t line = LineUnderWay();
    Run.MdiLineRunning = 0; // a line typed meanwhile does not make the program's hold an MDI pause
    FeedHold();
    // Held also when it stood between two lines waiting for a script: the script's end
    // does not give the run back.
    Run.SavedRunState = 0;
    StandRun(RunPhase::Held);
    SetStatusWhile("Program held: the offsets in force changed while it ran (" + change + "). " +
                       GoOnText(line),
                   [this] { return RunOffsetsChangeStands(); });
}

std::string MotionEngine::StandingChangeText()
{
    const RunPhase phase = RunPhaseNow();
    if (!RunInForce.Armed || !RunPhaseStandsStill(phase)) return {};
    // At the tool change of the run its tool's offsets come into force: the offsets rule
    // takes them there (WatchOffsetsUnderRun).
    const std::string offsets = phase == RunPhase::ToolChangeWait ? std::string() : RunOffsetsChange();
    // The state the run would go on in could not be rebuilt: it is not guessed.
    if (!Recovery.StateMissing.empty())
        return "Cycle Start refused: the state the program stood in at line " +
               std::to_string(Recovery.StateMissingLine) + " cannot be rebuilt (" + Recovery.StateMissing +
               "). ";
    std::string modes;
    for (const std::string& change : StandingChanges())
        modes += (modes.empty() ? "" : ", ") + change;
    if (offsets.empty() && modes.empty()) return {};
    std::string text = "Cycle Start refused: ";
    if (!modes.empty())
        text += "the state the program stood in changed while it was " + std::string(RunPhaseName(phase)) +
                " (" + modes + ")";
    if (!modes.empty() && !offsets.empty()) text += "; ";
    if (!offsets.empty())
        text += std::string("the offsets in force changed while the program was ") + RunPhaseName(phase) +
                " (" + offsets + ")";
    return text + ". ";
}

bool MotionEngine::RefuseResumeOverChange()
{
    const std::string change = StandingChangeText();
    if (change.empty()) return false;
    const DriverBlock& b = Block;
    const bool missing = !Recovery.StateMissing.empty();
    const int32_t line = missing                    ? Recovery.StateMissingLine
                         : Recovery.ResumeLine >= 0 ? Recovery.ResumeLine
                                                    : b.ProgramLine;
    // Motion only paused (under compensation) stands in the run: it is stopped first.
    const bool paused = b.RunState != RunIdle;
    // Said while it stands: the old values stored (or the modes set) back, the run gone on
    // from a line, rewound, ended or another program loaded, it goes. Nothing moves.
    const bool modes = !missing && Standing.Taken && !StandingChanges().empty();
    SetStatusWhile(change + (modes ? "Set it back as it was, or: " : "") + (paused ? "Stop, then: " : "") +
                       GoOnText(line),
                   [this] { return !StandingChangeText().empty(); });
    return true;
}

MotionEngine::RunChangeScope::RunChangeScope(MotionEngine& e, bool ownedByRun, bool countsOffsets)
    : engine_(e)
{
    RunOffsets& r = e.RunInForce;
    const bool outermost = r.Measuring++ == 0;
    counts_ = outermost && ownedByRun && countsOffsets && r.Armed;
    if (counts_) before_ = e.OffsetsInForceNow();
    // Only while the run stands is there a state to keep up: a running line costs no copy.
    folds_ = outermost && ownedByRun && r.Armed && e.Standing.Taken;
    if (folds_)
    {
        setupBefore_ = std::make_unique<InterpSetup>(e.Setup);
        hostBefore_ = e.HostAsNextLineFindsIt();
        feedBefore_ = e.ProgrammedFeed;
    }
}

MotionEngine::RunChangeScope::~RunChangeScope()
{
    RunOffsets& r = engine_.RunInForce;
    --r.Measuring;
    StandingState& s = engine_.Standing;
    if (folds_ && s.Taken && s.Setup)
    {
        FoldStandingChange(*s.Setup, *setupBefore_, engine_.Setup);
        FoldStandingHostChange(s.Host, hostBefore_, engine_.HostAsNextLineFindsIt());
        if (engine_.ProgrammedFeed != feedBefore_) s.ProgrammedFeed = engine_.ProgrammedFeed;
    }
    if (!counts_ || !r.Armed) return;
    const RunOffsets::Set after = engine_.OffsetsInForceNow();
    for (size_t i = 0; i < after.size(); ++i)
        r.Expected[i] += after[i] - before_[i];
}
