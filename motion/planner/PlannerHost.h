#pragma once
// What a TrajectoryPlanner reads and writes of the machine engine, the interpreter and
// the main view, gathered in one record of plain fields and a few hooks. The engine
// owns one, copies its settings in (at start-up and whenever they change), points
// DistanceToGo at its table and reads the hold fields back after each Advance. Tests
// fill it themselves. A planner without a host runs on the defaults below.

#include <cstdint>
#include <string>

class FormulaParser;

// One entry of six doubles X..C per MotionRing slot.
constexpr int MotionRingSlots = 4096;

struct PlannerHost
{
    // ---- Settings read every cycle ----
    uint8_t BuiltInDriver = 1;  // the built-in driver runs the machine: simple look-ahead
    int16_t OutputMode = 0;     // external-device output path; 1 also selects the simple look-ahead
    uint8_t Nurbs = 1;          // "NURBS": blending in the angle-scaled look-ahead
    uint8_t NoAngle = 1;        // "NoAngle": 0 ignores "BlendFactor" and the next move's path mode
    uint8_t PlasmaMode = 0;     // "PlasmaMode": simple look-ahead adds the acceleration share
    uint8_t CVFeedOn = 0;       // "CVFeedOn"
    double CVFeedRate = 1.0;    // "CVFeedRate", units per minute
    double BlendFactor = 180.0; // "BlendFactor": furthest XYZ distance to a move's end that may blend
    uint8_t CornerCheck = 0;    // general logic: refuse blends across sharp corners
    double CornerAngle = 0;     // degrees

    // ---- Engine and interpreter state read ----
    uint8_t ThcOn = 0;          // torch-height control active
    int32_t RunState = 0;       // DriverBlock run state: 0 idle, 1 running, 2 paused
    uint8_t MotionHoldFlag = 0; // a motion command is being converted (pending motion)
    uint8_t AxisEnabled[6] = {1, 1, 1, 1, 1, 1};
    double ToolOffsetX = 0;       // tool X offset, formula variable T
    double ToolLengthZ = 0;       // tool length offset, formula variable D
    uint8_t CornerArcEmitted = 0; // interpreter's one-shot compensation-arc mark; AddArc clears it
    uint8_t ReverseArcs = 0;      // lathe with the front tool post and "TurnRevArc": G2/G3 swap
    int32_t RingWrite = 0;        // MotionRing slot being filled

    // Distance to go per ring slot (MotionRingSlots entries), or null for the preview planner.
    double (*DistanceToGo)[6] = nullptr;

    // Formula axes: the switch, the six formulas X..C and the one evaluator.
    uint8_t FormulaAxesOn = 0;
    const std::string* AxisFormulas = nullptr;
    FormulaParser* Formulas = nullptr;

    // ---- Written by the planner ----
    uint8_t SegmentBoundary = 0;    // a segment ended (external-device slot writer)
    int32_t LastExecutedLine = 0;   // line of the last segment when the queue ran empty
    int32_t CurrentLine = 0;        // line the G-code list shows
    int32_t ProgramLine = 0;        // next file line the feeder reads
    int32_t StoppedLine = 0;        // line of the segment a hold stopped in
    double StoppedPosition[6] = {}; // where a hold stopped, X..C
    uint8_t HoldPending = 0;        // a requested stop came to rest
    uint8_t ResumeInSegment = 0;    // and more than 0.005 of its segment remained
    int32_t ActiveMotion = 10;      // interpreter motion mode after a hold: 10, 20 or 30 (G1, G2, G3)
    double ProgramPosition[6] = {}; // interpreter's current position after a hold

    // ---- Hooks (each may be null) ----
    void* Context = nullptr;
    void (*SetStatus)(void* context, const char* text) = nullptr;
    void (*LogError)(void* context, const char* text) = nullptr;
    void (*StopRun)(void* context) = nullptr;                       // end the run as Stop does
    void (*Emergency)(void* context, const char* reason) = nullptr; // the engine's emergency path
    // A stop has brought the path to rest: ActiveMotion holds the motion mode the program
    // goes on with and, when holdRecorded is set, ProgramPosition where the hold stopped.
    void (*StopCompleted)(void* context, bool holdRecorded) = nullptr;
    // The spindle's speed (rpm) as the machine knows it now, for the tool at pose (X..C as
    // the planner plans them): a feed per spindle turn moves at its feed per turn times this.
    double (*SpindleSpeed)(void* context, const double pose[6]) = nullptr;
};
