// The operator's run commands: Cycle Start, Feed hold, Stop, Rewind, Resume, single
// step and Reset. Each only changes state; the run service feeds the motion on the
// following ticks. RunState: 0 idle, 1 running, 2 paused (the engine writes only 0
// and 1; 2 comes from plug-ins and the driver).
#include "engine/MotionEngine.h"

#include "platform/core/MessageBox.h"
#include "platform/core/NumberText.h"
#include "platform/core/UiThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{
void NotifyPlugins(int code)
{
    for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
        if (g_Plugins.Slots[i].Notify) g_Plugins.Slots[i].Notify(code);
}

void ResetEnabledPlugins()
{
    for (int i = 0; i < g_Plugins.Count && i < PluginTableState::MaxSlots; ++i)
        if (g_Plugins.Slots[i].Enabled && g_Plugins.Slots[i].Reset) g_Plugins.Slots[i].Reset();
}

bool InputAsserted(const DriverBlock& b, int index)
{
    return b.Inputs[index].Active && b.Inputs[index].State == 1;
}

// Cycle Start goes on with work typed by hand, not with the loaded program: an MDI line
// held or still moving, or the tool change an MDI line (or a macro) asked for. The
// program's extents then say nothing of where the machine goes.
bool GoesOnWithHandWork(const MotionEngine& e)
{
    return (e.Run.MdiLineRunning && !e.Planner.IsDone()) ||
           (e.Run.ToolChangeWait && e.Run.ToolChangeLine < 0);
}
} // namespace

void MotionEngine::EmptyRunQueues()
{
    Actions.Read = Actions.Write;
    EmptyCommandList();
    Lines.Write = Lines.Read;
}

void MotionEngine::EndHold()
{
    // Once the held program goes on, or its run ends, the hold is over: a later Cycle Start
    // (at a tool change, after an M0) goes on where the program then stands, neither back
    // to where it was held nor a line further.
    Run.StoppedMidRun = 0;
    Recovery.HeldRestKnown = false;
    if (!Run.Held) return;
    Run.Held = 0;
    if (StatusLine() == HeldStatus || StatusLine() == StoppingStatus) SetStatus(" ");
}

int32_t MotionEngine::FirstLineNotPlanned() const
{
    const DriverBlock& b = Block;
    const int32_t next = b.ProgramLine;
    // Only a line the feeder has just moved past is taken: a line handed over by a
    // script, a plug-in or a button carries a number of its own.
    if ((!Actions.Empty() || Commands.OpCount != 0) && Run.ExecLine + 1 == next && Run.ExecLine >= 0)
        return Run.ExecLine;
    if (!Lines.Empty())
    {
        // A line of the run's own (a macro's); one the operator queued meanwhile (numbered 0
        // by a button, or by the line shown) is not where the program stands.
        const int slot = (Lines.Read + 1) & 0xFFF;
        const int32_t queued = Lines.Line[slot];
        if (RunInForce.LineOfRun[size_t(slot)] && queued >= 0 && queued < next) return queued;
    }
    return next;
}

int32_t MotionEngine::LineUnderWay() const
{
    const DriverBlock& b = Block;
    if (!RingEmpty(b)) return b.Ring[LoadRingIndex(b.RingRead)].LineId;
    if (Planner.QueueDepth() > 0) return Planner.GetExecLineId();
    // At a tool change of the run nothing moves any more: its M6 line is run again.
    if (Run.ToolChangeWait && Run.ToolChangeLine >= 0) return Run.ToolChangeLine;
    return FirstLineNotPlanned();
}

bool MotionEngine::ProgramRunUnderWay() const
{
    // Only a loaded program has a run to go on with: with none, Cycle Start only lets a
    // plug-in's sequence or a macro move the machine, and their motion is their own.
    if (!FileLoaded) return false;
    return Block.RunState == RunRunning || Run.EndOfRun || (Run.ToolChangeWait && Run.ToolChangeLine >= 0);
}

void MotionEngine::EndRunForEmergency()
{
    if (Block.Emergency != 1 || ToolPathRegenerating || !ProgramRunUnderWay()) return;
    KeepEmergencyLine();
    Block.RunState = RunIdle;
    // The tool change is asked again when its line runs again.
    Run.ToolChangeWait = 0;
    // Nothing the run read ahead is executed or planned during the emergency.
    EmptyRunQueues();
}

void MotionEngine::KeepLineUnderWay()
{
    DriverBlock& b = Block;
    RecoveryState& r = Recovery;
    if (!FileLoaded) return;
    const int32_t line = LineUnderWay();
    r.ForgetResume();
    r.ResumeLine = line;
    const LineModes* before = nullptr;
    const LineModes* own = r.NewestOf(line, &before);
    // The line is read again: the record goes back to the state it was read in, whatever
    // the lines read ahead of the motion changed.
    if (own)
    {
        r.ResumeState = StateAfterEntry(before);
        if (before == nullptr) r.ResumeState.Why = "the line before it is no longer in the history";
        r.ResumeModesKnown = r.ResumeState.Known;
        PutBackRunState(r.ResumeState, line);
    }
    // The line's own move was compensated, by a compensation begun before it (a line
    // that turns compensation on leads in from wherever the tool stands, so it can run
    // again). A line no longer kept counts as compensated when compensation is on.
    r.ResumeInCompensation =
        own ? own->CompSide != 0 && (before == nullptr || before->CompSide != 0) : Setup.CompSide != 0;
    r.ResumeFromMachine = own != nullptr && RunsOnFromMachine(own->ActiveMotion);
    if (r.ResumeInCompensation) r.CompensationFrom = r.CompensationStartOf(line);
    r.RestPending = true;
    r.RestLine = line;
    b.ProgramLine = b.CurrentLine = line;
    // An end of the program read ahead of the motion is not reached.
    Run.EndOfRun = 0;
    Setup.M30Seen = 0;
}

std::string MotionEngine::CompensationResumeRefused(int32_t compensationFrom)
{
    const std::string where = compensationFrom >= 0
                                  ? "line " + std::to_string(compensationFrom) + ", where it starts"
                                  : "the line that starts it";
    return "Stopped inside G41/G42: Cycle Start would cut uncompensated. Use Run From Here on " + where +
           ", or Rewind.";
}

void MotionEngine::TakeRestAfterStop()
{
    RecoveryState& r = Recovery;
    const DriverBlock& b = Block;
    if (!r.RestPending) return;
    // In the emergency the device has stopped every axis dead: where it stands once the ring
    // is empty. After a Stop, once everything it asked has ended: the ring has run out, the
    // device has stopped, the planner, the action queue and the commands of a line (a Safe Z
    // lift) are done, no axis is jogged.
    if (!RingEmpty(b) || DeviceIdle != 1) return;
    if (b.Emergency != 1 && (!Planner.IsDone() || !Actions.Empty() || !Lines.Empty() ||
                             Commands.OpCount != 0 || MotionHost.HoldPending))
        return;
    for (const DriverAxis& axis : b.Axes)
        if (axis.GeneratorActive || axis.Homing || axis.HomingBackOff) return;
    for (int a = 0; a < 6; ++a)
        r.RestSteps[a] = b.Axes[a].Position;
    r.RestPending = false;
    r.RestKnown = true;
}

std::string MotionEngine::MovedSinceStop()
{
    const RecoveryState& r = Recovery;
    if (!r.RestKnown) return {};
    static const char* const names[6] = {"X", "Y", "Z", "A", "B", "C"};
    // The tolerance of a hold's way back: a tenth of a millimetre, a hundredth of an inch.
    const double tolerance = Block.CurrentUnits == 1 ? 0.01 : 0.1;
    std::string text;
    for (int a = 0; a < 6; ++a)
    {
        const DriverAxis& axis = Block.Axes[a];
        if (!axis.Enabled || (a >= AxisA && axis.Slaved) || !(StepsPerUnit[a] > 0.0)) continue;
        // A torch height control moves Z on its own.
        if (a == AxisZ && Block.ThcOn) continue;
        const double d = (double(axis.Position) - double(r.RestSteps[a])) / StepsPerUnit[a];
        if (std::fabs(d) <= tolerance) continue;
        text += (text.empty() ? "machine " : ", ") + std::string(names[a]) + " " + (d > 0 ? "+" : "") +
                platform::FormatFixed(d, 4);
    }
    return text;
}

void MotionEngine::KeepEmergencyLine()
{
    // The engine's own end of the compensation is part of where the run stands.
    RunChangeScope own(*this, true, false);
    KeepLineUnderWay();
    if (Setup.CompSide != 0) EndCompensation();
    StandRun(RunPhase::Stopped);
}

void MotionEngine::EndCompensation()
{
    Comp.Cancel();
    Setup.ActiveG[7] = G40;
}

bool MotionEngine::TakeUpLineUnderWay()
{
    DriverBlock& b = Block;
    RecoveryState& r = Recovery;
    // Ending the tool change of a T word typed by hand, or an MDI line's own motion, is not
    // the program going on: the line the program keeps, and where it goes on from, wait for
    // the program's own Cycle Start.
    if (GoesOnWithHandWork(*this)) return true;
    const bool there = r.ResumeLine >= 0 && r.ResumeLine == b.ProgramLine && !Run.RunFromHereActive &&
                       !b.SimulationRun && !ToolPathRegenerating;
    if (there && r.ResumeInCompensation)
    {
        // Said while it stands: Rewind, a program loaded or Run From Here take it away.
        SetStatusWhile(CompensationResumeRefused(r.CompensationFrom),
                       [this]
                       {
                           const RecoveryState& k = Recovery;
                           return k.ResumeInCompensation && k.ResumeLine >= 0 &&
                                  k.ResumeLine == Block.ProgramLine;
                       });
        return false;
    }
    // The line runs again from where the machine stands: moved since it came to rest (a
    // jog, an MDI move, a reference move), the rest of the line would cut from there, at
    // depth, to where the line ends.
    const bool goesOn = r.RestLine >= 0 && r.RestLine == b.ProgramLine && !Run.RunFromHereActive &&
                        !b.SimulationRun && !ToolPathRegenerating;
    if (goesOn && !MovedSinceStop().empty())
    {
        // Said while it stands: moved back, rewound or another program loaded, it goes. A
        // hand move still ending goes on in the text until the machine is at rest.
        SetStatusFollowing(
            [this, line = r.RestLine]
            {
                return "Cycle Start refused: the machine was moved since the program was stopped (" +
                       MovedSinceStop() + "). " + GoOnText(line);
            },
            [this]
            {
                const RecoveryState& k = Recovery;
                return k.RestKnown && k.RestLine >= 0 && k.RestLine == Block.ProgramLine &&
                       !MovedSinceStop().empty();
            });
        return false;
    }
    const bool fromMachine = there && r.ResumeModesKnown && r.ResumeFromMachine;
    double start[6] = {};
    if (there && r.ResumeModesKnown)
    {
        PutBackRunState(r.ResumeState, r.ResumeLine);
        const InterpSetup& s = *r.ResumeState.Setup;
        const double p[6] = {s.PosX, s.PosY, s.PosZ, s.PosA, s.PosB, s.PosC};
        std::copy(p, p + 6, start);
    }
    r.ForgetResume();
    // An arc or a canned cycle is computed from where it started (StartResumedLine).
    if (fromMachine)
    {
        std::copy(start, start + 6, r.StartOfLine);
        r.StartPending = true;
    }
    return true;
}

// The run comes to idle and nothing waits any more: what Feed hold and Stop share.
void MotionEngine::HaltRun()
{
    DriverBlock& b = Block;
    EndHold();
    Lines.Write = Lines.Read;
    Run.SavedRunState = 0;
    b.RunState = RunIdle;
    b.DialogOpen = 0;
    b.DwellActive = b.RapidActive = b.MotionInhibit = 0;
    Cursors.CommandPending = 0;
    Run.LoopCount = 1.0;
    b.ScriptWaitMask = 0;
    if (Probe.UnderWay) EndProbeMove(Probe.SoftLimitMet ? CV_PROBE_END_SOFT_LIMIT : CV_PROBE_END_STOPPED);
    WaitMask = 0;
    Run.ToolChangeWait = 0;
    Probe.Hold = ProbeMove::HoldState::None;
    Probe.Parked = false;
}

// An interrupted simulation ends in the emergency state with the setup of before.
void MotionEngine::EndInterruptedSimulation()
{
    DriverBlock& b = Block;
    if (b.SimulationRun && !b.Emergency)
    {
        b.SimulationRun = 0;
        b.PlannerFillLimit = b.SavedFillLimit;
        b.Emergency = 1;
        b.EmergencyReason = 9;
        RestoreSetup(SimSetup);
        SetFeedRateValue(Setup.Feed);
    }
    b.SimulationRun = 0;
    TakeBackPlanner();
}

void MotionEngine::RestoreProgrammedFeed()
{
    SetFeedRate(ProgrammedFeed);
}

void MotionEngine::CycleStart()
{
    if (platform::CarryToUiThread([this] { CycleStart(); })) return;
    DriverBlock& b = Block;
    PlannerHost& hold = MotionHost;
    // Refused outright, with nothing changed: the operator reads why.
    if (b.Emergency && !ToolPathRegenerating)
    {
        Refuse(Refusal::Emergency);
        return;
    }
    if (b.DialogOpen == 1)
    {
        Refuse(Refusal::DialogOpen);
        return;
    }
    // A held probe move goes on first; the line, program or sequence it belongs to follows.
    if (!(PlugInCycleControl && PlugInCycleRequest) && ResumeProbeMove()) return;
    // A run whose offsets or modes were changed while it stood is not taken up: the operator
    // reads the way on. A line held by hand, or a plug-in's cycle, are not the run's. What
    // is judged is the state at rest: a move by hand still ending would have the program go
    // on from wherever it ends.
    if (!(PlugInCycleControl && PlugInCycleRequest) && !GoesOnWithHandWork(*this))
    {
        if (StandingRunNotAtRest())
        {
            Refuse(Refusal::MachineBusy);
            return;
        }
        if (RefuseResumeOverChange() || RefuseRunWithoutDigitiseFile()) return;
        PutBackMoveModes();
    }
    // A program whose drawing found a macro the line queue cannot take does not start to
    // run into it: the operator reads which, before anything moves.
    if (FileLoaded && Job.MacroOverrunLine >= 0 && b.ProgramLine <= Job.MacroOverrunLine &&
        !(PlugInCycleControl && PlugInCycleRequest) && !GoesOnWithHandWork(*this) && !ToolPathRegenerating)
    {
        SetStatus("Macro Error, BufferOverRun. The macro of line " + std::to_string(Job.MacroOverrunLine) +
                  " gives more lines than the line queue holds (4095): the program is not started.");
        return;
    }
    Jog.JogHeatPending = Jog.JogHeatSpindleOn = 0;
    Jog.JogHeatAxis = 0;

    // Extents measured under other formula axes than the machine now follows say nothing of
    // where it goes: a program about to start is drawn again and runs once the drawing ends.
    if (FileLoaded && b.RunState == RunIdle && b.ProgramLine == 0 && !ToolPathRegenerating &&
        !b.SimulationRun && !Run.ToolChangeWait && !Run.StoppedMidRun && !hold.ResumeInSegment &&
        !Planner.IsPaused() && !ExtentsFollowTheFormulas())
    {
        Run.RunAfterLoad = 1;
        DrawProgram();
        return;
    }
    // A program whose drawing leaves the soft limits runs only when the operator says so.
    const bool handWork = GoesOnWithHandWork(*this);
    if (!handWork && !CheckProgramExtents() &&
        platform::MessageBox("Softlimit warning..continue?", "",
                             platform::MB_YESNO | platform::MB_DEFBUTTON2) != platform::IDYES)
        return;

    if (b.RunState == RunIdle && Run.SingleStep) Run.SavedRunState = 0;

    // A plug-in that controls the cycle gets it.
    if (PlugInCycleControl && PlugInCycleRequest)
    {
        NotifyPlugins(9);
        PlugInCycleRequest = 0;
        RestoreProgrammedFeed();
        ResumeMotion();
        ResumeProbeMove();
        return;
    }

    // The run as this Cycle Start found it: a preparation panel cancelled puts it back whole.
    const RunControl runAtPress = Run;
    const int32_t lineAtPress = b.ProgramLine;
    // After a hold the held line's motion is not repeated (once the program itself goes on:
    // ending a tool change typed by hand leaves the held program where it stands).
    if (!handWork && !hold.ResumeInSegment && !Run.HeldInReverse && Run.StoppedMidRun && !HeldInCycle())
    {
        Run.StoppedByCommand = 0;
        RestoreProgrammedFeed();
        if (!Run.SingleStep) ++b.ProgramLine;
    }
    if (b.DwellCount > 0) StartDwell(0);

    if (Planner.IsPaused())
    {
        if (Planner.QueueDepth() > 0)
        {
            EndRunNote(); // the pause it reported is over
            EndEarlierTexts();
            RestoreProgrammedFeed();
            ResumeMotion();
            // A held MDI line goes on to its end and no further: the loaded program
            // starts only when Cycle Start starts it.
            if (handWork && b.RunState == RunIdle) return;
            b.RunState = RunRunning;
            Run.SavedRunState = 1;
            if (RunInForce.Armed) ArmRunOffsets();
            return;
        }
        // A pause left on an empty planner would hold the first move of the run.
        Planner.Resume();
    }
    // Motion of a line run by hand, or a hold still coming to rest: nothing starts
    // over it. Pressed again while the program runs, Cycle Start has nothing to do.
    // A probe move, or an action of a line run by hand (a G31, an M-code), still to come is
    // motion too: a run started over it would drop it. So are lines run by hand that wait
    // their turn (the parts of a preparation move behind its lift): the run would start in
    // between, under the modes they are still to set.
    const bool handRunPending = b.RunState == RunIdle && !ToolPathRegenerating && !b.SimulationRun &&
                                (!Actions.Empty() || (WaitMask & ProbeWaitMask) != 0 || !Lines.Empty());
    if (!Planner.IsDone() || hold.HoldPending || handRunPending)
    {
        if (b.RunState == RunIdle) Refuse(Refusal::MachineBusy);
        return;
    }
    if (b.RunState != RunIdle) return;
    if (Run.RunFromHereActive) Setup.ActiveMotion = Run.SavedActiveMotion;
    if (b.DwellCount != 0 && Run.LoopCount == 1.0)
    {
        Refuse(Refusal::MachineBusy);
        return;
    }

    // Offsets stored since the last tick are taken into the position before anything is
    // planned from it: the slot writer would add the old ones, and the machine would jump by
    // the difference.
    if (b.ResyncRequest == 1 && !ToolPathRegenerating && RingEmpty(b) && DeviceIdle == 1) ResyncPosition();
    if (!TakeUpLineUnderWay()) return;

    if (Run.SingleStep && !Run.RunFromHereActive)
    {
        if (RingEmpty(b) && Planner.IsDone())
        {
            EndHold();
            StartResumedLine();
            // A run that stood goes on: its lines before the step are still its own.
            RememberLineModes(-1, Planner.AppendedCount(), RunInForce.Armed);
            if (FileLoaded && !Run.ToolChangeWait) ArmRunOffsets();
            StepLine();
        }
        return;
    }
    if (WaitMask == (uint64_t{1} << 55)) WaitMask = 0;

    const bool continuingHeld = !handWork && (hold.ResumeInSegment || Run.StoppedMidRun);
    if (continuingHeld)
    {
        // Continuing a held program: if the machine was moved meanwhile, it goes back
        // to where the run stopped first, and the operator starts again from there.
        // The stop point is kept where the planner works, without the work offsets.
        RestoreProgrammedFeed();
        const double tolerance = Setup.Units == 1 ? 0.01 : 0.1;
        ResyncPosition();
        bool moved = false;
        for (int a = 0; a < 6; ++a)
            moved = moved || std::fabs(Fill.DevicePosition[a] - Fill.WorkOffsetShift[a] -
                                       hold.StoppedPosition[a]) > tolerance;
        if (moved && !b.ThcOn)
        {
            Run.PrepMoveTarget[0] = hold.StoppedPosition[0] - Setup.ToolOffsetX;
            Run.PrepMoveTarget[1] = hold.StoppedPosition[1];
            Run.PrepMoveTarget[2] = hold.StoppedPosition[2] - Setup.ToolLengthZ;
            for (int a = 3; a < 6; ++a)
                Run.PrepMoveTarget[a] = hold.StoppedPosition[a];
            // A hold in a canned cycle stays one: the next Cycle Start takes the cycle up.
            const bool inCycle = HeldInCycle();
            const PanelAnswer answer = PreparationMove();
            if (answer == PanelAnswer::Moved)
            {
                Run.StoppedMidRun = inCycle ? 1 : 0;
                SetRunNote("Press Cycle Again to start program..");
            }
            else if (answer == PanelAnswer::Cancelled)
                KeepRunAfterPanel(runAtPress, lineAtPress,
                                  " Preparation move cancelled: nothing moved. The held program goes on from "
                                  "where it stopped: Cycle Start offers the move back again.");
            RestoreProgrammedFeed();
            return;
        }
    }
    else if (!Run.ToolChangeWait)
        Run.RunStart = Run.RunLast = std::time(nullptr);

    // Run from here's tool change comes before its preparation move, which waits for it.
    // A drawing (the tool path drawn again meanwhile) starts with neither: it moves nothing
    // and changes no tool, and the run from here still waits when it ends.
    const bool fromHereWaits = Run.PrepMovePending && !Run.ToolChangeWait && !ToolPathRegenerating;
    if (fromHereWaits && Run.FromHereTool >= 0)
    {
        ChangeToolFromHere();
        return;
    }
    if (fromHereWaits)
    {
        Run.RunFromHereActive = 0;
        Run.StoppedMidRun = 0;
        const PanelAnswer answer = PreparationMove();
        if (answer != PanelAnswer::Moved)
        {
            if (answer == PanelAnswer::Cancelled)
                KeepRunAfterPanel(runAtPress, lineAtPress,
                                  " Preparation move cancelled: nothing moved." +
                                      std::string(PreparationPrompt));
            return;
        }
        Setup.ActiveMotion = Run.SavedActiveMotion;
        SetRunNote("Press CycleStart to execute from here... ");
        // The machine goes to where the line starts with the offsets in force now: the run
        // counts on them from here.
        ArmRunOffsets();
        StandRun(RunPhase::FromHere);
        return;
    }
    Run.RunFromHereActive = 0;

    if (Run.ToolChangeWait)
    {
        // The tool change ends; a program it came from runs on, and one merely loaded
        // starts only at the next Cycle Start.
        SetStatus(" ");
        if (Run.ToolChangeLine >= 0)
        {
            b.RunState = RunRunning;
            // What was stored during the tool change is what the lines after it are read against.
            if (RunInForce.Armed) ArmRunOffsets();
        }
        RunM6EndMacro();
        if (Run.ToolChangeLine >= 0 && Scripting.Busy()) RunInForce.MacroOfRun = 1;
        if (Run.PrepMovePending)
        {
            // Run from here's tool change is done: its preparation move is next.
            Run.FromHereTool = -1;
            SetRunNote(PreparationPrompt);
        }
        return;
    }
    if (b.RunState != RunIdle) return;

    // A compensating program whose drawing did not run to its end
    // is drawn again before it runs: the look-ahead reads the drawing. The run starts
    // once the drawing has ended.
    if (FileLoaded && !ToolPathReady && !ToolPathRegenerating && b.ProgramLine == 0 && !b.SimulationRun &&
        Comp.Compensates())
    {
        Run.RunAfterLoad = 1;
        DrawProgram();
        return;
    }
    if (!ToolPathRegenerating && !b.SimulationRun) Comp.RunStarts();

    // A held program goes on in the state its held line left, whatever was read ahead of
    // the motion or typed while it was held.
    if (continuingHeld && HeldInCycle())
        TakeUpHeldCycle();
    else if (continuingHeld)
    {
        RestoreHeldLineModes();
        if (!hold.ResumeInSegment) Recovery.ForgetHold();
    }
    // Where a forward run leaves the machine, the display list position of a hold is gone.
    if (!Run.ReverseRun) Recovery.DisplayKnown = false;
    // A real run straight after a simulation plans at the machine's own step, not the
    // simulation's 0.006 s: that would run every move thirty times too fast.
    SetScriptShared(SimulationFlag, b.SimulationRun);
    if (!b.SimulationRun && Planner.IsDone())
    {
        NormalCycleTime = PlannerCycleTime(false);
        Planner.SetCycleTime(NormalCycleTime);
    }
    EndHold();
    EndRunNote();      // a prompt to start the run, or a note of the last one
    EndEarlierTexts(); // what earlier work left on the line is about that work
    StartResumedLine();
    Run.EndOfRun = 0;
    b.DwellActive = 0;
    b.RapidActive = 0;
    b.RunState = RunRunning;
    Run.SavedRunState = 1;
    // A run taken up where it stood (not rewound, ended or loaded since) goes on with its
    // own lines: a Stop in the rest of its held line reads that line again as it was read.
    const bool takenUp = RunInForce.Armed;
    ArmRunOffsets();
    b.CurrentLine = b.ProgramLine;
    Actions.Read = Actions.Write = 0;
    Run.RegenCancel = 0;
    b.ScriptWaitMask = 0;
    WaitMask = 0;
    // The state the run starts in: what its first line finds before it, should the run
    // be cut short there.
    RememberLineModes(-1, Planner.AppendedCount(), takenUp);
}

// The preparation panel was cancelled: the run stands as Cycle Start found it (the held
// line not passed, the move to the line still to come), and the line says so.
void MotionEngine::KeepRunAfterPanel(const RunControl& atPress, int32_t lineAtPress, const std::string& note)
{
    Run = atPress;
    Block.ProgramLine = lineAtPress;
    SetRunNote(note);
}

void MotionEngine::FeedHold()
{
    if (platform::CarryToUiThread([this] { FeedHold(); })) return;
    DriverBlock& b = Block;
    if (PlugInCycleControl)
    {
        NotifyPlugins(8);
        Planner.Pause();
        HoldProbeMove();
        return;
    }
    // A probe move (of a program, a line typed or a script) stops and waits for Cycle Start.
    if (HoldProbeMove())
    {
        SetStatusWhile(ProbeHeldStatus, [this] { return Probe.Hold != ProbeMove::HoldState::None; });
        return;
    }
    if (b.RunState == RunIdle && RingEmpty(b) && Actions.Empty())
    {
        SetStatus("Nothing to Feedhold");
        return;
    }
    // A thread pass cannot be held and taken up on its helix: the operator reads, as the
    // hold is taken, that the thread is spoiled where it stops.
    const bool threadHeld = SpindleFeedAhead(true);
    if (Run.MdiLineRunning)
    {
        Planner.Pause();
        SetRunNote(threadHeld ? ThreadHeldStatus : "MDI line paused..hit CycleStart to continue");
        return;
    }
    if (Run.DebugThisRun) SetStatus("Pause Commanded.");

    // Under compensation, at the end of the run or while a move is being converted
    // the planner only pauses: motion decelerates and waits for Cycle Start.
    if (Setup.CompSide != 0 || Run.EndOfRun || MotionHost.MotionHoldFlag)
    {
        Planner.Pause();
        StandRun(RunPhase::Held);
        if (threadHeld)
            SetRunNote(ThreadHeldStatus);
        else if (b.ProgramLine == 0 && !Planner.IsDone())
            SetRunNote("Paused in end run. No Jogging or Reverse..");
        else if (Setup.CompSide != 0)
            SetRunNote("G41/G42 pause..No jogging or Reverse!!");
        else
            SetRunNote("Note: Cycle Pause in effect..No jogging or Reverse!!");
        return;
    }

    // Hold the program. When the planner has planned everything fed, the moves in the ring
    // run out and the program goes on with the first line whose work never reached the
    // planner: a switch between feed and rapid waits for the cut before it to end, so the
    // retract after a cut is read ahead and waits while the cut still runs.
    const int32_t notPlanned = Run.ReverseRun ? b.ProgramLine : FirstLineNotPlanned();
    Recovery.ForgetHold();
    Recovery.DisplayKnown = false;
    Run.HeldInReverse = Run.ReverseRun;
    Run.ReverseRun = 0;
    b.LineFetched = 0;
    HaltRun();
    EndInterruptedSimulation();
    Run.Held = 1;
    StandRun(RunPhase::Held);
    if (threadHeld)
        SetRunNote(ThreadHeldStatus);
    else if (IsMachineBusy())
        SetStatusWhile(
            StoppingStatus, [this] { return IsMachineBusy(); }, HeldStatus);
    else
        SetStatus(HeldStatus);

    if (b.StopAllRequest)
    {
        b.CurrentLine = b.ProgramLine;
        Planner.Clear();
        FlushRing(b);
        b.ResyncRequest = 1;
    }
    else if (!Planner.IsDone())
    {
        // The segment under way is finished; the planner then comes to rest and the
        // tick takes the stopping point.
        Planner.RequestStopAtSegmentEnd();
        Planner.Abort();
        b.RunState = RunIdle;
        Run.SavedRunState = 0;
        EmptyRunQueues();
        Run.StoppedMidRun = 1;
    }
    else
    {
        b.RunState = RunIdle;
        if (Run.DebugThisRun) SetStatus(" Feedhold at end of line.No Forward check done.");
        Run.SavedRunState = 0;
        // Nothing more was planned: what the ring holds runs out, and the program goes on
        // with the first line that had not reached the planner.
        MotionHost.StoppedLine = notPlanned;
        KeepLineNotPlanned(notPlanned);
        MotionHost.ResumeInSegment = 0;
        MotionHost.HoldPending = 1;
        Run.StoppedMidRun = 0;
    }

    Homing.CancelVerify();
    Actions.Read = Actions.Write;
    EmptyCommandList();
    // Jogs, probe and reference moves end where they are; a reference move cut short
    // references nothing, and the position is taken again from the counts.
    for (int a = 0; a < 6; ++a)
    {
        DriverAxis& axis = b.Axes[a];
        if (axis.GeneratorActive || axis.Homing || axis.HomingBackOff) b.ResyncRequest = 1;
        axis.GeneratorActive = axis.ProbeStop = axis.Homing = axis.HomingBackOff = 0;
    }
}

void MotionEngine::Stop()
{
    if (platform::CarryToUiThread([this] { Stop(); })) return;
    DriverBlock& b = Block;
    ClosePreparationPanel(true);
    // What the Stop itself changes (the compensation it ends) is where the run stands.
    RunChangeScope own(*this, true, false);
    PlugInCycleRequest = 0;
    Jog.JogHeatPending = 0;
    if (Jog.JogHeatSpindleOn)
    {
        SpindleStop();
        Jog.JogHeatSpindleOn = 0;
    }
    Jog.JogHeatAxis = 0;
    // A program run goes on with the line the machine was executing: taken before the
    // ring is emptied and while the compensation read ahead is still known.
    const bool programRun = ProgramRunUnderWay();
    if (programRun) KeepLineUnderWay();
    // A program held by Feed hold goes on with the line the hold kept, from where the hold
    // left the machine, wherever it was moved since.
    const bool held = Run.Held != 0;
    const bool heldRest = held && Recovery.HeldRestKnown;
    int32_t heldSteps[6];
    std::copy(Recovery.HeldRestSteps, Recovery.HeldRestSteps + 6, heldSteps);
    FlushRing(b); // planned steps not yet taken are dropped at once
    EndRunNote();
    EndReadNote();
    if (Run.DebugThisRun) SetStatus("Stop Commanded.");
    // The job that digitised ends here: its file is closed and judged before a plug-in's
    // sequence, told of the stop, says what the file holds.
    EndDigitiseFile();
    NotifyPlugins(-1);

    PlugInBusy = 0;
    Digitising = 0;
    Cursors.PendingMove = false;
    HomeMask = 0;
    ReturnRequest = 0;
    EmptySyncOutputQueue();
    MotionHost.ResumeInSegment = 0;
    RawCoordinates = 0;
    Recovery.ForgetHold();
    Recovery.DisplayKnown = false;
    if (Scripting.RunningScripts() > 0) TerminateScript();

    if (Setup.CompSide != 0)
    {
        EndCompensation();
        SetStatus("G41/G42 job canceled. G40 mode enabled.");
    }

    Run.StoppedByCommand = 1;
    Run.StoppedMidRun = 0;
    Run.ReverseRun = 0;
    HaltRun();
    StandRun(RunPhase::Stopped);
    if (!OvPersist) SetFeedOverride(100.0);
    EndInterruptedSimulation();

    // The program continues, after a Cycle Start, with the line that was moving; with a
    // macro a line of it started and nothing of the macro moving, with that line (going on
    // after it would pass over the cuts the macro had still to make).
    if (!programRun && Planner.QueueDepth() > 0)
        b.ProgramLine = Planner.GetExecLineId();
    else if (!programRun && LineMacro.Active && LineMacro.OfRun && !ToolPathRegenerating)
        b.ProgramLine = LineMacro.Line;
    b.CurrentLine = b.ProgramLine;
    if (held && !programRun)
    {
        // The held line is read again from where the machine stands, in the state it was
        // read in: what the hold put back for its rest, or the lines read ahead, goes.
        const LineModes* before = nullptr;
        if (Recovery.NewestOf(b.ProgramLine, &before) && !Run.HeldInReverse)
        {
            KeptState kept = StateAfterEntry(before);
            if (before == nullptr) kept.Why = "the line before it is no longer in the history";
            PutBackRunState(kept, b.ProgramLine);
        }
        Recovery.RestLine = b.ProgramLine;
        Recovery.RestPending = !heldRest;
        Recovery.RestKnown = heldRest;
        std::copy(heldSteps, heldSteps + 6, Recovery.RestSteps);
    }

    Planner.Abort();
    Planner.Clear();
    FlushRing(b);
    Actions.Read = Actions.Write;
    EmptyCommandList();
    for (int a = 0; a < 6; ++a)
    {
        DriverAxis& axis = b.Axes[a];
        axis.GeneratorActive = axis.ProbeStop = axis.Homing = axis.HomingBackOff = 0;
    }
    b.LineFetched = 0;
    // The M5 macro may do more than stop the spindle, but a Stop never leaves the
    // spindle or the coolant running when there is no macro or no runner for it.
    SpindleStop();
    Spindle.FloodOff();
    Spindle.MistOff();
    RunMacro("M5");
    Homing.CancelVerify();
    b.ResyncRequest = 1;
    if (SafeZStop)
    {
        ResyncPosition();
        Cursors.PendingMove = false;
        QueueAction(ActSafeZ, 0, 0.0);
    }
    b.ThcReset = 1;
}

void MotionEngine::Rewind()
{
    if (platform::CarryToUiThread([this] { Rewind(); })) return;
    DriverBlock& b = Block;
    ClosePreparationPanel(true);
    EmptySyncOutputQueue();
    DisarmRunOffsets();
    Digitise.ClosedUnderRun = false; // the run is given up: its next one starts afresh
    Run.ReverseRun = 0;
    Run.StoppedByCommand = 1;
    // The program starts over from its first line: a run from here waiting for its tool
    // change or its move to the line is given up with the line.
    EndRunFromHere();
    MotionHost.ResumeInSegment = 0;
    Run.StoppedMidRun = 0;
    Run.HeldInReverse = 0;
    EndHold();
    EndRunNote();
    Recovery.ForgetHold();
    Recovery.DisplayKnown = false;
    ToolPathRedraw = 1;
    MotionHost.MotionHoldFlag = 0;
    Run.SavedRunState = 0;
    b.LineFetched = 0;
    if (Run.DebugThisRun) SetStatus("File Rewind Called.");
    b.DwellActive = b.RapidActive = 0;

    // Program safety: with the guard input open nothing planned may run on.
    if (Setup.ProgramSafe && InputAsserted(b, InInput1))
    {
        Planner.Abort();
        FlushRing(b);
        Actions.Read = Actions.Write;
        ResyncPosition();
    }

    b.ExecutingLine = 0;
    b.ProgramLine = 0;
    Recovery.ForgetResume();
    Comp.Cancel();
    Run.ToolChangeWait = 0;

    // Inside subroutines: back to the main program first. A return that refuses
    // (its file cannot be read again) must not keep the rewind going round: the
    // stack is then emptied directly.
    if (CallDepth > 0)
    {
        while (CallDepth > 0)
        {
            const int32_t before = CallDepth;
            ReturnFromSubroutine();
            if (CallDepth >= before) CallDepth = 0;
        }
        Rewind();
        return;
    }

    Run.EndOfRun = 0;
    b.Reserved28A88 = 0;
    Homing.CancelVerify();
    b.ScriptWaitMask = 0;
    WaitMask = 0;
    if (Run.LoopCount != 1.0)
    {
        b.ResyncRequest = 1;
        if (!ZInhibitPersist) ZInhibitOn = 0;
    }

    Planner.SetNextLineId(0);
    Setup.M30Seen = 0;
    b.SimulateToLine = 0;
    b.RunState = RunIdle;
    StoreRingIndex(b.RingRead, 0);
    StoreRingIndex(b.RingWrite, 0);
    Actions.Read = Actions.Write;
    b.CurrentLine = 0;
    Run.ExecLine = 0;
    StampSlotWord(b.Ring[0].LineId, 0);
    if (Setup.CompOffAtEnd) Setup.CompSide = 0;
    if (Setup.LengthOffAtEnd) Setup.ToolLengthZ = Setup.ToolOffsetX = 0;
    if (!MillMachine) Run.LoopCount = 1.0;

    // Repeats: each rewind counts one run off and starts the next; a count of 3 cuts
    // three parts.
    if (Run.LoopCount > 1.0)
    {
        Run.LoopCount -= 1.0;
        if (ZInhibitOn) InhibitDepth -= Run.LoopZStep;
        CycleStart();
    }
    else if (Run.RunAfterLoad)
    {
        Run.RunAfterLoad = 0;
        CycleStart();
    }
}

void MotionEngine::Resume()
{
    if (platform::CarryToUiThread([this] { Resume(); })) return;
    DriverBlock& b = Block;
    if (Run.DebugThisRun) SetStatus("Resume Commanded.");
    if (b.ScriptWaitMask != 0)
    {
        b.ScriptWaitMask = 0;
        return;
    }
    if (WaitMask != 0)
    {
        WaitMask = 0;
        return;
    }
    if (b.RunState == RunPaused)
    {
        if (RefuseResumeOverChange() || RefuseRunWithoutDigitiseFile()) return;
        PutBackMoveModes();
        EndRunNote();
        Planner.Resume();
        b.ScriptWaitMask = 0;
        WaitMask = 0;
        b.RunState = RunRunning;
    }
}

void MotionEngine::ToggleSingleStep()
{
    if (platform::CarryToUiThread([this] { ToggleSingleStep(); })) return;
    DriverBlock& b = Block;
    if (b.RunState == RunPaused) Planner.Resume();
    if (Setup.CompSide != 0 && !Run.SingleStep && b.CurrentLine != 0)
    {
        SetStatus("No Singlestep in runnng G41/G42 program.");
        return;
    }
    Run.SingleStep = !Run.SingleStep;
    if (!Planner.IsDone() && Run.SingleStep)
    {
        Planner.RequestStopAtSegmentEnd();
        EmptyRunQueues();
    }
    if (Run.SingleStep) StandRun(RunPhase::SingleStep);
    b.RunState = RunIdle;
    Run.SavedRunState = 0;

    if (!Run.SingleStep)
    {
        // Back to running: the feed of the line the program goes on with.
        const double feed = LineFeedHistory[b.ProgramLine & 63];
        if (!Cursors.TraversePending && feed != 0 && feed <= RapidFeed && !MotionHost.ResumeInSegment)
            SetFeedRate(feed);
        MotionHost.ResumeInSegment = 0;
    }
    Run.StoppedMidRun = 0;
}

void MotionEngine::StepLine()
{
    DriverBlock& b = Block;
    if (Planner.IsPaused() && Planner.QueueDepth() > 0) Resume();
    if (!FileLoaded || b.RunState != RunIdle) return;
    if (Run.ToolChangeWait)
    {
        RunM6EndMacro();
        SetStatus(" ");
        return;
    }
    if (b.ProgramLine > Job.LastLine || (b.ProgramLine == 0 && Run.ReverseRun))
    {
        Run.EndOfRun = 1;
        Run.StoppedMidRun = 0;
        MotionHost.ResumeInSegment = 0;
        return;
    }
    if (b.ProgramLine < 0) b.ProgramLine = 0;
    Run.MdiLineRunning = 0;
    std::string text;
    if (!GetLine(b.ProgramLine, &text, false)) text = " ";
    const uint32_t refusals = SpindleFeedRefusals;
    RunInForce.FeedingRun = 1;
    if (!b.SimulationRun) RunInForce.MotionOut = 1;
    const bool ok = Comp.ExecuteProgramLine(text, b.ProgramLine);
    RunInForce.FeedingRun = 0;
    StandRun(RunPhase::SingleStep);
    if (!ok || Setup.M30Seen)
    {
        b.RunState = RunIdle;
        Run.EndOfRun = 1;
    }
    else if (SpindleFeedRefusals == refusals) // a feed refused for its spindle is stepped again
        ++b.ProgramLine;
    b.CurrentLine = b.ProgramLine;
    Run.RegenCancel = 0;
}

void MotionEngine::Reset()
{
    if (platform::CarryToUiThread([this] { Reset(); })) return;
    // A drawing the reset cuts short is drawn again once the reset is done.
    const bool drawingCut = ToolPathRegenerating && FileLoaded;
    ResetMachine();
    if (drawingCut) RedrawCutDrawing();
}

void MotionEngine::ResetMachine()
{
    ClosePreparationPanel(true);
    ScriptKept.FirstMarker = 0.0; // a script's IsFirst answers False once more
    DriverBlock& b = Block;
    // Reset while a program runs stops it dead, as any emergency does: it goes on later
    // with the line the machine was executing, taken before the queues are emptied.
    if (!b.Emergency && ProgramRunUnderWay()) KeepEmergencyLine();
    // A simulation (or run from here's reading) the reset cuts short ends there, with the
    // interpreter's record and the planner as they were before it: left running, its frozen
    // ring would swallow every move after.
    if (b.SimulationRun)
    {
        EndRunFromHere();
        EndInterruptedSimulationStart();
    }
    // Drives that shut themselves down are told to clear it, twice, and their status words
    // are forgotten until the ring reports them again.
    if (Threads.ServoRing && Devices != nullptr) Devices->ServoRingClearShutdowns();
    b.Axes[0].SlaveHome = RotSoft ? 999 : 0;
    std::fill(SharedBuffer.begin(), SharedBuffer.end(), 0);
    b.PortWriteValue = -1;
    EmptyCommandList();
    if (TooFastWarning && BuiltInDriver)
    {
        char text[96];
        std::snprintf(text, sizeof text,
                      "Warning!, one or more axis are tuned too fast for current kernel speed of %.0f",
                      KernelFrequency);
        platform::MessageBox(text);
        TooFastWarning = false;
    }

    PlugInCycleRequest = 0;
    Cursors.TraversePending = 0;
    Fill.PlannerDoneAtLastSlot = 0;
    HomeMask = 0;
    PlugInBusy = 0;
    for (RingFill::SyncOutputEntry& e : Fill.SyncOutputQueue)
        e.Line = 9999999;
    Fill.SyncOutputRead = Fill.SyncOutputWrite = 0;
    for (int a = 0; a < 6; ++a)
    {
        b.Inputs[HomeInputOf(a)].State = 0;
        b.Axes[a].Homing = b.Axes[a].HomingBackOff = 0;
    }
    b.RapidActive = 0;
    ReturnRequest = 0;
    MotionHost.MotionHoldFlag = 0;
    b.DwellCount = 0;
    b.RunState = RunIdle;
    CutDrawingShort();
    b.LineFetched = 0;
    if (Scripting.RunningScripts() > 0) TerminateScript();
    Run.StoppedByCommand = 1;
    if (LaserStandby) b.CpuCyclesPerPeriod = b.CpuHz / 5000;
    DualPendingA = DualPendingB = 0;
    Run.RunFromHereActive = 0;
    MotionHost.ResumeInSegment = 0;
    Run.StoppedMidRun = 0;
    EndHold();
    EndRunNote();
    EndReadNote();
    Recovery.ForgetHold();
    Recovery.DisplayKnown = false;
    Lines.Write = Lines.Read = 0;
    Run.SingleStep = 0;
    Run.ReverseRun = 0;
    Run.LoopCount = 1.0;
    b.Reserved28D88 = 0;
    b.MotionInhibit = 0;
    Cursors.CommandPending = 0;
    if (Run.ToolChangeWait)
    {
        Run.ToolChangeWait = 0;
        SetStatus(" ");
    }
    Setup.Params[11000] = 0.0;
    DroSettableValue = 0;

    if (!b.Emergency)
    {
        // Reset while running normally enters the emergency state.
        b.Emergency = 1;
        b.EmergencyReason = 2;
        for (int i = 0; i < OutputSignalCount; ++i)
            if (i != OutCurrentHiLow) b.Outputs[i].Activate = 0;
        SpindleStop();
        Spindle.FloodOff();
        Spindle.MistOff();
        RunMacro("Emergency");
        EmergencyMacroRun = 1;
        // Plug-ins hear every reset, this one too: a device plug-in stops its own output.
        ResetEnabledPlugins();
        return;
    }

    // Leaving the emergency: only after a fresh read of an E-stop read over Modbus.
    if (const EStopReading estop = ReadEStopOverModbus(); !estop.ReadNow)
    {
        SetStatus(estop.Refusal);
        ResetEnabledPlugins();
        return;
    }
    if (b.RaiseLower && (InputAsserted(b, InThcUp) || InputAsserted(b, InThcDown)))
    {
        SetStatus("THC Up or Down Signal Active. Clear it first.");
        ResetEnabledPlugins();
        return;
    }
    EmergencyMacroRun = 0;
    if (!OvPersist) SetFeedOverride(100.0);
    b.RunState = RunIdle;
    Run.LoopCount = 1.0;
    FlushRing(b);
    Actions.Read = Actions.Write;
    EmptyCommandList();
    b.ResyncRequest = 1;
    Planner.Abort();

    // Re-arm the E-stop input: the driver raises the emergency again while it still
    // sees the input.
    b.Inputs[InEStop].Active = 0;
    if (AutoLimit) b.LimitInputActive = 1;
    b.Emergency = 0;
    // The emergency left here and its cause are forgotten now, not at the next tick: an
    // emergency raised before that tick is shown as new and not blamed on this one.
    LastEmergencyReason = 0;
    b.EmergencyReason.Exchange(0);
    EmergencyShown = 0;
    TickerText = "          ";
    for (int a = 0; a < 6; ++a)
        b.Axes[a].Velocity = 0;
    b.Outputs[OutEnable1].Activate = 1;
    auto wait = [this](int milliseconds)
    {
        if (ResetWait)
            ResetWait(milliseconds);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    };
    wait(100);
    b.Inputs[InEStop].Active = 0;
    wait(50);
    b.Inputs[InEStop].Active = 1;

    if (b.Emergency && !ToolPathRegenerating)
    {
        b.Outputs[OutEnable1].Activate = 0;
        // The reset warning; its "Dont Show me this again." box turns it off for good.
        if (WarnOnReset && ShowResetWarning && ShowResetWarning())
        {
            Profile.WriteInt("Preferences", "WarnOnReset", 0);
            WarnOnReset = false;
        }
        for (DriverOutput& out : b.Outputs)
            out.Activate = 0;
        ResetEnabledPlugins();
        return;
    }

    // The emergency is over: the axis enables come on again over the next ticks.
    for (int a = 0; a < 6; ++a)
        Startup.EnableAtStart[a] = b.Outputs[OutEnable1 + a].Active && b.Axes[a].Enabled;
    Startup.StartupTicks = 0;
    b.RunState = RunIdle;
    Run.SavedRunState = 0;
    b.OemToggle = 0; // the driver option of OEM code 165
    SetStatus(" ");
    // Positions count from where the machine was switched on until each axis is referenced.
    ShowUnreferencedAxes();

    // A macro the reset cut short gives the program its modes back before the
    // initialisation line sets its own.
    EndLineMacroIfDone();
    if (InitAllResets || !Run.FirstResetDone)
    {
        ResyncPosition();
        if (InitAllResets) SetStatus(" Initialization Macro Called on reset. ");
        Cursors.PendingMove = false;
        ExecuteLine(ResetInitLine, 0);
    }
    Run.FirstResetDone = 1;
    ResetEnabledPlugins();
}

void MotionEngine::ServiceResetRequest()
{
    DriverBlock& b = Block;
    // The request is taken once: left standing it would toggle the emergency every tick.
    if (b.DriverRequest == 5)
    {
        b.DriverRequest = 0;
        Reset();
    }
    if (b.WatchDog) b.AppWatchdog = 0;
    if (b.Emergency) b.Axes[6].GeneratorActive = 0;
}
