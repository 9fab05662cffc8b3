#pragma once
// The one seam between the interpreter and the machine engine. The engine owns an
// InterpreterHost, keeps the bytes below in it (they are the engine's own state,
// living here), points the storage fields at its tables and fills the hooks; then
// it hands the interpreter a pointer with SetInterpreterHost. Tests and
// gcode-trace fill one with no machine behind it.
//
// Every hook may be left empty: the interpreter then falls back to the behaviour
// noted beside it, which is what a machine with empty tables would do.

#include "interpreter/CommandList.h"
#include "interpreter/InterpSetup.h"

#include <cstdint>
#include <string>

enum class ToolField
{
    Height,       // tool length (Z)
    HeightWear,   // added to the length
    XOffset,      // lathe X offset
    DiameterWear, // added to the X offset
    Diameter,     // mill cutter diameter (G10 L1 X on a mill)
    TipRadius,    // lathe nose radius (G10 L1 A)
};

// One move of the display list as cutter compensation's look-ahead reads it: where the
// programmed move ended (machine coordinates on a mill, the work offsets added), its
// arc, and the compensation side in force when it was drawn.
struct PathRecord
{
    uint8_t Straight = 0;   // 1 straight move, 0 arc
    double End[3] = {};     // X, Y, Z
    double Centre[3] = {};  // arc centre X, Y, Z
    double Turn = 0;        // -1 clockwise, +1 counter-clockwise
    int32_t Line = 0;       // the program line that made the move
    double Side = 0;        // 0 off, 1 right (G42), 2 left (G41)
};

// Where advanced cutter compensation stands between two moves: the outside-corner arc
// the look-ahead recorded for the move being converted, and two facts a move hands on
// to the next.
struct CornerArcState
{
    uint8_t Pending = 0;      // an arc about the programmed corner follows the move
    double EndX = 0, EndY = 0; // its end (X and Z on a lathe): where the next offset path starts
    double CentreX = 0, CentreY = 0; // its centre: the programmed corner
    uint8_t EndTrimmed = 0;   // a straight move ended on the next arc's offset circle
    uint8_t ApproachMove = 0; // the first move after G41/G42 is being converted
};

// The machine's turning defaults (Preferences "Spring" .. "MinDepth"): what a lathe
// turning cycle takes for a word its block leaves out.
struct TurnDefaults
{
    double Spring = 1.0;
    double DepthFirstPass = 0.1;
    double CutDepth = 0.1;
    double InFeed = 29.5;
    double Chamfer = 0.0;
    double XClear = 0.1;
    double ZClear = 0.1;
    double DepthLastPass = 0.0;
    double MinDepth = 0.001;
};

struct InterpreterHost
{
    // Engine bytes the interpreter reads.
    uint8_t MillMachine = 1;          // 1 mill, 0 lathe ("LastMode" equal to "Milling")
    uint8_t SimulationFlag = 0;       // a simulation run is active
    uint8_t SimulationRun = 0;        // the driver block's simulation byte
    uint8_t ToolPathRegenerating = 0; // a display-only regeneration run is active
    uint8_t RawCoordinates = 0;       // this line only: no scaling, mirroring, rotation, polar
    // This line only: a line taken up again after a Stop, an emergency or a hold inside
    // it. The setup's position is where the line started, as it was when the line first
    // ran; the machine stands at ResumeFrom (X, Y, Z, program coordinates). A canned cycle
    // leaves the hole it stands in and goes on with that hole; an arc goes on about its
    // own centre, and one the machine stands at the end of is not cut again.
    uint8_t Resuming = 0;
    double ResumeFrom[3] = {};
    uint8_t RotaryWrapA = 0;          // setting "Rot360": A words roll over at 360 degrees
    uint8_t PlasmaHome = 0;           // setting "PlasmaHome"
    uint8_t M30SpinOff = 0;           // setting "M30SpinOff": M30 stops the spindle
    int32_t ExecLine = 0;             // line id of the line being executed
    double G28Home[6] = {};           // G28 home X..C, machine coordinates, configured unit
    uint8_t ProgramLookAhead = 0;     // a line of the loaded program: compensation may look ahead
    double CurrentFeedRate = 0.0;     // the feed the machine runs at, units per second (M46 approach)
    TurnDefaults Turning;             // fallbacks for the words of a turning cycle

    // Engine state the interpreter writes.
    uint8_t InCannedCycle = 0;   // a cycle is being interpreted; the end-of-cycle op clears it
    uint8_t RapidMode = 0;       // set when a thread move is emitted
    uint8_t StoppedMidRun = 0;   // cleared by every stop-group M code
    uint8_t ResumeInSegment = 0; // cleared by every stop-group M code
    int32_t EngineTool = 0;      // the tool the engine believes is loaded
    double SafeZHeight = 0.0;    // G99.1 P
    double LastTargetZ = 0.0;    // start Z of the next planned move (the driver's last target)
    double ThcOffset = 0.0;      // torch-height correction; homing Z clears it
    std::string SubroutineName;  // file named by M98 (comment)
    uint8_t AdvancedCompOn = 1;   // "AdvancedComp": look-ahead compensation; G40.1 on, G40.2 off
    uint8_t CornerArcEmitted = 0; // an appended corner arc waits for the planner's next arc

    // The interpreter's own values beside the setup record, one set per host.
    uint8_t LengthOffsetCancelled = 0; // G49 in the line: the home moves take the length back
    uint8_t HoleApproachOn = 0;        // M46: the G81 approach move
    double HoleApproachOffset = 0.0;
    int32_t LastDWord = 0;         // last D word, and the tool M6 loaded
    int32_t LatheOffsetNumber = 0; // offset number of the last lathe T word
    CornerArcState Corner;         // advanced compensation between two moves

    // Storage the engine owns.
    InterpSetup* Setup = nullptr;    // the record the interpreter reads and writes; none: TheSetup
    CommandList* Commands = nullptr; // required: the list every canonical command goes to
    double* UserValues = nullptr;    // 256 persistent values behind #15000..#15255; none: read 0

    // Hooks. Context is handed back to each of them.
    void* Context = nullptr;
    // Status line text (the interpreter's messages, the G68 refusal). None: dropped.
    void (*SetStatus)(void* context, const char* text) = nullptr;
    // A comment of the program for the status line, "(MSG,...)" without its prefix. None: SetStatus.
    void (*ShowComment)(void* context, const char* text) = nullptr;
    // Appends to the synchronised-output ring; false when it is full. None: full.
    bool (*QueueSyncOutput)(void* context, int32_t line, int32_t output, int32_t on) = nullptr;
    // Tool table lookup in the current unit. None: 0.
    double (*ToolValue)(void* context, int32_t tool, ToolField field) = nullptr;
    // Work offset of an axis (0 X .. 5 C) of fixture 1..255 in the current unit.
    // None: read from the parameters #5221 + 20 x (fixture - 1) + axis as they stand.
    double (*FixtureOffset)(void* context, int32_t axis, int32_t fixture) = nullptr;
    // Converts a length from the configured unit to the current G-code unit. None: unchanged.
    double (*ToSetupUnits)(void* context, double length) = nullptr;
    // The display list, for compensation's look-ahead. FirstPathRecord: the index of the
    // first move a program line made, -1 for none (none: -1). ReadPathRecord: record
    // index; an index outside the list reads record 0 (none: an all-zero record).
    int32_t (*FirstPathRecord)(void* context, int32_t line) = nullptr;
    void (*ReadPathRecord)(void* context, int32_t index, PathRecord* out) = nullptr;

    // G10 L2: stores a work offset of an axis (0 X .. 5 C) of fixture 1..255, given in
    // the current unit. None: written into the parameters #5221 + 20 x (fixture - 1) + axis.
    void (*SetFixtureOffset)(void* context, int32_t axis, int32_t fixture, double value) = nullptr;
    // G10 L1: writes one value of a tool (current unit) or its description, then saves
    // the table once the line's writes are done. None: nothing is kept.
    void (*SetToolValue)(void* context, int32_t tool, ToolField field, double value) = nullptr;
    void (*SetToolDescription)(void* context, int32_t tool, const char* text) = nullptr;
    void (*SaveToolTable)(void* context) = nullptr;
    // M60: the state of driver input 29..43 (OEM Trig #1 .. #15): -1 not configured,
    // 0 off, 1 on. None: not configured.
    int (*TriggerInputState)(void* context, int32_t input) = nullptr;
    // M60: line feeding waits until the input's trigger service ends the wait.
    void (*WaitForTrigger)(void* context, int32_t input) = nullptr;
    // M61 P: the driver's input debounce count. None: dropped.
    void (*SetDebounce)(void* context, int32_t count) = nullptr;
};
