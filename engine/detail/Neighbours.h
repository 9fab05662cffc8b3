#pragma once
// Stand-ins for the neighbours the engine calls before they exist: a few engine
// parts built later (screw map, spindle). Each is the least that lets the engine
// build and be tested; when the owning code lands it replaces the declaration here
// and the stand-in is deleted. Names and meanings are the ones the owners use.

#include "interpreter/CommandList.h"
#include "interpreter/InterpSetup.h"
#include "interpreter/Interpreter.h"
#include "motion/planner/TrajectoryPlanner.h"

#include <cstdint>
#include <functional>
#include <string>

// ---------------------------------------------------------------------------
// Engine parts built later
// ---------------------------------------------------------------------------

// Screw-map correction curve of one axis. Until the screw-map work lands a curve
// corrects nothing unless it is given a shape (tests do).
struct ScrewMapCurve
{
    std::function<double(double)> Shape;
    double Inverse(double machine) const { return Shape ? Shape(machine) : 0.0; }
};

// The spindle and coolant controller: what the DRO registry reads and sets.
struct SpindleController
{
    void SetSpeed(double rpm) { RequestedSpeed = rpm; }
    double RequestedSpeed = 0; // the programmed speed last set
    double MeasuredSpeed = 0;  // revolutions per minute
    double SurfaceSpeed = 0;
    double OutputRatio = 0; // 0..1 after the linearity curve
    bool On = false;
    bool RpmOverride = false; // the RPM-override switch scripts set (SetParam "RPMOverRide")

    // Relay requests; the controller drives the outputs when it lands.
    void StartCW() { On = true, Direction = 1; }
    void StartCCW() { On = true, Direction = -1; }
    void Stop() { On = false, Direction = 0; }
    void MistOn() { Mist = true; }
    void MistOff() { Mist = false; }
    void FloodOn() { Flood = true; }
    void FloodOff() { Flood = false; }
    int Direction = 0;
    bool Mist = false, Flood = false;
};
