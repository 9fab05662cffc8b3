// The macro a line starts (an M-code, a lathe's turning cycle, a tool change, an S or F
// word): a Basic script whose Code lines cut what the line asked for. The macro writes
// its lines for absolute distances, with the values it reads back (the turning cycle's
// start and end, the DROs) already where the tool goes: a program left in G91 would have
// them taken as increments, and a program under G51 or G68 would scale or turn them a
// second time. So its lines are read in G90 and as written, and once its last line has
// been read, every mode the program left comes back as the program set it: the lines
// after the macro are read as the program means them, whatever the macro set meanwhile.

#include "engine/MotionEngine.h"

#include "interpreter/GCodes.h"
#include "platform/core/NumberText.h"

#include <algorithm>
#include <iterator>
#include <memory>

void MotionEngine::BeginLineMacro(int32_t line)
{
    // A macro whose line starts another keeps the program's modes it took: its end gives
    // them back once the other has run too.
    if (LineMacro.Active) return;
    LineMacro.Active = true;
    LineMacro.Line = line;
    LineMacro.OfRun = RunInForce.MacroOfRun != 0 || ToolPathRegenerating;
    LineMacro.Name = LastMacroName;
    LineMacro.GaveLines = LineMacro.ModesSet = false;
    // Lines queued before it are not its own: the machine takes them as before.
    LineMacro.LetGoUpTo = Lines.Write;
    LineMacro.LetGoAny = false;
    LineMacro.CallsSeen = LineMacro.Calls.load();
}

void MotionEngine::ReadingMacroLine()
{
    // Its words are where the tool goes already.
    RawCoordinates = 1;
    if (!LineMacro.Active || LineMacro.ModesSet) return;
    // Its first line: the record still stands as the line that started the macro left it
    // (nothing of the program is read while its macro runs), and from here on the macro's
    // lines are read in its own modes. A macro that reads no line (a spindle or feed macro)
    // keeps no copy.
    LineMacro.ModesSet = true;
    LineMacro.Program = Setup;
    Setup.Incremental = 0;
}

void MotionEngine::EndLineMacroIfDone()
{
    if (!LineMacro.Active) return;
    // Done once its script has ended and every line it gave has been read. In the
    // emergency nothing is read: the modes come back once it is left.
    if (Scripting.Busy() || Scripting.HasQueued() || !Lines.Empty() || Commands.OpCount != 0 ||
        Block.Emergency)
        return;
    LineMacro.Active = false;
    // A macro that read no line of its own (a spindle or feed macro) changed no mode: the
    // lines read meanwhile (the MDI's) keep what they set.
    if (!LineMacro.ModesSet) return;
    // A run that stood while its macro worked (the macro's thread pass stopped, Stop, the
    // emergency) goes on from the macro's line, in the program's modes: their coming back is
    // the run's own change, and the state it stands in follows it.
    const bool stands = LineMacro.OfRun && Standing.Taken && Standing.Setup;
    std::unique_ptr<InterpSetup> before;
    InterpreterHost hostBefore{};
    const double feedBefore = ProgrammedFeed;
    if (stands)
    {
        before = std::make_unique<InterpSetup>(Setup);
        hostBefore = HostAsNextLineFindsIt();
    }
    PutBackProgramModes(LineMacro.Program, LineMacro.Line);
    if (stands) StandingFollowsOwnChange(*before, hostBefore, feedBefore);
}

// The modes of the record program (what every later line is read by) come back, the rest
// of the record stays as the macro's work left it: where the tool stands, the offsets and
// the tool in force, the numbered parameters, the spindle and the coolant, and cutter
// compensation, which goes with the path the tool took.
void MotionEngine::PutBackProgramModes(const InterpSetup& program, int32_t line)
{
    InterpSetup& s = Setup;
    const InterpSetup& p = program;

    // What only the interpreter keeps: the motion mode a line without a G word repeats,
    // the values a canned cycle takes when its block leaves them out, the scaling,
    // mirroring, rotation and polar reading of the words.
    s.ActiveMotion = p.ActiveMotion;
    s.LastLinearMotion = p.LastLinearMotion;
    s.CannedClear = p.CannedClear;
    s.CannedI = p.CannedI;
    s.CannedJ = p.CannedJ;
    s.CannedK = p.CannedK;
    s.CannedRepeat = p.CannedRepeat;
    s.CannedDwell = p.CannedDwell;
    s.CannedPeck = p.CannedPeck;
    s.CannedR = p.CannedR;
    std::copy(std::begin(p.Scale), std::end(p.Scale), std::begin(s.Scale));
    std::copy(std::begin(p.Mirror), std::end(p.Mirror), std::begin(s.Mirror));
    s.RotationAngle = p.RotationAngle;
    s.RotationX = p.RotationX;
    s.RotationY = p.RotationY;
    s.PolarOn = p.PolarOn;
    s.PolarCentreX = p.PolarCentreX;
    s.PolarCentreY = p.PolarCentreY;

    // What the machine keeps as well goes back through a line, as the program set it: the
    // unit first (it converts the positions and offsets the macro left), then the others.
    if (s.Units != p.Units) ExecuteLine(p.Units == 1 ? "G20" : "G21", line);
    std::string modes;
    auto code = [&](bool differs, const char* text)
    {
        if (differs) modes += text;
    };
    code(s.Plane != p.Plane, p.Plane == PlaneXY ? "G17" : p.Plane == PlaneYZ ? "G19" : "G18");
    code(s.Incremental != p.Incremental, p.Incremental != 0 ? "G91" : "G90");
    code(s.ArcIncremental != p.ArcIncremental, p.ArcIncremental != 0 ? "G91.1" : "G90.1");
    code(s.FeedKind != p.FeedKind, p.FeedKind == 1 ? "G93" : p.FeedKind == 2 ? "G95" : "G94");
    code(s.PathMode != p.PathMode && (p.PathMode == 1 || p.PathMode == 2), p.PathMode == 1 ? "G61" : "G64");
    code(s.RetractMode != p.RetractMode, p.RetractMode == 1 ? "G98" : "G99");
    if (s.FixtureIndex != p.FixtureIndex && p.FixtureIndex >= 1)
        modes += p.FixtureIndex >= 1 && p.FixtureIndex <= 6 ? "G" + std::to_string(53 + p.FixtureIndex)
                                                            : "G59P" + std::to_string(p.FixtureIndex);
    code(s.OverridesOn != p.OverridesOn, p.OverridesOn != 0 ? "M48" : "M49");
    // The spindle mode goes with its speed (a surface speed under G96).
    if (s.SpindleMode != p.SpindleMode)
        modes += (p.SpindleMode == G96 ? "G96S" : "G97S") + platform::FormatFixed(p.SpindleSpeed, 4);
    if (!modes.empty()) ExecuteLine(modes, line);

    // The feed rate as the program set it: every command of the macro has been carried out,
    // so the engine's own rate is set here as an F word's command sets it.
    if (s.Feed != p.Feed)
    {
        s.Feed = p.Feed;
        if (!ToolPathRegenerating)
        {
            SetFeedRate(p.Feed);
            ProgrammedFeed = FeedRate;
            Recovery.FeedSetBy(line, ProgrammedFeed);
        }
    }
}

bool MotionEngine::HoldingMacroLines()
{
    // Only while the script that gives them runs: once it has ended, every line it gave
    // goes to the machine in turn.
    if (!LineMacro.Active || Scripting.RunningScripts() == 0) return false;
    const uint32_t calls = LineMacro.Calls.load();
    if (calls != LineMacro.CallsSeen)
    {
        // The script looks at the machine or waits for it: what it gave so far goes on.
        LineMacro.CallsSeen = calls;
        if (LineMacro.LetGoUpTo != Lines.Write) LineMacro.LetGoAny = true;
        LineMacro.LetGoUpTo = Lines.Write;
    }
    return true;
}

void MotionEngine::OverrunLineQueue(bool macroHeld)
{
    Lines.Read = Lines.Write = 0;
    std::string text = "Macro Error, BufferOverRun.";
    const bool whole = macroHeld && LineMacro.Active;
    if (whole)
        text += " Macro " + LineMacro.Name + " of line " + std::to_string(LineMacro.Line) +
                " gives more lines than the line queue holds (4095)" +
                (LineMacro.LetGoAny ? "; the rest of it did not run." : ": none of them ran.");
    if (whole && ToolPathRegenerating)
    {
        // A drawing cannot show what the machine would not cut: it ends here, and the
        // program is not started while it holds the line.
        TerminateScript();
        Run.EndOfRun = 1;
        Job.MacroOverrunLine = LineMacro.Line;
        text += " The program is not started while it holds that line.";
    }
    else
        Stop(); // a macro of the run: Cycle Start comes back to the line that started it
    // Set after the stop, whose own texts it stands above.
    SetStatus(text);
}
