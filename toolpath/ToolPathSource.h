#pragma once
// What the tool-path views read of the machine: one snapshot of flags, positions, settings and
// colours per tick or frame, and the display list's records. The engine's adapter
// (EngineToolPathSource) fills it from the running engine; tests fill it by hand, so a view can
// be drawn from a few records without a machine.

#include "engine/DisplayList.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvane
{

struct ToolPathInputs
{
    // -- what there is to draw
    bool DisplayOn = true;                   // the tool-path display flag (OEM code 132 clears it)
    bool MillMode = true;                    // the milling flag: the rotation resets only on a mill
    bool FileLoaded = false;                 // a program is loaded
    bool ListComplete = true;                // the display list has been recorded to its end
    bool Generating = false;                 // the display list is being generated
    bool Simulating = false;                 // a simulation run is in progress
    std::string FileName;                    // the loaded program
    double PathMin[3] = {}, PathMax[3] = {}; // the program's extents, without work offsets
    double RecordedOffset[3] = {};           // the work offsets the display list recorded
    double Shift[6] = {};                    // the engine's display shift (Z not negated)
    double SoftMin[3] = {}, SoftMax[3] = {}; // soft limits in units

    // -- settings
    bool OriginSphere = false, Compass3D = true, Boundaries = false, ToolPosition = true;
    bool ToolLines = false, JogFollow = false;
    bool ZoomMode = false, PanMode = false; // the operator's switches: every drag zooms, or pans
    bool RotatedPath = false; // a move of the program turned A while "ToolRotations" was on
    int RotationAxis = 0;     // 0 X, 1 Y, 2 Z
    // Formula axes: while on, the machine goes where the six formulas (X to C) send each
    // programmed point, and the mill view draws the path there.
    bool FormulaAxesOn = false;
    std::string AxisFormulas[6] = {"x", "y", "z", "a", "b", "c"};
    double RadiusA = 0.0;
    double Back[3] = {0, 0, 0}, Rapid[3] = {1, 0, 0}, Feed[3] = {0, 0, 1}, Arc[3] = {0, 1, 1},
           Enhance[3] = {1, 1, 0}, Material[3] = {1, 1, 1};

    // -- the machine
    double Machine[3] = {};                                                // machine X, Y, Z in units
    double DisplayZ = 0.0, DisplayA = 0.0, DisplayB = 0.0, DisplayC = 0.0; // display positions
    double ToolXOffset = 0.0, ToolZOffset = 0.0;
    double WorkOffset[3] = {};
    int Tool = 0;
    int RunState = 0;
    bool RingEmpty = true;
    bool Homing = false;            // a homing move is under way: the view keeps its picture
    bool BuiltInDriver = true;      // motion comes from our own driver
    bool AxisMotionSet = false;     // an MPG or tuning dialog moves an axis
    int CurrentLine = 0;            // the line the driver works on
    int AddonMarker = 0;            // changes when an add-on screen set comes or goes
    bool SoftLimitsUpdated = false; // the soft limits were converted to steps since the start-up
    double RunSeconds = 0.0;        // from the last Cycle Start to the engine's last clock

    // -- lathes
    bool ToolFlip = false;                 // +X drawn up instead of down
    bool ShowSolid = true;                 // the turned part's solid
    bool DiameterMode = false;             // X is shown as a diameter
    double DisplayX = 0.0, DisplayY = 0.0; // displayed X and Y positions
    int TipDirection = 0;
    double NoseRadius = 0.0;
    int CompSide = 0; // 0 off, 1 right (G42), 2 left (G41)
};

// The points a digitising run recorded: where the probe touched, where it reached its end
// without touching (X, Y, Z and the work A, B, C each), and the box of both.
struct ProbedPoints
{
    using Point = std::array<double, 6>;
    std::span<const Point> Hits, Misses;
    double Min[3] = {}, Max[3] = {};
    bool Empty() const { return Hits.empty() && Misses.empty(); }
};

class ToolPathSource
{
  public:
    virtual ~ToolPathSource() = default;
    virtual void Read(ToolPathInputs& in) = 0;
    // Every record of the display list; empty while there is none to read.
    virtual std::span<const DisplayRecord> Records() = 0;
    // The first record a program line made, -1 for none.
    virtual int32_t FirstRecordOfLine(int32_t line) = 0;
    // The points of the digitising run, empty when none were recorded since the last load.
    virtual ProbedPoints Probed() { return {}; }
    // The engine's request that every view redraws (cleared by the taker).
    virtual bool TakeRepaintRequest() { return false; }
    // Asks every view to redraw at its next tick (a view that rebuilt its path list does).
    virtual void RaiseRepaintRequest() {}
    // The line the G-code list asks the view to show, 0 for none; cleared once shown.
    virtual int RequestedLine() { return 0; }
    virtual void ClearRequestedLine() {}
    // The engine's marker that a loaded program's lines have been fed; cleared at a rebuild.
    virtual void ClearFedLineMarker() {}
    // Follows an arc record from `start` (X to C) as the machine's preview planner plans it,
    // at most `maxSteps` planner steps: the points passed (X, Y, Z, A), the start left out and no
    // point twice in a row. False when the source has no planner; the view then divides the arc
    // itself.
    virtual bool TraceArc(const double start[6], const DisplayRecord& arc, int maxSteps,
                          std::vector<std::array<double, 4>>& points)
    {
        (void)start, (void)arc, (void)maxSteps, (void)points;
        return false;
    }
};

} // namespace corvane
