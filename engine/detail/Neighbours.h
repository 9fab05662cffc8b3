#pragma once
// Stand-ins for the neighbours the engine calls before they exist: the action
// queue, the script runner, and a few engine parts built later (screw map, spindle,
// encoders). Each is the least that lets the engine build and be tested; when the
// owning code lands it replaces the declaration here and the stand-in is deleted.
// Names and meanings are the ones the owners use.

#include "interpreter/CommandList.h"
#include "interpreter/InterpSetup.h"
#include "interpreter/Interpreter.h"
#include "motion/planner/TrajectoryPlanner.h"

#include <cstdint>
#include <string>

// The action queue of the command execution: 1024 entries, empty when the two
// indices are equal (motion/ replaces this).
struct ActionQueue
{
    struct Entry
    {
        int32_t Code;
        int32_t Line;
        double Value;
    };
    Entry Entries[1024] = {};
    int Read = 0;
    int Write = 0;
    bool Empty() const { return Read == Write; }
};

// The lathe nose-radius offsets in effect (interpreter/ replaces these).
inline double NoseRadiusOffsetX()
{
    return 0.0;
}
inline double NoseRadiusOffsetZ()
{
    return 0.0;
}

// ---------------------------------------------------------------------------
// Scripting: the script-runner thread (scripting/ replaces this)
// ---------------------------------------------------------------------------
struct ScriptRunnerHandle
{
    bool Started = false;
};
inline ScriptRunnerHandle StartScriptRunner()
{
    return {true};
}

// Runs the settings' "Editor" on the loaded program, then reloads it.
inline void StartEditorThread() {}

// ---------------------------------------------------------------------------
// Engine parts built later
// ---------------------------------------------------------------------------

// Screw-map correction curve of one axis.
struct ScrewMapCurve
{
    double Inverse(double /*machine*/) const { return 0.0; }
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
};

// Encoders 1-4 and the two values of the Modbus status poll.
struct EncoderSet
{
    // Index 0-4 only; the record count follows when the owner lands.
    void SetPosition(short index, double value)
    {
        if (index >= 0 && index <= 4) Position[index] = value;
    }
    double Position[6] = {};
};
