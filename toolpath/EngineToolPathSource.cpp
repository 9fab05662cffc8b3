/*
 * Connects the tool-path views to the running engine. Read copies engine state into the caller's
 * snapshot, Records and FirstRecordOfLine go to the engine's display list, and Probed copies out
 * the digitiser's points. Two requests pass through here: the engine's redraw flag, and a line
 * number held once for the whole program. TraceArc runs one arc through the engine's preview
 * planner, whose queue outlives the call and so has to be emptied first if work is left in it.
 */
#include "toolpath/EngineToolPathSource.h"

#include "engine/MotionEngine.h"

#include <algorithm>

namespace corvane
{

namespace
{
int g_ListRequestedLine = 0; // user-interface thread only, as the list and the views
}

int EngineToolPathSource::RequestedLine()
{
    return g_ListRequestedLine;
}

void EngineToolPathSource::ClearRequestedLine()
{
    g_ListRequestedLine = 0;
}

void EngineToolPathSource::PublishListLine(int line)
{
    g_ListRequestedLine = line;
}

void EngineToolPathSource::Read(ToolPathInputs& in)
{
    MotionEngine& e = m_Engine;
    DriverBlock& b = e.Block;
    in.DisplayOn = !e.Modes.ToolPathOff;
    in.MillMode = e.MillMachine != 0;
    in.FileLoaded = e.FileLoaded != 0;
    in.Generating = e.ToolPathRegenerating != 0;
    // Ready is not enough: while the writer has the display list open it counts as incomplete, so
    // a view does not build from half a program.
    in.ListComplete = e.ToolPathReady != 0 && !e.Display.WriterOpen();
    in.Simulating = b.SimulationRun != 0;
    in.FileName = e.Job.ProgramPath;
    for (int a = 0; a < 3; ++a)
    {
        in.PathMin[a] = e.ProgramExtentsMin[a];
        in.PathMax[a] = e.ProgramExtentsMax[a];
        in.RecordedOffset[a] = e.DisplayOffsets[a];
        in.SoftMin[a] = e.SoftMinUnits[a];
        in.SoftMax[a] = e.SoftMaxUnits[a];
        in.Machine[a] = e.MachinePosition[a];
        in.WorkOffset[a] = e.Setup.TotalOffset[a];
    }
    std::copy(e.DisplayShift, e.DisplayShift + 6, in.Shift);
    in.OriginSphere = e.OriginSphere;
    in.Compass3D = e.Compass3D;
    in.Boundaries = e.Boundaries;
    in.ToolPosition = e.ToolPosition;
    in.ToolLines = e.ToolLines;
    in.JogFollow = e.Setup.JogFollow != 0;
    in.ZoomMode = e.Modes.ToolPathOption[0] != 0;
    in.PanMode = e.Modes.ToolPathOption[1] != 0;
    in.RotatedPath = e.RotaryMoves != 0;
    in.RotationAxis = e.AParallel;
    in.FormulaAxesOn = e.Planning.FormulasOn;
    for (int a = 0; a < 6; ++a)
        in.AxisFormulas[a] = e.Planning.AxisFormula[a];
    in.RadiusA = e.RotaryRadius[0];
    for (int c = 0; c < 3; ++c)
    {
        in.Back[c] = e.BackColour[c];
        in.Rapid[c] = e.RapidColour[c];
        in.Feed[c] = e.FeedColour[c];
        in.Arc[c] = e.ArcColour[c];
        in.Enhance[c] = e.EnhanceColour[c];
        in.Material[c] = e.MaterialColour[c];
    }
    in.DisplayZ = e.WorkPosition[2];
    in.DisplayA = e.WorkPosition[3];
    in.DisplayB = e.WorkPosition[4];
    in.DisplayC = e.WorkPosition[5];
    in.ToolXOffset = e.Setup.ToolOffsetX;
    in.ToolZOffset = e.Setup.ToolLengthZ;
    in.Tool = e.Setup.SpindleTool;
    in.RunState = b.RunState;
    in.RingEmpty = RingEmpty(b);
    // A view reuses its snapshot, so this flag and AxisMotionSet are cleared first; their loops
    // can only set them.
    in.Homing = false;
    for (const auto& axis : b.Axes)
        if (axis.Homing) in.Homing = true;
    in.BuiltInDriver = e.BuiltInDriver != 0;
    // An axis on its own generator (an MPG, a tuning dialog).
    in.AxisMotionSet = false;
    for (int a = 0; a < 6; ++a)
        if (b.Axes[a].GeneratorActive) in.AxisMotionSet = true;
    in.CurrentLine = b.CurrentLine;
    in.AddonMarker = e.AddonScreenActive;
    in.SoftLimitsUpdated = e.SoftLimitsChanged != 0;
    in.RunSeconds = double(e.Run.RunLast - e.Run.RunStart);
    in.ToolFlip = e.ToolFlip;
    in.ShowSolid = e.ShowSolid;
    in.DiameterMode = e.Setup.DiameterMode != 0;
    in.DisplayX = e.WorkPosition[0];
    in.DisplayY = e.WorkPosition[1];
    in.TipDirection = e.Setup.TipCode;
    in.NoseRadius = e.Setup.NoseRadius;
    in.CompSide = e.Setup.CompSide;
}

// Gives an empty span while nothing is loaded or the list is being written. The span owns nothing,
// so take it afresh for a drawing pass.
std::span<const DisplayRecord> EngineToolPathSource::Records()
{
    if (!m_Engine.FileLoaded || m_Engine.Display.WriterOpen()) return {};
    return m_Engine.Display.Records();
}

int32_t EngineToolPathSource::FirstRecordOfLine(int32_t line)
{
    return m_Engine.Display.FirstRecordOfLine(line);
}

ProbedPoints EngineToolPathSource::Probed()
{
    const Digitiser& d = m_Engine.Digitise;
    ProbedPoints p;
    p.Hits = d.Points;
    p.Misses = d.Misses;
    std::copy(d.Min, d.Min + 3, p.Min);
    std::copy(d.Max, d.Max + 3, p.Max);
    return p;
}

// Reads and clears the flag together: several requests raised before a view looks cost one
// repaint, and the first view to ask takes it.
bool EngineToolPathSource::TakeRepaintRequest()
{
    if (!m_Engine.ToolPathRedraw) return false;
    m_Engine.ToolPathRedraw = 0;
    return true;
}

void EngineToolPathSource::RaiseRepaintRequest()
{
    m_Engine.ToolPathRedraw = 1;
}

// Appends the X, Y, Z and A of the planner's points to what the vector holds. True means the
// planner was asked, even if it refused the arc, so the caller does not divide the arc itself.
bool EngineToolPathSource::TraceArc(const double start[6], const DisplayRecord& arc, int maxSteps,
                                    std::vector<std::array<double, 4>>& points)
{
    TrajectoryPlanner& p = m_Engine.PreviewPlanner;
    // A trace cut short by its step limit leaves the rest queued: it must not be drawn as the
    // start of this arc.
    if (!p.IsDone())
    {
        const int mode = p.GetPathMode();
        p.Clear();
        p.SetPathMode(mode);
    }
    p.SetNextLineId(0);
    p.SetPosition(start[0], start[1], start[2], start[3], start[4], start[5]);
    const PoseCart centre{arc.CentreX, arc.CentreY, arc.CentreZ};
    const PoseCart normal{arc.Normal[0], arc.Normal[1], arc.Normal[2]};
    if (p.AddArc(arc.EndX, arc.EndY, arc.EndZ, arc.EndA, arc.EndB, arc.EndC, centre, normal, int(arc.Turn)) != 0)
        return true; // refused: nothing to draw
    std::array<double, 4> last{start[0], start[1], start[2], start[3]};
    // Ends when the arc is done, the planner reports an error or maxSteps is spent. The start
    // point and cycles that do not move the point add nothing, because last begins at the start.
    for (int step = 0; step < maxSteps && !p.IsDone(); ++step)
    {
        if (p.Advance() < 0) break;
        double now[6];
        p.CurrentPoint(now);
        const std::array<double, 4> point{now[0], now[1], now[2], now[3]};
        if (point == last) continue;
        points.push_back(point);
        last = point;
    }
    return true;
}

} // namespace corvane
