#pragma once
// What a run of a program should have done, and how close it came.
//
// The programmed path comes from an outside reference: the standalone RS274/NGC
// interpreter "rs274" (Debian package linuxcnc-uspace) run in batch mode on the same
// program. Its canonical moves become pieces (traverses, feed lines, arcs and helices)
// in the machine's native unit. Against that path a recorded run (MotionRun.h) is
// measured:
// - how far each recorded position lies from the programmed path, away from the
//   corners the look-ahead blends;
// - whether every point where the program stops (exact stop, traverse ends, dwells,
//   the end) was reached;
// - the velocity and acceleration of every axis, over windows of a few milliseconds;
// - how long a time-optimal run within the same axis limits would take: a backward
//   and a forward pass of trapezoids over the whole program, corners taken at the
//   speed a small path tolerance allows.

#include "tools/MotionRun.h"

#include <string>
#include <vector>

struct PathPiece
{
    enum Kind : int
    {
        Traverse,
        Feed,
        Arc,
    };
    Kind kind = Feed;
    double start[6] = {};
    double end[6] = {};
    double feed = 0;         // native units per second; 0 for traverses
    bool stopsAtEnd = false; // exact stop, a traverse, a dwell, a tool change or the end follows
    double dwellAfter = 0;   // seconds
    int sourceLine = 0;      // line of the reference's output (for messages)

    // Arcs: centre (in the plane of the start point), unit normal about which the arc
    // turns counter-clockwise, start radius vector, sweep and the helix rise along
    // the normal. Lengths in native units, angles in radians.
    double centre[3] = {};
    double normal[3] = {};
    double radial[3] = {};
    double radius = 0;
    double endRadius = 0;
    double sweep = 0;
    double rise = 0;

    double Length() const;
    void PointAt(double fraction, double out[3]) const;
    void TangentAt(double fraction, double out[3]) const;
    // The XYZ distance from p to the piece and where along it (0..1) that is. Where
    // the piece passes p more than once (a full circle ends where it starts), of the
    // places within slack of the closest the one nearest the hint counts.
    double Locate(const double p[3], double hint, double slack, double* fraction) const;
};

struct ReferencePath
{
    bool Ok = false;
    std::string Error; // why the reference could not be made
    std::vector<PathPiece> Pieces;
    double DwellSeconds = 0; // dwells before the first move or between moves
};

// Runs rs274 in batch mode on the program, with the tool table file when one is given,
// and keeps its output lines (none: its output is dropped); false when it could not
// run or refused the program (its output then says why). One copy runs at a time.
bool RunReferenceInterpreter(const std::string& programPath, std::vector<std::string>* output,
                             const std::string& toolTable = "");

// Runs rs274 on the program and reads its moves. nativeUnits is the machine's unit
// (0 millimetre, 1 inch). Error names the package to install when rs274 is missing.
ReferencePath ReadReferencePath(const std::string& programPath, int nativeUnits);

// The path the tool-path view draws for the run's program: its display list, from
// where the machine stood at Cycle Start. Every move's end counts as a stop point (a
// program in exact stop). The display list is in the machine's coordinates only while
// no work or tool offset is in force; Error says so when a move carries a tool offset.
ReferencePath DrawnPath(const MotionRunResult& run);

struct AxisFigures
{
    double PeakVelocity[6] = {};     // native units per second
    double PeakAcceleration[6] = {}; // native units per second squared
    double VelocityShare[6] = {};    // peak / limit
    double AccelerationShare[6] = {};
    // What a peak may exceed the limit by from step quantisation alone.
    double VelocityQuantum[6] = {};
    double AccelerationQuantum[6] = {};
    double WorstAccelerationSeconds[6] = {}; // when the axis' acceleration peaked
};

// Velocities and accelerations of every axis from the recorded run: central
// differences of the positions over windows of windowSeconds.
AxisFigures MeasureAxes(const MotionRunResult& run, double windowSeconds);

struct PathFigures
{
    size_t Checked = 0;        // positions compared with the path
    size_t Skipped = 0;        // positions near blended corners
    double WorstDeviation = 0; // native units
    double WorstAtSeconds = 0;
    double WorstPoint[3] = {};
    std::vector<std::string> MissedStops; // stop points the run never reached
    double FinalError = 0;                // steps, largest axis difference at the end
};

// Compares the run with the path. A position counts as near a blended corner when it
// lies within blendReach of a junction where the program does not stop and the path's
// curvature changes, or it turns enough that rounding it could leave the path by more
// than the tolerance (native units).
PathFigures ComparePath(const MotionRunResult& run, const ReferencePath& path, double blendReach,
                        double tolerance);

// Seconds a time-optimal run of the path takes within the run's axis limits, corners
// taken with the path tolerance (native units), dwells included.
double IdealSeconds(const ReferencePath& path, const MotionRunResult& limits, double tolerance);

// One corpus program measured: the figures the tests check and the benchmark reports.
struct CorpusFigures
{
    MotionRunResult Run;
    ReferencePath Path;
    AxisFigures Axes;
    PathFigures Deviation;
    double IdealSeconds = 0;
    double TimeRatio = 0; // the run's motion time over the ideal
    double WorstVelocityShare = 0;
    double WorstAccelerationShare = 0;
};

// Runs the program, reads its reference and measures the run (axes over windows of
// windowSeconds, the path within 1.5 of the profile's own steps, the time against an
// ideal run with corners taken within 0.005 units). The reference interpreter reads
// referenceProgram when given: the same program in a form it understands (its
// subroutines written out, say).
CorpusFigures MeasureProgram(const MotionRunOptions& options, double windowSeconds = 0.002,
                             const std::string& referenceProgram = "");

// A CAM-style curve: count chords of the given length on a circle of the given
// radius, starting at X0 Y0 after a plunge to Z-2, at the feed (millimetres per
// minute), blended.
std::string ChordProgram(double chord, int count, double radius, double feed);
// A helical ramp down a bore of the given radius (mm): straight moves of about segment
// mm, pitch mm down per turn, each line with X, Y, Z and its own F (mm/min).
std::string HelicalRampProgram(double segment, double radius, double pitch, int turns, double feed);
