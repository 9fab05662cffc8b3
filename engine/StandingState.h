#pragma once
// The state a program's run stands in: everything its remaining lines read. When the run
// stands (Feed hold, Stop, M0/M1, single step, the wait of its tool change, run from here at
// its line) the engine copies the interpreter's record whole, the engine values the
// interpreter reads beside it, and the feed in force. Cycle Start, once the machine is at
// rest, compares the state now with that copy, field by field over the whole record: a
// difference, whoever made it (a line typed, a macro, a script, a dialog, a plug-in), is
// refused with the mode, what it was and what it is, and nothing moves. The fields that
// cannot change how the remaining lines run are named once, in the table of
// StandingState.cpp, each with its reason.

#include "engine/RunOffsets.h"
#include "interpreter/InterpreterHost.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How the comparison at Cycle Start treats one field.
enum class StandRule : uint8_t
{
    Compared, // a mode or value the remaining lines read: a change is refused
    Tool,     // the tool in force: compared, except at the run's own tool change, which sets it
    Position, // where the machine stands: the check of a move since the stand judges it
    Offsets,  // the offsets in force: judged in millimetres by the run's offsets rule
    MoveMode, // what every move sets (G0/G1 and the like): the run's own is put back
    Scratch,  // the line being read, the error trace, a flag the feeder takes at once
    Display,  // what screens and the tool-path view show
    Switch,   // the operator's switches for stops, program end, jogging and safety
    Outputs,  // spindle and coolant on or off: switched by hand while a program stands
    Padding,  // reserved bytes of the shared layout
    Seam,     // the engine's storage and hooks the interpreter calls
};
// Why a field of that rule is not compared ("" for a compared field).
const char* StandRuleWhy(StandRule rule);

// One field of the interpreter's record, as the comparison reads it.
struct StandField
{
    const char* Member; // the field's name in InterpSetup
    const char* Label;  // what the operator reads
    size_t Offset;
    size_t Size;
    StandRule Rule;
    uint8_t Show; // how its values are written (StandingState.cpp)
};
// The table of every byte of InterpSetup, in layout order.
const std::vector<StandField>& StandFields();
// Numbered parameters the offsets rule judges: the work-offset rows (#5201 onwards) with the
// G92 shifts and the fixture in force.
bool ParameterIsOffset(int number);

// One member of the interpreter's host (the engine values the interpreter reads), by name.
struct StandHostField
{
    const char* Member;
    const char* Label;
    StandRule Rule;
};
const std::vector<StandHostField>& StandHostFields();

// The copy taken when the run stands.
struct StandingState
{
    bool Taken = false;
    RunPhase Stand = RunPhase::Held;
    std::unique_ptr<InterpSetup> Setup; // allocated on first use: the record is 130 kB
    InterpreterHost Host;
    double ProgrammedFeed = 0.0; // the engine's feed in force, units per second
};

// The engine's values beside the record that the comparison reads.
struct StandEngineValues
{
    double ProgrammedFeed = 0.0; // units per second
};

// Each difference between the state taken and the state now, as the operator reads it:
// "units G21 -> G20". Fields of other rules than Compared (and Tool, unless the run waits at
// its own tool change) are passed over.
std::vector<std::string> StandingDifferences(const StandingState& taken, const InterpSetup& now,
                                             const InterpreterHost& hostNow,
                                             const StandEngineValues& engineNow, bool atToolChange);
// Copies into the taken record every byte that differs between before and after: what the
// run's own work changed while it stands is what it stands in.
void FoldStandingChange(InterpSetup& taken, const InterpSetup& before, const InterpSetup& after);
void FoldStandingHostChange(InterpreterHost& taken, const InterpreterHost& before,
                            const InterpreterHost& after);
// Writes into the host's member of that name the value of another host (the sweep's writer
// of a host setting); false for an unknown name.
bool CopyStandHostField(const char* member, InterpreterHost& to, const InterpreterHost& from);

// The host's plain members, one bit each in the table's order, that differ between two
// hosts (the members that are storage or hooks never differ).
uint64_t HostMembersChanged(const InterpreterHost& a, const InterpreterHost& b);
// Copies the members of the mask from one host into another.
void CopyHostMembers(uint64_t members, InterpreterHost& to, const InterpreterHost& from);
// Puts a kept state back over what a run stood in: each member in which the kept host
// differs from the host the run stood in, and that still holds what it stood in, takes the
// kept value, in the host now and in the one the run stands in.
void PutBackHostMembers(InterpreterHost& now, InterpreterHost& stood, const InterpreterHost& kept);
