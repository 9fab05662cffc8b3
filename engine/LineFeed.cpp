// Line feeding: G-code lines become work for the motion side. ExecuteLine hands one
// line to the interpreter now, or parks it in the LineQueue while the engine is
// busy; FeedLines fetches the loaded program's lines while the planner has room;
// RunService, once per tick, drains the queue, keeps the displayed line in step
// with the motion, and ends the run once the machine has come to rest.
#include "engine/FeedAhead.h"
#include "engine/MotionEngine.h"

#include "platform/core/Files.h"
#include "platform/core/UiThread.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
// How many planner segments the feeder lets wait. A setting outside the planner's
// room would either never feed (0) or overrun the planner's queue; one line may
// make a few segments, so some room stays free.
int EffectiveFillLimit(int32_t limit)
{
    return std::clamp<int32_t>(limit, 1, TrajectoryPlanner::StorageCapacity - 8);
}

// A drawing run looks at the clock after its first line, and then as soon as the pace
// so far says half of what is left of the budget could be spent, but at least every
// 16 lines.
constexpr int64_t DrawingLookEvery = 16;

constexpr int32_t kDrawnMovesPerTick = 40000;
} // namespace

int64_t MotionEngine::TickClockNow() const
{
    if (DrawingClock) return DrawingClock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A refused line: nothing of it is executed, the operator reads why, the run stops.
// Status -1 has put its own text on the status line already.
void MotionEngine::RefuseLine(int status)
{
    EmptyCommandList();
    if (status > 0 && status < 210)
        SetStatus(MessageText(status));
    else if (const char* own = InterpreterErrorText(status))
        SetStatus(own);
    Block.RunState = RunIdle;
}

bool MotionEngine::IsFeedBlocked() const
{
    const DriverBlock& b = Block;
    // Lines already waiting count too: a new line never overtakes them, even when the
    // planner has room again before the tick has drained the queue.
    return Planner.QueueDepth() >= EffectiveFillLimit(b.PlannerFillLimit) || b.ScriptWaitMask != 0 ||
           !Actions.Empty() || Commands.OpCount != 0 || Setup.RepeatRequest != 0 || WaitMask != 0 ||
           !Lines.Empty();
}

bool MotionEngine::ExecuteLine(const std::string& line, int32_t lineNumber)
{
    return ExecuteText(line, lineNumber);
}

bool MotionEngine::ExecuteText(std::string_view line, int32_t lineNumber)
{
    // Script, pipe and plug-in threads have the line carried to the UI thread (the
    // look at the thread takes no lock; the hand-over is made only off that thread), with
    // the giver they named for it.
    const LineGiver by = HandedLines::Current();
    if (!platform::OnUiThread())
    {
        bool carried = false;
        std::string refused;
        if (platform::CarryToUiThread(
                [&]
                {
                    HandedLines scope(by);
                    carried = ExecuteText(line, lineNumber);
                    refused = scope.Refused;
                }))
        {
            if (HandedLines* outer = HandedLines::Innermost(); outer && !refused.empty())
                outer->Refused = refused;
            return carried;
        }
    }
    if (OnExecuteLine) OnExecuteLine(std::string(line), lineNumber);
    DriverBlock& b = Block;
    std::atomic_ref<uint8_t>(ScriptsMoving).store(1, std::memory_order_release);
    // During an emergency the line is dropped: nothing may move. The operator reads why.
    if (b.Emergency && !ToolPathRegenerating)
    {
        Refuse(Refusal::Emergency);
        return false;
    }
    // A line from outside the running program takes effect where it is asked, or not at all.
    if (const std::string why = HandedLineRefusal(by); !why.empty())
    {
        RefuseHandedLine(by, line, why);
        return false;
    }
    // Work by hand begins once the run's moves have come to rest: they no longer stand
    // in its way.
    if (RunInForce.MotionOut && !RunInForce.FeedingRun && !IsMachineBusy()) RunInForce.MotionOut = 0;
    Run.ExecLine = lineNumber;
    // The interpreter reads a line up to its first NUL: "G1 X10" NUL "Y20" would
    // move X alone. Such a line (from a script, a plug-in or the MDI) is refused
    // whole and the run stops; a program holding one never loads.
    if (line.find('\0') != std::string::npos)
    {
        SetStatus("G-code line holds a NUL byte: refused. ");
        b.RunState = RunIdle;
        return false;
    }

    // Busy: the line waits its turn behind the motion already planned. A line's macro
    // gives its lines to the queue while its script runs on.
    const bool ofMacro = by == LineGiver::LineMacro && LineMacro.Active;
    if (ofMacro) LineMacro.GaveLines = true;
    const bool heldBack = ofMacro && HoldingMacroLines();
    if (!Run.ForceExecute && (heldBack || IsFeedBlocked()))
    {
        const int next = (Lines.Write + 1) & 0xFFF;
        if (next == Lines.Read)
        {
            OverrunLineQueue(heldBack);
            return false;
        }
        Lines.Write = next;
        Lines.Text[next].assign(line);
        Lines.Line[next] = lineNumber;
        RunInForce.LineOfRun[size_t(next)] = LineOwnedByRun();
        LineMacro.Queued[size_t(next)] = ofMacro ? 1 : 0;
        return true;
    }

    Run.ForceExecute = 0;
    if (ofMacro) ReadingMacroLine();
    Planner.SetNextLineId(lineNumber);
    const uint64_t firstSerial = Planner.AppendedCount();
    RunInForce.CommandsOfRun = LineOwnedByRun();
    RunChangeScope ownChange(*this, RunInForce.CommandsOfRun);
    PrepareInterpreter();
    const int status = rs274ngc_execute(line.data());
    TakeInterpreterState();
    if (InterpreterSucceeded(status))
    {
        RememberLineModes(lineNumber, firstSerial);
        RunCommandList();
        return true;
    }
    RefuseLine(status);
    return false;
}

void MotionEngine::FeedLines()
{
    DriverBlock& b = Block;
    // The program's next line is read in the program's modes, not in those of its macro.
    EndLineMacroIfDone();
    if (b.ProgramLine < 0) b.ProgramLine = 0;
    int count = 0;
    const int64_t started = ToolPathRegenerating ? TickClockNow() : 0;
    int64_t nextLook = 1; // lines fed when the drawing run next looks at the clock
    const int32_t recordsBefore = DisplayRecordCount;

    // M47: the program starts over from its first line.
    if (Setup.RepeatRequest)
    {
        Setup.RepeatRequest = 0;
        if (!ToolPathRegenerating) b.ProgramLine = 0;
    }

    while (Planner.QueueDepth() < EffectiveFillLimit(b.PlannerFillLimit) && b.RunState == RunRunning &&
           b.ScriptWaitMask == 0 && Actions.Empty() && Commands.OpCount == 0 && !Setup.RepeatRequest &&
           Lines.Empty() && WaitMask == 0)
    {
        // A regeneration run draws at most 3999 lines per tick and no more moves than
        // about ten ticks of plain lines would (a canned-cycle line draws dozens of
        // moves), and stops sooner once the tick's budget is spent. The screens stay
        // alive either way.
        ++count;
        if (ToolPathRegenerating &&
            (count >= 4000 || DisplayRecordCount - recordsBefore >= kDrawnMovesPerTick))
            break;
        if (ToolPathRegenerating && count - 1 == nextLook)
        {
            // Stop before the next line would overrun the budget at the pace so far.
            const int64_t fed = count - 1;
            const int64_t spent = TickClockNow() - started;
            const int64_t pace = std::max<int64_t>(spent / fed, 1);
            if (spent + pace >= DrawingTickBudgetNs) break;
            nextLook =
                fed + std::clamp<int64_t>((DrawingTickBudgetNs - spent) / pace / 2, 1, DrawingLookEvery);
        }
        // The run-from-here simulation plans no moves that would hold it back: it too
        // reads at most 3999 lines a tick.
        if (Run.RunFromHereActive && count >= 4000) break;

        // End of the file (or the path dialog's Cancel).
        if (b.ProgramLine > Job.LastLine || Run.RegenCancel)
        {
            if (!Setup.RepeatRequest && !Run.RunAfterLoad) Run.EndOfRun = 1;
            if (BuiltInDriver == 0) b.ResyncRequest = 1;
            Run.RegenCancel = 0;
            break;
        }
        if (b.Emergency && !ToolPathRegenerating)
        {
            Run.EndOfRun = 1;
            break;
        }
        if (b.SimulationRun && b.SimulateToLine != 0 && b.ProgramLine >= b.SimulateToLine)
        {
            Run.EndOfRun = 1;
            SetStatus("File Run/Cycle Complete.");
            break;
        }

        Run.MdiLineRunning = 0;
        std::string_view text;
        if (!GetLineView(b.ProgramLine, &text, false)) text = " ";
        b.LineFetched = 1;
        const uint32_t refusals = SpindleFeedRefusals;
        RunInForce.FeedingRun = 1;
        if (!ToolPathRegenerating && !b.SimulationRun) RunInForce.MotionOut = 1;
        const bool ok = Comp.ExecuteProgramLine(text, b.ProgramLine);
        RunInForce.FeedingRun = 0;
        // A drawing run that something stopped (a failed line, a bad call) ends, so
        // the machine is ready again.
        if (ToolPathRegenerating && (!ok || b.RunState != RunRunning)) Run.EndOfRun = 1;

        if (!ok || Setup.M30Seen)
        {
            if (Setup.M30Seen)
            {
                b.RunState = RunIdle;
                Run.EndOfRun = 1;
            }
            else
            {
                SetStatus(StatusLine() + "Line " + std::to_string(b.ProgramLine) + " ");
                b.CurrentLine = b.ProgramLine;
            }
            continue;
        }
        if (ToolPathRegenerating) DispatchDrawingActions();
        // A feed refused for its spindle is the line the next Cycle Start runs.
        if (!Run.ReverseRun && SpindleFeedRefusals == refusals) ++b.ProgramLine;
    }
}

// Nothing moves during a regeneration run: what it queued is done at once, in order.
void MotionEngine::DispatchDrawingActions()
{
    while (!Actions.Empty())
        DispatchAction(Actions.HeadCode());
}

void KeepPlannerFed(MotionEngine& e)
{
    const DriverBlock& b = e.Block;
    if (b.RunState != RunRunning || e.ToolPathRegenerating || e.Run.EndOfRun || b.DialogOpen == 1) return;
    if (e.Planner.QueueDepth() >= EffectiveFillLimit(b.PlannerFillLimit) || !e.Lines.Empty()) return;
    e.FeedLines();
}

void MotionEngine::RunService()
{
    DriverBlock& b = Block;
    const bool builtIn = BuiltInDriver != 0;
    ServiceInputTriggers();

    // 1. Lines that waited run in order, each with the line id it was queued with; those a
    // line's macro is giving wait until it lets them go. A line the macro did not give (a
    // preparation move's, queued behind a dwell while the spindle's macro runs) is not held.
    const bool holding = HoldingMacroLines();
    while (Planner.QueueDepth() < EffectiveFillLimit(b.PlannerFillLimit) && b.ScriptWaitMask == 0 &&
           Actions.Empty() && Commands.OpCount == 0 && !Lines.Empty() && WaitMask == 0)
    {
        const int next = (Lines.Read + 1) & 0xFFF;
        if (holding && Lines.Read == LineMacro.LetGoUpTo)
        {
            if (LineMacro.Queued[size_t(next)]) break;
            LineMacro.LetGoUpTo = next;
        }
        Lines.Read = next;
        const std::string text = std::move(Lines.Text[Lines.Read]);
        Planner.SetNextLineId(Lines.Line[Lines.Read]);
        Run.ExecLine = Lines.Line[Lines.Read];
        const uint64_t firstSerial = Planner.AppendedCount();
        RunInForce.CommandsOfRun = RunInForce.LineOfRun[size_t(Lines.Read)];
        RunChangeScope ownChange(*this, RunInForce.CommandsOfRun);
        if (LineMacro.Queued[size_t(Lines.Read)]) ReadingMacroLine();
        PrepareInterpreter();
        const int status = rs274ngc_execute(text.c_str());
        TakeInterpreterState();
        if (!InterpreterSucceeded(status))
            RefuseLine(status);
        else
            RememberLineModes(Run.ExecLine, firstSerial);
        // The popped line's commands end the drain until they are executed. A drawing moves
        // nothing: it draws them, does what they queued at once, and reads on (the lines of a
        // macro are drawn as quickly as the program's own).
        if (ToolPathRegenerating && Commands.OpCount != 0)
        {
            RunCommandList();
            DispatchDrawingActions();
        }
    }

    // 2. Commands left by the queue or by lines executed elsewhere.
    if (Actions.Empty() && Commands.OpCount != 0) RunCommandList();
    // A line's macro whose last line has been read gives the program its modes back.
    EndLineMacroIfDone();

    // 3. The displayed line follows the slot the driver works on, also while the moves
    // before a tool change run out (the run state is idle from the moment its M6 is read),
    // and the last moves of a run. Once the ring is empty at the end of a run, the line is
    // that of the last slot the driver ran: the slot at the read index is then an old one.
    if ((Run.EndOfRun || b.RunState == RunRunning || Run.ToolChangeWait) && builtIn)
    {
        const int32_t id = !RingEmpty(b)  ? b.Ring[LoadRingIndex(b.RingRead)].LineId
                           : Run.EndOfRun ? Fill.LastLineId
                                          : 0;
        if (id != 0) b.CurrentLine = id;
    }

    // 5-6. Motion-idle readiness; a simulation shows the line being fed.
    const bool ready = builtIn || DeviceIdle;
    if (b.SimulationRun) b.CurrentLine = b.ProgramLine;

    // 7. With everything at rest: the next step of a verification pass, its report,
    // and a waiting tool change asks for Cycle Start.
    auto atRest = [&] { return Planner.QueueDepth() == 0 && RingEmpty(b) && Actions.Empty() && ready; };
    if (atRest() && Homing.VerifyPending) Homing.RunAxisVerify();
    if (atRest() && Homing.VerifyDone) Homing.ReportAxisVerify();
    // The prompt stands while the tool change waits: whatever ends the wait (Cycle Start,
    // Stop, Rewind, Reset, the emergency) takes it off the line. A refusal of that Cycle
    // Start stands before it while its cause does.
    static const std::string toolChangePrompt = "Press CycleStart after Tool Change";
    if (atRest() && Run.ToolChangeWait && StatusLine() != toolChangePrompt &&
        StatusLine().rfind("Cycle Start refused", 0) != 0)
        SetStatusWhile(toolChangePrompt, [this] { return Run.ToolChangeWait != 0; });

    // 8. The end of the run, once the machine has come to rest.
    if (Run.EndOfRun && RingEmpty(b) && !Run.ToolChangeWait && Planner.QueueDepth() == 0 &&
        b.ScriptWaitMask == 0 && Actions.Empty() && WaitMask == 0 && ready && b.DwellCount == 0 &&
        !PlugInBusy)
    {
        EndOfRunWork();
        return;
    }
    FeedLines();
}

void MotionEngine::EndOfRunWork()
{
    DriverBlock& b = Block;
    // A real run that has ended has nothing left to take up, nor a digitise file to write.
    if (!ToolPathRegenerating && !b.SimulationRun)
    {
        DisarmRunOffsets();
        EndDigitiseFile();
    }
    // What the notes of this run reported ended with it: the comments a drawing or a
    // simulation read, the pauses and prompts of a real run.
    if (ToolPathRegenerating || b.SimulationRun)
        EndReadNote();
    else
        EndRunNote();
    // A drawing or a simulation moved nothing and switched nothing: the end of a real run
    // alone stops the machine, its outputs and its spindle.
    const bool reading = ToolPathRegenerating || b.SimulationRun;
    if (AutoEStop && !b.Emergency && !reading)
    {
        b.EmergencyReason = 10;
        b.Emergency = 1;
    }
    if (AutoTurnOff && !reading)
        for (DriverOutput& out : b.Outputs)
            out.Activate = 0;
    Run.EndOfRun = 0;
    if (ToolPathRegenerating || (b.SimulationRun && b.SimulateToLine == 0))
    {
        Setup.ToolOffsetX = Job.ToolOffsetXAtLoad;
        Setup.ToolLengthZ = Job.ToolLengthZAtLoad;
        Setup.SelectedTool = Job.SelectedToolAtLoad;
    }
    if (M30SpinOff && !reading) SpindleStop();
    Run.StoppedMidRun = 0;

    if (ToolPathRegenerating)
    {
        SetScriptShared(ToolPathRegenerating, 0);
        Display.CloseWriter(); // the display run is over: "Display.dat" can be read

        // "RunData.dat": the unit and the extents the program reached.
        struct
        {
            int32_t Units;
            int32_t Reserved;
            double Max[6];
            double Min[6];
        } data{Setup.Units, 0, {}, {}};
        static_assert(sizeof data == 104);
        std::memcpy(data.Max, Job.ExtentsMax, sizeof data.Max);
        std::memcpy(data.Min, Job.ExtentsMin, sizeof data.Min);
        platform::WriteFileWhole(platform::JoinPath(ProgramFolder, "RunData.dat"),
                                 std::string_view(reinterpret_cast<const char*>(&data), sizeof data));
        Run.RegenCancel = 0;

        // The real run starts from the interpreter state of the moment of loading,
        // never from where the drawing left it.
        RestoreSetup(LoadSetup);
        Setup.Feed = Job.FeedAtLoad;
        TakeBackPlanner();
        ToolPathReady = 1;
        Setup.CompSide = 0;
        Comp.DrawingEnded();

        if (Run.RunAfterLoad)
        {
            Rewind(); // which starts the program
            return;
        }
        if (Run.RegenReturnPending)
        {
            b.ProgramLine = b.CurrentLine = Run.RegenReturnLine;
            Run.RegenReturnPending = 0;
        }
        else
            RewindAfterReading();
    }

    // A simulation of the whole program gives the interpreter back its record of the start:
    // the program goes back to its first line too (as after M30), ready for its run.
    bool simulated = false;
    const bool readingEnded = b.SimulationRun != 0;
    if (b.SimulationRun)
    {
        b.SimulationRun = 0;
        b.PlannerFillLimit = b.SavedFillLimit;
        b.RunState = RunIdle;
        if (b.SimulateToLine == 0)
        {
            const uint8_t m30 = Setup.M30Seen;
            RestoreSetup(SimSetup);
            SetFeedRateValue(Setup.Feed); // the feed of before, which the program's F words changed
            Setup.M30Seen = m30;
            simulated = true;
        }
        else
        {
            Run.PrepMoveTarget[0] = b.LastTarget[0] - Setup.ToolOffsetX;
            Run.PrepMoveTarget[1] = b.LastTarget[1];
            Run.PrepMoveTarget[2] = b.LastTarget[2] - Setup.ToolLengthZ;
            for (int a = 3; a < 6; ++a)
                Run.PrepMoveTarget[a] = b.LastTarget[a];
            Run.PrepMovePending = 1;
            b.CurrentLine = b.ProgramLine;
            SetRunNote(PreparationPrompt);
            KeepToolChangeFromHere();
        }
        Run.SavedActiveMotion = Setup.ActiveMotion;
        const bool fromHere = b.SimulateToLine != 0;
        b.SimulateToLine = 0;
        TakeBackPlanner();
        if (fromHere) AskSpindleFromHere();
    }

    b.ResyncRequest = 1;
    b.RunState = RunIdle;
    if (simulated)
        RewindAfterReading();
    else if (!readingEnded && (Setup.M30Seen || Run.LoopCount > 1.0))
        Rewind();
}

// The repeats of the loop count are real runs: the end of a drawing, a simulation or a run from
// here's reading goes back to the first line without starting one.
void MotionEngine::RewindAfterReading()
{
    const double loops = Run.LoopCount;
    Run.LoopCount = 1.0;
    Rewind();
    Run.LoopCount = loops;
}
