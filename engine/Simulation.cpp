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

void MotionEngine::SimulateRun()
{
    if (platform::CarryToUiThread([this] { SimulateRun(); })) return;
    DriverBlock& b = Block;
    if (SimulationRefused()) return;
    EndRunKeptForResume();
    b.SimulationRun = 1;
    b.ProgramLine = b.CurrentLine = 0;
    Run.PrepMovePending = 0;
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

    // The next position resynchronisation sets the normal planner step again.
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
    b.SimulationRun = 1;
    b.ProgramLine = 0;
    Run.PrepMovePending = 0;
    ResyncPosition();

    b.SavedFillLimit = b.PlannerFillLimit;
    b.PlannerFillLimit = SimulationFillLimit;
    b.SimulateToLine = line;

    SimSetup = Setup;
    Fill.SimulatedTime = 0.0;
    CycleStart();
    if (b.RunState != RunRunning)
    {
        EndInterruptedSimulationStart();
        return;
    }
    Run.RunFromHereActive = 1;
}

// Cycle Start refused (the soft-limit question answered No): nothing was run, so the
// simulation ends at once with everything as it was.
void MotionEngine::EndInterruptedSimulationStart()
{
    DriverBlock& b = Block;
    b.SimulationRun = 0;
    b.SimulateToLine = 0;
    b.PlannerFillLimit = b.SavedFillLimit;
    RestoreSetup(SimSetup);
    b.ResyncRequest = 1;
}
