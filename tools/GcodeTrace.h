#pragma once
// Runs G-code through the interpreter with no machine behind it and prints every
// command the lines leave, one per line:
//   <program line> <canonical function name> <values, %.6f>
// plus each status text and each error with its code and error trace. This is how
// tests and people look inside the interpreter. Cutter compensation is plain unless
// AdvancedComp asks for the engine's look-ahead; the gouging checks are off, as the
// engine has them by default.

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
};

// Prints the trace of a whole program; returns 0 when it ran to its end or to a
// program end, 1 when a line failed, 2 when the profile could not be read.
int TraceProgram(std::istream& program, std::ostream& out, const TraceOptions& options);

// What the engine's executor does to the interpreter record when it runs a
// command (tool offsets, origin offsets, feed rate, compensation off), so that
// later lines see the state they would see on a machine.
void RunCommandEffects(int32_t op, const double* values);
