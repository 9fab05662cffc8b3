#pragma once
// Runs G-code through the interpreter with no machine behind it and prints every
// command the lines leave, one per line:
//   <program line> <canonical function name> <values, %.6f>
// plus each status text, each error with its code and error trace, and after every
// origin-offsets command the offsets it puts in force:
//   <program line> work-offsets <X..C of the work offset> shift <X..C of the G92 shift>
// The fixture table keeps the machine's unit (the profile's "Units", else millimetres).
// On a lathe a T word changes the tool as the machine runs it (offsets, nose radius and
// tip orientation from the tool file), and G41/G42/G40 shift the tool offsets by the
// nose; after each of these the X and Z tool offsets the machine adds to the moves:
//   <program line> tool-offsets X <x> Z <z>
// This is how tests and people look inside the interpreter. Cutter compensation is plain
// unless AdvancedComp asks for the engine's look-ahead; the gouging checks are off, as
// the engine has them by default.
//
// A tool file (--tools) holds one tool a line as the reference interpreter's tool
// table does: "T1 P1 D6 Z10 ;description", lengths in inches (a lathe tool's D is its
// nose's diameter, Q its tip orientation). G43 reads it, and G10
// L1 writes into it: the file is rewritten whole after each G10 L1 line.

#include <cstdint>
#include <iosfwd>
#include <string>

struct TraceOptions
{
    bool Lathe = false;
    bool KeepGoing = false;  // go on after a failed line instead of ending the run
    std::string ProfilePath; // optional machine profile: its Preferences settings
    // Run as the engine runs a loaded program: a drawing run first records the
    // programmed path (compensation radius 0), then look-ahead compensation reads it.
    bool AdvancedComp = false;
    bool GougeCheck = false; // the gouging and concave-corner checks on ("GougeCheck" 0)
    std::string ToolsPath;   // optional tool file, read and kept up to date
};

// Prints the trace of a whole program; returns 0 when it ran to its end or to a
// program end, 1 when a line failed, 2 when the profile or the tool file could not be
// read.
int TraceProgram(std::istream& program, std::ostream& out, const TraceOptions& options);

// What the engine's executor does to the interpreter record when it runs a
// command (tool offsets, origin offsets, feed rate, compensation off), so that
// later lines see the state they would see on a machine.
void RunCommandEffects(int32_t op, const double* values);
