#pragma once
// Runs a G-code program on a machine profile the way an operator would, with no
// screens: the profile is copied into a scratch program folder, the engine starts on
// it with the virtual motion device on a manual clock, Reset ends the start-up
// emergency, the program is loaded (and drawn), Cycle Start runs it, and every tool
// change is answered with Cycle Start once the status line asks for it. Each tick the
// device runs one tick's worth of kernel periods, as the real one would in 100 ms.
//
// Every slot the device completes is recorded: the kernel period it ended on, the six
// axis step counts the device stands on and the slot's line id. Tests and benchmarks
// measure the motion from this record.

#include "engine/DisplayList.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MotionEngine;
class XmlProfile;
struct MotionRunResult;

struct MotionRunOptions
{
    std::string ProfilePath; // the machine profile to copy (its file name names the profile)
    std::string ProgramPath; // the G-code program
    // Changes to the profile copy before the engine reads it (finer steps, other limits).
    std::function<void(XmlProfile&)> EditProfile;
    // The answer every message box gets (platform::IDYES, IDNO, IDOK, IDCANCEL); 0
    // gives each box its safe answer, as nobody at the screen would.
    int BoxAnswer = 0;
    // Gives up after this much machine time (seconds of kernel periods).
    double MaxSeconds = 600.0;
    // Scratch program folder; empty: a new one under the temporary folder, removed after.
    std::string ScratchFolder;
    // The operator at the machine while the program runs (Feed hold, MDI, Cycle Start):
    // called after every tick with the engine and the run so far. While it answers true
    // it still has something to do, and the run does not count as ended when it rests.
    std::function<bool(MotionEngine& engine, const MotionRunResult& run)> Operator;
};

struct CompletedSlot
{
    int64_t Period;   // kernel periods since Cycle Start when the slot ended
    int32_t Steps[6]; // where the device stands, X..C, in steps
    int32_t LineId;   // the slot's program line
};

struct MotionRunResult
{
    bool Loaded = false;  // the program loaded and its drawing run ended
    bool Started = false; // Cycle Start started it (no refused question)
    bool Ended = false;   // it ran to its end and the machine came to rest
    std::vector<CompletedSlot> Slots;
    std::vector<DisplayRecord> Drawn;   // the moves the load drew for the tool-path view
    std::vector<std::string> Boxes;     // the text of every message box shown, in order
    std::string Status;                 // the status line at the end
    int32_t StartSteps[6] = {};         // where the device stood at Cycle Start
    int ToolChanges = 0;                // Cycle Starts given at tool-change pauses
    int KernelFrequency = 0;            // Hz; one slot is five kernel periods
    int64_t Periods = 0;                // kernel periods from Cycle Start to the end of the run
    int64_t DwellPeriods = 0;           // of these, spent in dwells
    double StepsPerUnit[6] = {};        // the machine's steps per unit (native unit) in the run
    double ProfileStepsPerUnit[6] = {}; // the profile's own, before EditProfile
    double MaxVelocity[6] = {};         // per-axis limits in native units per second
    double MaxAcceleration[6] = {};     // and per second squared
    int NativeUnits = 0;                // 0 millimetre, 1 inch
    double WorstTickSeconds = 0;        // wall time of the slowest engine tick while the program ran
    double WorstDrawingTickSeconds = 0; // and while it was drawn after loading
    std::vector<double> TickSeconds;    // wall time of every engine tick while the program ran
    double WorstTickCpuSeconds = 0;     // processor time of the most costly of them

    // Machine time in seconds: the whole run, and the time the run moved or dwelled
    // (the whole run less the ticks spent waiting between motions: an action waits
    // for the ring to empty, a tool change for Cycle Start).
    double RunSeconds() const;
    double MotionSeconds() const;
    // Machine time between the first slot and the last in which the machine stood
    // without dwelling: the ring ran empty (an action waited for the motion before it
    // to end, a tool change for Cycle Start, or the feeder fell behind).
    double WaitSeconds() const;
};

MotionRunResult RunMotionProgram(const MotionRunOptions& options);

// Writes the slots ("period x y z a b c line" per line, steps) and then the summary
// as lines starting with "#". False when the file cannot be written.
bool WriteMotionRun(const MotionRunResult& result, const std::string& path);
