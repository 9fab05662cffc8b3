#pragma once
// What each number of a scan's settings may be on this machine: a size within the travel
// the step counter reaches, a grid step of at least one motor step (and one ten-thousandth,
// the finest the probe's G-code lines carry) up to the larger size, a depth below the start
// height, a feed the fastest axis can step. The settings window refuses a typed value
// outside them, and a profile value outside them reads as the default.

#include "MenuHandler.h"
#include "ProbeHost.h"

#include <string>

namespace probe
{

// The machine as the limits see it: the reach of X, Y and Z (the most units whose steps a
// 32-bit count holds), their motor step in units, and the fastest feed.
struct ScanMachine
{
    double Reach[3];
    double Step[3];
    double TopFeed;         // units a minute
    std::string TopFeedWhy; // "(800 steps per unit at 25000 steps a second)"
};
// Steps per unit the host has not filled count as one for the reach and the feed (the widest)
// and set no finest step; a kernel frequency it has not filled counts as the fastest the
// driver offers.
ScanMachine ScanMachineOf(const double stepsPerUnit[3], int kernelHz);
ScanMachine ScanMachineOf(const ProbeHost& host);

enum class ScanField
{
    Length,
    Width,
    Grid,
    Depth,
    Clearance,
    Feed,
    BallDiameter,
    StuckHeight,
};

struct ScanLimit
{
    double Low = 0, High = 0;
    bool LowOpen = false, HighOpen = false;
    std::string Text; // "a number above 0 up to 1073741"
    bool Accepts(double v) const
    {
        return (LowOpen ? v > Low : v >= Low) && (HighOpen ? v < High : v <= High);
    }
};

// The limits of one field; the grid's depend on the sizes of `s`.
ScanLimit ScanFieldLimit(const ScanMachine& m, ScanField f, const ProbeSettings& s);

// A settings text as typed (a comma for the point taken), when it is a number within the
// field's limits.
bool TakeScanNumber(const std::string& text, const ScanLimit& limit, double& value);

} // namespace probe
