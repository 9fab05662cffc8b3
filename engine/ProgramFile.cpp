// Loading, reading and closing the G-code program.
#include "engine/MotionEngine.h"

#include "platform/core/MessageBox.h"

#include <algorithm>

// What every load path does once the file is in memory: index labels, reset the
// program state and start the regeneration run that builds the tool path.
// The extents a program reaches start empty (the program's own too, so that nothing of
// the program before carries over); the cut's start where the machine stands.
void MotionEngine::ResetExtents()
{
    for (int a = 0; a < 6; ++a)
    {
        Job.ExtentsMax[a] = ProgramExtentsMax[a] = -9999.0;
        Job.ExtentsMin[a] = ProgramExtentsMin[a] = 9999.0;
        Job.CutExtentsMax[a] = Job.CutExtentsMin[a] = MachinePosition[a];
    }
    Job.ExtentsUnits = CurrentUnits;
    Job.MacroOverrunLine = -1;
    Job.ExtentsFormulasOn = Planning.FormulasOn;
    std::copy(Planning.AxisFormula, Planning.AxisFormula + 6, Job.ExtentsFormulas);
}

bool MotionEngine::ExtentsFollowTheFormulas() const
{
    if (Job.ExtentsFormulasOn != Planning.FormulasOn) return false;
    return !Planning.FormulasOn ||
           std::equal(Planning.AxisFormula, Planning.AxisFormula + 6, Job.ExtentsFormulas);
}

bool MotionEngine::LoadFile(const std::string& path)
{
    return LoadProgram(path, false);
}

bool MotionEngine::LoadFileDialog()
{
    Block.DialogOpen = 1;
    if (Block.RunState != RunIdle || MachineMoving())
    {
        RefuseWhileRunning("Press Stop prior to loading file.");
        Block.DialogOpen = 0;
        return false;
    }
    std::string chosen = Profile.GetString(Prefs, "GPath", "");
    if (!OpenFileDialog || !OpenFileDialog(chosen))
    {
        // Cancel: the current program stays; the watchdog follows its setting as on every path.
        Block.DialogOpen = 0;
        Block.WatchDog = WatchDog;
        return false;
    }
    auto dot = chosen.rfind('.');
    auto slash = chosen.rfind('/');
    std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                          ? chosen.substr(dot + 1)
                          : "*";
    Profile.WriteString(Prefs, "GExt", "*." + ext);
    Profile.WriteString(Prefs, "GPath", chosen);
    return LoadProgram(chosen, true);
}

bool MotionEngine::LoadProgram(const std::string& path, bool fromDialog)
{
    DriverBlock& b = Block;
    if (Planner.IsPaused())
    {
        Planner.Abort();
        ResyncPosition();
    }
    // Refused while running or moving, before anything of the running program is touched.
    if (b.RunState != RunIdle || MachineMoving())
    {
        RefuseWhileRunning("Press Stop prior to loading file.");
        return false;
    }
    FileLoaded = 0;
    DisarmRunOffsets();
    Run.StoppedMidRun = 0;
    EndHold();
    MotionHost.ResumeInSegment = 0;
    Recovery.ForgetHold();
    Recovery.ForgetResume(); // a line kept by a Stop was the old program's
    Recovery.DisplayKnown = false;
    Run.SingleStep = 0;
    Run.ReverseRun = 0;
    Run.LoopCount = 1.0;
    // The points of a digitising run give way to the new program's path in the views.
    Digitise.Clear();
    b.WatchDog = 0;
    Job.ProgramFileName = path;
    const bool hadProgram = Program.IsLoaded();
    if (Program.IsLoaded())
    {
        Program.Close();
        FileLoaded = 0;
        Job.ProgramPath.clear();
        if (fromDialog) b.RunState = RunIdle;
    }
    // The file is read whole: another program changing it later cannot touch the copy.
    // A file that cannot be run is refused here, before its first line, and the
    // operator reads why; the previous program is gone already.
    if (!Program.Load(path))
    {
        SetStatus(Program.ErrorText(path));
        // The program given up ends the job that digitised under it all the same.
        if (hadProgram)
            if (const std::string digitise = EndDigitiseFileWithProgram("load"); !digitise.empty())
                SetStatus(Program.ErrorText(path) + " " + digitise);
        Job.LineCount = 0;
        Job.LastLine = -1;
        b.DialogOpen = 0;
        b.WatchDog = WatchDog;
        return false;
    }
    Job.ProgramPath = path;
    AddRecentFile(path);
    Job.LineCount = Program.LineCount();
    Job.LastLine = Job.LineCount - 1;
    IndexSubroutineLabels();
    // More than the label table holds: said once, not once per further line.
    if (Program.LabelsOverflowed()) platform::MessageBox(" Too mnay subroutine calls. Over 1000 ignored..");
    FileLoaded = 1;

    SetStatus(" ");
    // The job that digitised under the program of before ends here, and what its file holds
    // is said.
    EndDigitiseFileWithProgram("load");
    b.DialogOpen = 0;
    b.WatchDog = WatchDog;
    if (!fromDialog)
    {
        SuppressPathDialog = 0;
        SuppressPathDialogOnce = 0;
    }
    DrawProgram();
    if (ToolPathRegenerating && !SuppressPathDialog && !SuppressPathDialogOnce && ShowPathGeneration)
        ShowPathGeneration();
    return true;
}

// The drawing run of the loaded program: the display list and the extents from its
// first line, the interpreter's state of this moment kept for the real run.
void MotionEngine::DrawProgram()
{
    DriverBlock& b = Block;
    ResetProgramState();
    b.CurrentLine = 0;
    LendPlanner();
    SetScriptShared(ToolPathRegenerating, 1);
    DisplayRecordCount = 0;
    ResetExtents();
    ToolPathReady = 0;
    Job.FeedAtLoad = Setup.Feed;
    Setup.Feed = 500.0;
    LoadSetup = Setup;
    DrawingUnits = Setup.Units;
    Comp.DrawingStarts();
    Job.ToolOffsetXAtLoad = Setup.ToolOffsetX;
    Job.ToolLengthZAtLoad = Setup.ToolLengthZ;
    Job.SelectedToolAtLoad = Setup.SpindleTool;
    for (double& d : DisplayOffsets)
        d = 0.0;
    DisplayListRestart = 1;
    CycleStart();
}

bool MotionEngine::GetLineView(int32_t index, std::string_view* out, bool raw)
{
    // The feeder's lines: a reverse run and the rest of a held move are built here, into
    // a line of the engine's own that stands until the next one is built.
    if (!raw && (Run.ReverseRun || MotionHost.ResumeInSegment))
    {
        const bool built = Run.ReverseRun ? ReverseLine(index, &BuiltLine) : RecoveryLine(index, &BuiltLine);
        if (built) *out = BuiltLine;
        return built;
    }
    if (!FileLoaded || index < 0 || index > Job.LastLine) return false;
    const std::string_view line = Program.Line(index);
    if (line.size() <= 1) return false;
    *out = line.front() == '/' && BlockDelete ? std::string_view(" ") : line;
    return true;
}

bool MotionEngine::GetLine(int32_t index, std::string* out, bool raw)
{
    std::string_view line;
    if (!GetLineView(index, &line, raw)) return false;
    out->assign(line);
    return true;
}

bool MotionEngine::RunUnderWay() const
{
    return Block.RunState == RunRunning || (Run.EndOfRun && !ToolPathRegenerating);
}

void MotionEngine::RefuseWhileRunning(const std::string& text)
{
    // Said while the program runs or the machine moves: once stopped, the way is open.
    SetStatusWhile(text, [this] { return Block.RunState != RunIdle || MachineMoving(); });
}

bool MotionEngine::MachineMoving() const
{
    const DriverBlock& b = Block;
    // An emergency has stopped everything (the tick empties the planner and the ring).
    if (b.Emergency) return false;
    if (RunUnderWay() || !Planner.IsDone() || !RingEmpty(b) || DeviceIdle == 0) return true;
    for (int a = 0; a < 6; ++a)
        if (b.Axes[a].GeneratorActive) return true;
    return false;
}

bool MotionEngine::CloseFile()
{
    if (Block.RunState != RunIdle || MachineMoving())
    {
        RefuseWhileRunning("Press Stop prior to unloading file.");
        return false;
    }
    DisarmRunOffsets();
    if (Program.IsLoaded())
    {
        Program.Close();
        FileLoaded = 0;
        Job.LineCount = 0;
        Job.LastLine = -1;
        Job.ProgramPath = "No File Loaded.";
        ResetProgramState();
        EndDigitiseFileWithProgram("close");
        Display.CloseWriter();
        Display.ReleaseReader();
        DisplayRecordCount = 0;
    }
    ResetExtents();
    return true;
}
