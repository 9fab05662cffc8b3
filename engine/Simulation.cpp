// Simulation and run from here: the program runs through the ordinary line feeding with
// the ring's write index frozen, so nothing moves. A simulation runs the whole program
// and accounts the time the motion would take (one planner step per slot: 0.006 s, finer
// where the moves are too short for it); its end gives the interpreter and the tool
// state back as they were. Run from here runs the lines before the chosen one without
// planning their moves, so the interpreter reaches that line in the state the program
// leaves it in; a preparation move then brings the machine to where the line starts,
// and the real run goes on from there.
#include "engine/MotionEngine.h"

#include "platform/core/UiThread.h"

namespace
{
constexpr int32_t SimulationFillLimit = 199;
} // namespace

// A run held, stopped or paused is not taken up after a simulation or a run from here,
// which start the program over: what was kept to take it up is spent, so that their Cycle
// Start neither goes on with the held line nor counts the machine moved (the work offsets
// may have changed since the hold).
void MotionEngine::EndRunKeptForResume()
{
    DisarmRunOffsets();
    MotionHost.ResumeInSegment = 0;
    Run.HeldInReverse = 0;
    EndHold();
    Recovery.ForgetHold();
    Recovery.ForgetResume();
    Recovery.DisplayKnown = false;
}

// Neither may start over a running program or moving axes: the frozen ring would stop
// the machine dead wherever it is.
bool MotionEngine::SimulationRefused()
{
    DriverBlock& b = Block;
    if (b.Emergency)
    {
        Refuse(Refusal::Emergency);
        return true;
    }
    // The drawing works on the interpreter's record until its end has given the machine's
    // back: started before that, a simulation would keep the drawing's record (the tool
    // its last M6 named, its modes) as the one to return to. The drawing runs the program
    // (the run state says running): it is the cause to name, not the machine.
    if (RefusedWhileDrawing("Simulate or run from here")) return true;
    if (b.RunState != RunIdle || !Planner.IsDone() || !RingEmpty(b) || !Actions.Empty() || IsMachineBusy())
    {
        Refuse(Refusal::MachineBusy);
        return true;
    }
    if (!FileLoaded)
    {
        SetStatus("No file loaded. ");
        return true;
    }
    return false;
}

bool MotionEngine::RefusedWhileDrawing(const std::string& what)
{
    if (!ToolPathRegenerating) return false;
    SetStatusWhile("The program is still being drawn. " + what + " once the drawing has ended.",
                   [this] { return ToolPathRegenerating != 0; });
    return true;
}

bool MotionEngine::RunCanBeTakenUp()
{
    return RunPhaseStandsStill(RunPhaseNow());
}

int32_t MotionEngine::LineRunGoesOnFrom() const
{
    const DriverBlock& b = Block;
    // At the program's own tool change the list keeps the tool change's line until it ends.
    if (Run.ToolChangeWait && Run.ToolChangeLine >= 0) return Run.ToolChangeLine;
    // Held at the end of a move: the held line's motion is done, Cycle Start passes it.
    if (Run.StoppedMidRun && !MotionHost.ResumeInSegment && !Run.HeldInReverse && !Run.SingleStep &&
        !HeldInCycle())
        return b.ProgramLine + 1;
    return b.ProgramLine;
}

bool MotionEngine::RunOwnsListLine()
{
    switch (RunPhaseNow())
    {
    case RunPhase::Idle:
    case RunPhase::Drawing:
    case RunPhase::Simulating:
        return false;
    default:
        return true;
    }
}

bool MotionEngine::ChooseListLine(int32_t line)
{
    DriverBlock& b = Block;
    if (line == b.CurrentLine) return true;
    if (!RunOwnsListLine())
    {
        b.CurrentLine = line;
        return true;
    }
    const int32_t kept = b.CurrentLine;
    SetStatusWhile("G-code list line " + std::to_string(line) + " not taken: the program is " +
                       RunPhaseName(RunPhaseNow()) + " at line " + std::to_string(kept) +
                       ", which the list shows. Rewind first to choose another line.",
                   [this] { return RunOwnsListLine(); });
    return false;
}

// A simulation starts the program over from its first line and ends at its last: a run
// that can still be taken up is not given up for it without a word.
bool MotionEngine::SimulationWouldEndRun()
{
    if (!RunCanBeTakenUp()) return false;
    const int32_t line = Recovery.ResumeLine >= 0 ? Recovery.ResumeLine : Block.ProgramLine;
    SetStatusWhile(
        "Simulate refused: the program is " + std::string(RunPhaseName(RunPhaseNow())) + " at line " +
            std::to_string(line) +
            " and Cycle Start goes on with it. To simulate it, Rewind first (the run is then given up).",
        [this] { return RunCanBeTakenUp(); });
    return true;
}

void MotionEngine::SimulateRun()
{
    if (platform::CarryToUiThread([this] { SimulateRun(); })) return;
    DriverBlock& b = Block;
    if (SimulationRefused() || SimulationWouldEndRun()) return;
    EndRunKeptForResume();
    EndRunFromHere();
    LendPlanner();
    b.SimulationRun = 1;
    b.ProgramLine = b.CurrentLine = 0;
    ResyncPosition();

    b.SimulateToLine = 0;
    b.SavedFillLimit = b.PlannerFillLimit;
    b.PlannerFillLimit = SimulationFillLimit;
    Fill.SimulatedTime = 0.0;

    // What the end of the simulation gives back.
    Job.ToolOffsetXAtLoad = Setup.ToolOffsetX;
    Job.ToolLengthZAtLoad = Setup.ToolLengthZ;
    Job.SelectedToolAtLoad = Setup.SelectedTool;
    SimSetup = Setup;
    SimSetup.Feed = FeedRate; // the feed the machine moves at, which the program's F words change

    // The simulation's own planner step; its end gives the machine's back.
    NormalCycleTime = PlannerCycleTime(true);
    Planner.SetCycleTime(NormalCycleTime);
    CycleStart();
    if (b.RunState != RunRunning) EndInterruptedSimulationStart();
}

void MotionEngine::RunFromHere(int32_t line)
{
    if (platform::CarryToUiThread([this, line] { RunFromHere(line); })) return;
    DriverBlock& b = Block;
    if (SimulationRefused()) return;
    if (line < 0 || line > Job.LastLine)
    {
        SetStatus("Run from here: line " + std::to_string(line) + " is not in the program. ");
        return;
    }
    // The run goes on from this line, with the offsets in force when the machine gets there.
    EndRunKeptForResume();
    LendPlanner();
    b.SimulationRun = 1;
    b.ProgramLine = 0;
    Run.PrepMovePending = 0;
    ResyncPosition();

    b.SavedFillLimit = b.PlannerFillLimit;
    b.PlannerFillLimit = SimulationFillLimit;
    b.SimulateToLine = line;
    Run.FromHereTool = -1;

    SimSetup = Setup;
    SimSetup.Feed = FeedRate;
    Fill.SimulatedTime = 0.0;
    CycleStart();
    if (b.RunState != RunRunning)
    {
        EndInterruptedSimulationStart();
        return;
    }
    Run.RunFromHereActive = 1;
}

// The tool in force when run from here started is the one in the spindle (or at the turret's
// cutting place): the lines before changed no tool. A different one they asked for last is
// changed to first, as their own tool change would (M6Start, the wait, M6End), so that the
// preparation move and the cuts after it run with the tool and the offsets the program has
// there. A mill that ignores tool changes ignores this one too.
void MotionEngine::KeepToolChangeFromHere()
{
    const int32_t standing = SimSetup.SpindleTool;
    const int32_t tool = Run.FromHereTool;
    if (tool < 0 || tool == standing || (MillMachine && IgnoreToolChange))
    {
        Run.FromHereTool = -1;
        return;
    }
    // Until the change the spindle holds the tool of before (a mill's M6 read ahead named the new one).
    Setup.SpindleTool = standing;
    SetRunNote(" Press CycleStart for the tool change to tool " + std::to_string(tool) + " (tool " +
               std::to_string(standing) + " is in force), then for the preparation move. Check Spindle");
}

void MotionEngine::ChangeToolFromHere()
{
    DriverBlock& b = Block;
    const int32_t tool = Run.FromHereTool;
    Run.RunFromHereActive = 0;
    EndRunNote();
    // The spindle tool a mill's M6 names, as the program's own line does.
    if (MillMachine) Setup.SpindleTool = tool;
    AskForToolChange(tool, b.ProgramLine, false);
    // A machine that changes its tools itself waits for nobody: the move comes next.
    if (!Run.ToolChangeWait)
    {
        Run.FromHereTool = -1;
        SetRunNote(PreparationPrompt);
    }
}

void MotionEngine::EndRunFromHere()
{
    if (!Run.PrepMovePending && Run.FromHereTool < 0 && !Run.RunFromHereActive) return;
    Run.PrepMovePending = 0;
    Run.FromHereTool = -1;
    Run.RunFromHereActive = 0;
    EndRunNote(); // its prompt promised the tool change or the move
}

// Cycle Start refused (the soft-limit question answered No), or Reset: nothing moved, so the
// simulation ends at once with everything as it was.
void MotionEngine::EndInterruptedSimulationStart()
{
    DriverBlock& b = Block;
    b.SimulationRun = 0;
    b.SimulateToLine = 0;
    b.PlannerFillLimit = b.SavedFillLimit;
    RestoreSetup(SimSetup);
    SetFeedRateValue(Setup.Feed);
    TakeBackPlanner();
    b.ResyncRequest = 1;
}

void MotionEngine::LendPlanner()
{
    if (PlannerLent.Lent) return;
    PlannerLent.Settings = Planner.Settings();
    PlannerLent.NormalCycleTime = NormalCycleTime;
    PlannerLent.SpindleSpeedRequest = SpindleSpeedRequest;
    PlannerLent.RapidFeed = RapidFeed;
    PlannerLent.Lent = true;
}

// Called where a reading run ends, and by every tick: whatever ended it, nothing moves the
// machine with what the reading left in the planner.
void MotionEngine::TakeBackPlanner()
{
    if (!PlannerLent.Lent || Block.SimulationRun || ToolPathRegenerating) return;
    PlannerLent.Lent = false;
    Planner.RestoreSettings(PlannerLent.Settings);
    NormalCycleTime = PlannerLent.NormalCycleTime;
    SpindleSpeedRequest = PlannerLent.SpindleSpeedRequest;
    RapidFeed = PlannerLent.RapidFeed;
    // What scripts read ("IsLoading") and what the engine's moves ask is the reading's end.
    SetScriptShared(SimulationFlag, 0);
}

// The lines before run from here's own asked for their spindle speed (an S word, G96 or G97)
// without asking the spindle: it is asked now as the S word's own action asks it, so that the
// line runs at the program's speed (its surface speed, regulated over the cut) and the speed
// shown is the speed sent. Lines that asked nothing leave the operator's speed.
void MotionEngine::AskSpindleFromHere()
{
    if (Setup.SpindleSpeed == SimSetup.SpindleSpeed && Setup.SpindleMode == SimSetup.SpindleMode) return;
    SpindleSpeedRequest = Setup.SpindleSpeed;
    SpindleSpeedLine = Block.ProgramLine;
    RunSpindleSpeedMacro();
}
