// The engine's side of cutter and nose-radius compensation: the nose shift of a
// lathe's tool offsets, the look-ahead of program lines into the display list, and
// what travels through the interpreter's seam.

#include "engine/CutterCompensation.h"

#include "engine/MotionEngine.h"

namespace
{
// A subroutine file replaces the loaded program while it runs: the display list,
// drawn from the program, has no moves of its lines.
bool RunningSubroutineFile(const MotionEngine& e)
{
    for (int32_t i = 0; i < e.CallDepth && i < static_cast<int32_t>(e.CallStack.size()); ++i)
        if (e.CallStack[i].IsFile) return true;
    return false;
}

int32_t FirstPathRecordOf(void* context, int32_t line)
{
    MotionEngine& e = EngineOf(context);
    if (RunningSubroutineFile(e)) return -1;
    return e.Display.FirstRecordOfLine(line);
}

void ReadPathRecordOf(void* context, int32_t index, PathRecord* out)
{
    DisplayRecord r;
    EngineOf(context).Display.GetRecord(&r, index);
    out->Straight = r.MoveKind;
    out->End[0] = r.EndX, out->End[1] = r.EndY, out->End[2] = r.EndZ;
    out->Centre[0] = r.CentreX, out->Centre[1] = r.CentreY, out->Centre[2] = r.CentreZ;
    out->Turn = r.Turn;
    out->Line = r.LineNumber;
    out->Side = r.Side;
}
} // namespace

void CutterCompensation::ApplyShift()
{
    MotionEngine& e = engine_;
    InterpSetup& s = e.Setup;
    // Never two shifts at once: G42 over G41 takes the first one back.
    s.ToolOffsetX += shiftX_;
    s.ToolLengthZ += shiftZ_;
    shiftX_ = shiftZ_ = 0.0;
    if (s.CompSide == 0 || e.MillMachine || e.SimulationFlag || e.ToolPathRegenerating) return;
    NoseTipOffsets(s.TipCode, s.NoseRadius, &shiftX_, &shiftZ_);
    s.ToolOffsetX -= shiftX_;
    s.ToolLengthZ -= shiftZ_;
}

void CutterCompensation::NoseOn(double radius, int32_t tool, int32_t side)
{
    InterpSetup& s = engine_.Setup;
    s.CompRadius = radius;
    s.CompTool = tool;
    s.CompSide = side;
    // No resync: the next move takes the nose centre where the tip was programmed.
    ApplyShift();
}

void CutterCompensation::NoseOff()
{
    MotionEngine& e = engine_;
    InterpSetup& s = e.Setup;
    if (!e.SimulationFlag && !e.ToolPathRegenerating && !e.MillMachine)
    {
        s.ToolOffsetX += shiftX_;
        s.ToolLengthZ += shiftZ_;
        shiftX_ = shiftZ_ = 0.0;
        e.ResyncPosition();
    }
    s.CompSide = 0;
    s.CompPointX = 1e-20;
}

void CutterCompensation::OffsetsReloaded()
{
    InterpSetup& s = engine_.Setup;
    // The offsets are the new tool's own: nothing of the old shift is left in them.
    shiftX_ = shiftZ_ = 0.0;
    ApplyShift();
    s.PosX += shiftX_;
    s.PosZ += shiftZ_;
}

void CutterCompensation::Cancel()
{
    MotionEngine& e = engine_;
    InterpSetup& s = e.Setup;
    if (shiftX_ != 0.0 || shiftZ_ != 0.0)
    {
        s.ToolOffsetX += shiftX_;
        s.ToolLengthZ += shiftZ_;
        shiftX_ = shiftZ_ = 0.0;
        e.Block.ResyncRequest = 1;
    }
    s.CompSide = 0;
    s.CompPointX = 1e-20;
}

void CutterCompensation::DrawingStarts()
{
    advancedAtLoad_ = engine_.AdvancedCompOn;
    compensates_ = ProgramCompensates();
}

void CutterCompensation::RunStarts()
{
    if (compensates_ && engine_.AdvancedCompOn) engine_.Display.LoadReader();
}

void CutterCompensation::DrawingEnded()
{
    engine_.AdvancedCompOn = advancedAtLoad_;
}

bool CutterCompensation::ExecuteProgramLine(std::string_view text, int32_t line)
{
    lookAhead_ = 1;
    const bool ok = engine_.ExecuteText(text, line);
    lookAhead_ = 0;
    return ok;
}

bool CutterCompensation::ProgramCompensates() const
{
    const GCodeFile& program = engine_.Program;
    for (int32_t i = 0; i < program.LineCount(); ++i)
    {
        const std::string_view line = program.Line(i);
        bool comment = false;
        for (size_t k = 0; k < line.size(); ++k)
        {
            const char c = line[k];
            if (c == '(') comment = true;
            if (c == ')') comment = false;
            if (c == ';') break;
            if (comment || (c | 0x20) != 'g') continue;
            // The number after G, blanks and leading zeros allowed: 41 or 42, and no more.
            size_t n = k + 1;
            while (n < line.size() && (line[n] == ' ' || line[n] == '\t'))
                ++n;
            while (n + 1 < line.size() && line[n] == '0' && line[n + 1] >= '0' && line[n + 1] <= '9')
                ++n;
            if (n + 1 < line.size() && line[n] == '4' && (line[n + 1] == '1' || line[n + 1] == '2') &&
                (n + 2 >= line.size() || line[n + 2] < '0' || line[n + 2] > '9'))
                return true;
        }
    }
    return false;
}

void CutterCompensation::Prepare(InterpreterHost& h)
{
    h.AdvancedCompOn = engine_.AdvancedCompOn;
    h.ProgramLookAhead = lookAhead_;
    h.FirstPathRecord = FirstPathRecordOf;
    h.ReadPathRecord = ReadPathRecordOf;
}

void CutterCompensation::TakeBack(InterpreterHost& h)
{
    engine_.AdvancedCompOn = h.AdvancedCompOn != 0;
    // The mark rides with the next arc the motion planner takes in.
    if (h.CornerArcEmitted) engine_.MotionHost.CornerArcEmitted = 1;
    h.CornerArcEmitted = 0;
}
