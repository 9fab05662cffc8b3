#pragma once
// Stand-ins for the neighbours the engine's foundation calls before they exist:
// the planner and command list of the motion code, the interpreter's setup record,
// the script runner, and a few engine parts built later (screw map, spindle,
// encoders). Each is the least that lets the engine build and be tested; when the
// owning code lands it replaces the declaration here and the stand-in is deleted.
// Names and meanings are the ones the owners use.

#include "motion/planner/TrajectoryPlanner.h"

#include <cstdint>
#include <string>

// The command list the interpreter appends to (interpreter/ replaces this).
struct CommandList
{
    int32_t OpCount = 0;
    int32_t Ops[256] = {};
    int32_t ValueCount = 0;
    double Values[1024] = {};
};

// The interpreter's entry point: one line into canonical commands in the engine's
// command list (interpreter/ replaces this stand-in, engine/detail/InterpreterStandIn.cpp).
// 0 done, 1 program end, an error code 4..209, or -1 with the status already set.
int rs274ngc_execute(const char* line);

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

// ---------------------------------------------------------------------------
// Interpreter: the setup record's fields the engine fills and reads
// (interpreter/ replaces this with the full, pinned record)
// ---------------------------------------------------------------------------
struct InterpSetup
{
    int32_t ActiveG[13] = {};
    double ShiftX = 0, ShiftY = 0, ShiftZ = 0, ShiftA = 0, ShiftB = 0, ShiftC = 0;
    double WorkX = 0, WorkY = 0, WorkZ = 0, WorkA = 0, WorkB = 0, WorkC = 0;
    int32_t PathMode = 0;
    int32_t SpindleTool = 0;
    int32_t Incremental = 0;
    int32_t FeedKind = 0;
    double Feed = 0;
    int32_t Units = 0;
    int32_t FixtureIndex = 0;
    double ToolLengthZ = 0;
    double ToolOffsetX = 0;
    int32_t ArcIncremental = 0;
    double TotalOffset[6] = {};
    uint8_t CompOffAtEnd = 0;
    uint8_t LengthOffAtEnd = 0;
    uint8_t OptStop = 0;
    uint8_t ProgramSafe = 0;
    uint8_t HotKeyCheck = 0;
    uint8_t GougeCheckOff = 0;
    uint8_t JogFollow = 0;
    uint8_t ShiftOffAtEnd = 0;
    uint8_t OriginsOff = 0; // the byte beside ShiftOffAtEnd
    double ToolPathDroValue = 0;
    uint8_t MillMode = 0;
    uint8_t PolarOn = 0;
    double G73Pullback = 0;
    uint8_t DiameterMode = 0;
    double RotationAngle = 0, RotationX = 0, RotationY = 0;

    // -- Used by the fixture and tool tables and the DRO registry --
    double Params[15000] = {}; // numbered parameters #1 .. #14999
    double PosX = 0, PosY = 0, PosZ = 0, PosA = 0, PosB = 0, PosC = 0;
    int32_t ActiveMotion = 0;
    int32_t SelectedTool = 0;
    int32_t LengthOffsetTool = 0;
    int32_t TipCode = 0;
    double NoseRadius = 0;
    double CompRadius = 0;
    double SpindleSpeed = 0;
    double Scale[6] = {1, 1, 1, 1, 1, 1};
    double JogSpeed = 1.0; // fraction of the maximum

    // -- Used by the run control --
    int32_t CompSide = 0;      // 0 off, 1 right (G42), 2 left (G41)
    double CompPointX = 1e-20; // 1e-20: unset
    uint8_t M30Seen = 0;       // M30 executed: the end of run rewinds
    uint8_t RepeatRequest = 0; // M47: the feeder starts again at line 0
};

// The one process-wide record.
inline InterpSetup g_InterpSetup;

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
