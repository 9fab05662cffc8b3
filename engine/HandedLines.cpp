// Lines handed in from outside the program's run: a script's Code, a plug-in's line, the
// codes a script, a plug-in or the key pipe runs. While a program runs, the interpreter
// has read its lines ahead of the machine; a line handed in then would be read after them
// and take effect where the program has got to by the time their moves are done (a G92
// asked at X 5 set at X 0, a G20 after the M30). Such a line is refused aloud instead:
// the giver learns why, and nothing happens later. A macro a line of the run started is
// the run's own: its lines go on as they always have.

#include "engine/MotionEngine.h"

namespace
{
thread_local MotionEngine::HandedLines* t_Innermost = nullptr;

const char* GiverName(MotionEngine::LineGiver by)
{
    switch (by)
    {
    case MotionEngine::LineGiver::PlugIn:
        return "a plug-in";
    case MotionEngine::LineGiver::KeyPipe:
        return "the key pipe";
    default:
        return "a script";
    }
}
} // namespace

MotionEngine::HandedLines::HandedLines(LineGiver by) : m_By(by), m_Outer(t_Innermost)
{
    t_Innermost = this;
}

MotionEngine::HandedLines::~HandedLines()
{
    t_Innermost = m_Outer;
}

MotionEngine::LineGiver MotionEngine::HandedLines::Current()
{
    return t_Innermost ? t_Innermost->m_By : LineGiver::Machine;
}

MotionEngine::HandedLines* MotionEngine::HandedLines::Innermost()
{
    return t_Innermost;
}

bool MotionEngine::RunnerRunsLineMacro() const
{
    // Only a macro is handed over with its file: a button's script or a script text that
    // runs meanwhile (or waited for the macro to end) hands its lines in from outside.
    return Scripting.Busy() && (RunInForce.MacroOfRun != 0 || LineMacro.Active) &&
           !Scripting.ScriptFilePath().empty();
}

std::string MotionEngine::HandedLineRefusal(LineGiver by)
{
    if (by == LineGiver::Machine || by == LineGiver::LineMacro) return {};
    // A plug-in that has taken the cycle over moves the machine with lines of its own.
    if (by == LineGiver::PlugIn && PlugInCycleControl) return {};
    // The interpreter reads the loaded program for its drawing or a simulation: it would take
    // the line for its own, and the machine would neither move nor store anything.
    if (ToolPathRegenerating) return "the program is being drawn";
    if (Block.SimulationRun) return "the program is being simulated";
    // Without a program's run the line is hand work, run in turn behind the hand work before it.
    if (!RunInForce.Armed) return {};
    const DriverBlock& b = Block;
    if (b.RunState == RunRunning && !Planner.IsPaused())
        return "the program is running; it would take effect only after the lines the program has read ahead";
    // The run waits for a script (a macro of its own, or one started meanwhile) and goes on
    // when it ends: the line would come between two lines of the program.
    if (b.RunState == RunIdle && Scripting.Busy() && Run.SavedRunState == RunRunning)
        return "the program is running (it waits for a macro); it would come between two of its lines";
    if (b.RunState != RunIdle) return "the program is paused and goes on at Cycle Start";
    // Stopped at an M0 or a tool change it has read, held, ended or stepped: the moves it
    // planned before run out first, and the line would take effect only after them.
    if (RunInForce.MotionOut)
    {
        if (IsMachineBusy())
            return "the program's moves are still running out; hand it in once the machine stands";
        RunInForce.MotionOut = 0;
    }
    return {};
}

void MotionEngine::RefuseHandedLine(LineGiver by, std::string_view line, const std::string& why)
{
    SayHandedRefusal(by, "G-code line \"" + std::string(line) + "\"", why);
}

bool MotionEngine::RefusedForHandedWork(const std::string& what)
{
    const LineGiver by = HandedLines::Current();
    const std::string why = HandedLineRefusal(by);
    if (why.empty()) return false;
    SayHandedRefusal(by, what, why);
    return true;
}

void MotionEngine::SayHandedRefusal(LineGiver by, const std::string& what, const std::string& why)
{
    const std::string text = what + " from " + GiverName(by) + " not run: " + why + ".";
    if (HandedLines* scope = HandedLines::Innermost()) scope->Refused = text;
    // Once the machine could take it, the refusal no longer stands on the line.
    SetStatusWhile(text, [this, by, why] { return HandedLineRefusal(by) == why; });
}
