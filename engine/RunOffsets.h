#pragma once
// The offsets a program's run counts on: the work offsets and tool offsets in force as the
// run's own lines, macros and actions left them. The machine stands where they put it, and
// the rest of the program is read against them. What anyone else stores for what is in
// force while the run can still go on holds the run when it is running, and Cycle Start
// does not take it up again: the lines after it would cut from where the old offsets put
// the tool (a move along one axis at depth, started from the other axes' old place). The
// run then goes on from a line (Run From Here, which brings the machine there first) or
// from its start. A tool change of the run is the exception: the lines after its M6 have
// not been read, and they take the new tool's values.

#include "engine/ActionQueue.h"

#include <array>
#include <cstdint>

// Where a program's run stands, as far as a change of what is in force goes.
enum class RunPhase : uint8_t
{
    Idle,           // no run under way: a change is in force for whatever comes next
    Drawing,        // the loaded program is drawn on the interpreter's record, not the machine's
    Simulating,     // a simulation or run from here reads the program on a record of its own
    Running,        // the run's lines are fed
    MacroOfRun,     // the run waits for a macro one of its lines started
    ToolChangeWait, // a tool change of the run waits for Cycle Start
    Held,           // Feed hold stopped it, or paused its motion
    Stopped,        // Stop or the emergency stopped it; it goes on with the line under way
    ProgramStop,    // M0, or M1 with the optional stop on
    SingleStep,     // single step: it stands between two lines
    FromHere,       // run from here has brought the machine to the start of its line
    Count
};
const char* RunPhaseName(RunPhase phase);
// The phases in which a run stands still and Cycle Start takes it up again.
constexpr bool RunPhaseStandsStill(RunPhase phase)
{
    switch (phase)
    {
    case RunPhase::Held:
    case RunPhase::Stopped:
    case RunPhase::ProgramStop:
    case RunPhase::SingleStep:
    case RunPhase::FromHere:
    case RunPhase::ToolChangeWait:
        return true;
    default:
        return false;
    }
}

struct RunOffsets
{
    // Work offsets X..C (origin plus G92 shift), the tool X offset and the tool length Z,
    // lengths in millimetres whatever the unit in force.
    static constexpr int Values = 8;
    using Set = std::array<double, Values>;

    bool Armed = false;                 // a real run is under way or can be taken up again
    RunPhase Standing = RunPhase::Held; // why an armed run that is not fed stands still
    Set Expected{};                     // what the run counts on
    // Whose line filled each entry of the action queue (1: the run's own), indexed like it.
    std::array<uint8_t, ActionQueue::Capacity> ActionOfRun{};
    // Whose line waits in each entry of the line queue, indexed like it.
    std::array<uint8_t, 4096> LineOfRun{};
    uint8_t FeedingRun = 0;    // a line of the run is being executed
    uint8_t MacroOfRun = 0;    // the script running was started by an action of the run (its M-code)
    uint8_t CommandsOfRun = 0; // the command list being executed came from a line of the run
    uint8_t MotionOut = 0;     // the run's lines moved the machine, which has not come to rest since
    int Measuring = 0;         // run-change scopes open; the outermost counts
    // The phase the last tick saw: a run fed again after a macro or a tool change takes
    // what they left before it is watched.
    RunPhase LastSeen = RunPhase::Idle;
};
