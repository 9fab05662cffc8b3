// Subroutines and the tool-change pause. M98 reaches the engine as a call: to an
// "O" label of the loaded program (the feeder jumps there) or to a separate file,
// which replaces the loaded program until M99 reloads the caller. Each call pushes
// a frame; repeats push further frames that run the body again. M6 queues the tool
// change and holds the run until Cycle Start.
#include "engine/MotionEngine.h"

#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Saturate.h"

#include <algorithm>

void MotionEngine::IndexSubroutineLabels()
{
    ProgramLabels = Program.Labels();
    LabelCount = static_cast<int32_t>(ProgramLabels.size());
}

// Calls nested deeper than the stack holds stop the run. The operator is told once:
// by a message box when the program runs; the drawing of the program at loading puts
// it on the status line and in the error log instead of a second box.
namespace
{
void TooManyNests(MotionEngine& e)
{
    e.Block.RunState = RunIdle;
    if (e.ToolPathRegenerating)
    {
        e.LogError(" Too many nests..");
        e.SetStatus(" Too many nests..");
    }
    else
        platform::MessageBox(" Too many nests..");
}
} // namespace

void MotionEngine::CallSubroutine(int32_t label, int32_t repeats)
{
    DriverBlock& b = Block;
    // A count below 1 runs the body once; one slot above the top keeps the marker.
    const int32_t runs = std::max(repeats, 1);

    if (label == -1)
    {
        if (SubroutineFileName.empty()) return;
        // Counted as room left, so that no repeat count can wrap the sum.
        if (runs > MaxCallDepth - 1 - CallDepth)
        {
            SetStatus("Nested too deep");
            return;
        }
        const std::string path =
            SubroutineFileName.front() == '-'
                ? SubroutineFileName.substr(1)
                : platform::JoinPath(platform::JoinPath(ProgramFolder, "SubRoutines"), SubroutineFileName);
        CallStack[CallDepth++] = {Job.ProgramFileName, b.ProgramLine, 1};
        for (int32_t i = 1; i < runs; ++i)
            CallStack[CallDepth++] = {path, -1, 1};
        CallStack[CallDepth].IsFile = 1;
        if (!LoadProgramText(path))
        {
            // Back to the caller; the operator is told why after the reload's own text.
            ReturnFromSubroutine();
            SetStatus("No Subroutine Found");
            b.RunState = RunIdle;
            return;
        }
        b.ProgramLine = -1; // the feeder's step starts the subroutine at its line 0
        b.CurrentLine = 0;
        return;
    }

    // A numbered call. The last label with the number is the one jumped to.
    const GCodeFile::Label* target = nullptr;
    for (const GCodeFile::Label& l : ProgramLabels)
        if (l.Number == label) target = &l;
    if (target == nullptr)
    {
        // Running on past a call whose body does not exist would cut the wrong part.
        SetStatus("No Subroutine Found");
        b.RunState = RunIdle;
        return;
    }
    if (runs > MaxCallDepth - CallDepth)
    {
        TooManyNests(*this);
        return;
    }
    CallStack[CallDepth++] = {std::string(), b.ProgramLine, 0};
    for (int32_t i = 1; i < runs; ++i)
        CallStack[CallDepth++] = {std::string(), target->Line, 0};
    CallStack[CallDepth].IsFile = 0;
    b.ProgramLine = b.CurrentLine = target->Line; // the feeder goes on after the label line
}

void MotionEngine::ReturnFromSubroutine()
{
    DriverBlock& b = Block;
    if (CallDepth > MaxCallDepth)
    {
        TooManyNests(*this);
        return;
    }
    if (CallDepth <= 0)
    {
        CallDepth = 0;
        if (!ToolPathRegenerating) b.ProgramLine = 0;
        b.RunState = RunIdle;
        SetStatus("Return Called with no Sub in effect...looping");
        return;
    }
    const CallFrame frame = CallStack[CallDepth - 1];
    if (!frame.IsFile)
    {
        b.ProgramLine = frame.ReturnLine;
        --CallDepth;
        return;
    }
    SetStatus(frame.File);
    if (!LoadProgramText(frame.File))
    {
        SetStatus("Cannot Load original File");
        b.RunState = RunIdle;
        --CallDepth;
        return;
    }
    b.ProgramLine = b.CurrentLine = frame.ReturnLine;
    --CallDepth;
}

bool MotionEngine::LoadProgramText(const std::string& path)
{
    DriverBlock& b = Block;
    if (path.empty())
    {
        SetStatus("Load Called with no filename");
        return false;
    }
    b.DialogOpen = 1;
    // Read into a copy first: a file that cannot be read leaves the program in place.
    GCodeFile next;
    if (!next.Load(path))
    {
        b.DialogOpen = 0;
        b.RunState = RunIdle;
        SetStatus("Cannot Map file in retsub");
        return false;
    }
    Program = std::move(next);
    Job.ProgramFileName = Job.ProgramPath = path;
    Job.LineCount = Program.LineCount();
    Job.LastLine = Job.LineCount - 1;
    FileLoaded = 1;
    IndexSubroutineLabels();
    if (Program.LabelsOverflowed()) platform::MessageBox(" Too mnay subroutine calls. Over 1000 ignored..");
    b.DialogOpen = 0;
    GcodeListRefresh = 1;
    return true;
}

void MotionEngine::QueueToolChange(double tool)
{
    DriverBlock& b = Block;
    if (ToolPathRegenerating) return;
    // A lathe's T word names the turret station and, in its last two digits, the offset
    // number: the tool of that number is the one whose offsets (and nose) come into force.
    // T0202 and T2 are tool 2, T0102 station 1 with tool 2's offsets, T0100 and T0 no tool.
    if (!MillMachine) tool = InterpHost.LatheOffsetNumber;
    // Run from here changes no tool while it reads the lines before its own: the last one
    // asked for is changed to before the machine goes there.
    if (b.SimulationRun && b.SimulateToLine != 0) Run.FromHereTool = platform::SaturatedCast<int32_t>(tool);
    if (SimulationFlag) return;
    // A program's tool change (its run going, or paused for a macro it called) goes on with
    // the run, and a run cut short while it waits goes on with its M6 line (or the motion
    // before); one asked from the MDI line or a macro ends with its M6End.
    const bool inRun = (b.RunState == RunRunning && !Run.MdiLineRunning) ||
                       (Scripting.Busy() && Run.SavedRunState == RunRunning);
    AskForToolChange(tool, Run.ExecLine, inRun);
}

// The tool change in step with the motion, and the wait for the operator: the run service
// asks for Cycle Start once all is at rest.
void MotionEngine::AskForToolChange(double tool, int32_t line, bool inRun)
{
    DriverBlock& b = Block;
    if (MillMachine && !IgnoreToolChange) QueueAction(ActSpindleStop, line, 0.0);
    Planner.SetNextLineId(line);
    QueueAction(ActToolChange, line, tool);
    if (AutoTool || IgnoreToolChange || ToolPathRegenerating || b.SimulationRun) return;
    Run.ToolChangeLine = inRun ? line : -1;
    Run.ToolChangeWait = 1;
    b.RunState = RunIdle;
    // The run stands at its tool change in the state its M6 line left; its tool change
    // action and macro are its own work, folded in as they run.
    if (inRun) StandRun(RunPhase::ToolChangeWait);
    // A tool change typed by hand while the program is held leaves the held move to be
    // finished when the program goes on.
    if (inRun) MotionHost.ResumeInSegment = 0;
    SetStatus("Tool Change...Press CycleStart to continue. ");
}
