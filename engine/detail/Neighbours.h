#pragma once
// Stand-ins for the neighbours the engine's foundation calls before they exist:
// the planner and command list of the motion code, the interpreter's setup record,
// the script runner, and a few engine parts built later (tool table, screw map,
// encoders). Each is the least that lets the engine build and be tested; when the
// owning code lands it replaces the declaration here and the stand-in is deleted.
// Names and meanings are the ones the owners use.

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Motion code: the look-ahead planner (motion/ replaces this)
// ---------------------------------------------------------------------------
class TrajectoryPlanner
{
  public:
    void Create() { *this = TrajectoryPlanner(); }
    int SetPathMode(int mode) { return mode == 1 || mode == 2 ? (PathMode = mode, 0) : -1; }
    int SetMaxAcceleration(double v) { return v > 0 ? (MaxAcceleration = v, 0) : -1; }
    int SetVelocityLimit(double v) { return v > 0 ? (VelocityLimit = v, 0) : -1; }
    int SetMaxVelocity(double v) { return v > 0 ? (MaxVelocity = v, 0) : -1; }
    int SetCycleTime(double v) { return v > 0 ? (CycleTime = v, 0) : -1; }
    int SetVelocityScale(double v) { return VelocityScale = v < 0 ? 0 : v, 0; }
    void CurrentPoint(double out[6]) const
    {
        for (int i = 0; i < 6; ++i)
            out[i] = Current[i];
    }
    bool IsDone() const { return Done; }
    bool IsPaused() const { return Paused; }
    int QueueDepth() const { return Depth; }
    // The programmed end position that the planner recorded for a ring slot.
    void SlotPosition(int slot, double out[6]) const
    {
        for (int i = 0; i < 6; ++i)
            out[i] = slot == RecordedSlot ? Recorded[i] : 0.0;
    }

    // -- Stepping, as the ring filling drives it ---------------------------------
    // The stand-in walks a scripted path: each Advance (one planner step, one
    // ring slot) moves the current point to the next scripted point and makes its
    // line the executing one; after the last point the planner is done.
    struct ScriptPoint
    {
        double Pos[6];
        int32_t Line;
    };
    void LoadScript(std::vector<ScriptPoint> points)
    {
        Script = std::move(points);
        Next = 0;
        Done = Script.empty();
        Depth = Done ? 0 : 1;
        Aborted = false;
    }
    int Advance()
    {
        if (Aborted)
            Clear();
        if (Paused || Next >= Script.size())
            return 0;
        const ScriptPoint& p = Script[Next++];
        for (int i = 0; i < 6; ++i)
            Current[i] = p.Pos[i];
        ExecLine = p.Line;
        if (Next == Script.size())
        {
            Done = true;
            Depth = 0;
        }
        return 0;
    }
    int32_t GetExecLineId() const { return ExecLine; }
    int Pause() { return Paused = true, 0; }
    int Resume() { return Paused = false, 0; }
    int Abort() { return Paused = Aborted = true, 0; }
    void Clear()
    {
        Script.clear();
        Next = 0;
        ExecLine = 0;
        Done = true;
        Depth = 0;
        Paused = Aborted = false;
        PathMode = 2;
    }
    int SetPosition(const double p[6])
    {
        for (int i = 0; i < 6; ++i)
            Current[i] = p[i];
        return 0;
    }
    std::vector<ScriptPoint> Script;
    size_t Next = 0;
    int32_t ExecLine = 0;
    bool Aborted = false;

    // Stand-in state, open so tests can place the planner.
    int PathMode = 2;
    double MaxAcceleration = 0, VelocityLimit = 0, MaxVelocity = 0, CycleTime = 0, VelocityScale = 1.0;
    double Current[6] = {};
    bool Done = true, Paused = false;
    int Depth = 0;
    int RecordedSlot = -1;
    double Recorded[6] = {};
};

// The command list the interpreter appends to (interpreter/ replaces this).
struct CommandList
{
    int OpCount = 0;
    int ValueCount = 0;
};

// The action queue of the command execution: 1024 entries, empty when the two
// indices are equal (motion/ replaces this).
struct ActionQueue
{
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

// The tool table: the engine shows the current tool's description.
struct ToolTable
{
    std::string Description(int /*tool*/) const { return {}; }
};
