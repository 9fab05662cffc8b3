#pragma once
// The canonical commands one line leaves for the engine's executor: op codes in
// emission order, and all their values one after the other. Every op code takes a
// fixed number of values, which is how the executor walks the list.

#include <cstdint>

// The op codes and, after the colon, the values each takes.
enum CommandCode : int32_t
{
    CmdStraightFeed = 1,     // G1 move: X, Y, Z, A, B, C
    CmdStraightTraverse = 2, // G0 move: X, Y, Z, A, B, C
    CmdSetFeedRate = 3,      // F: units per minute
    CmdArcFeed = 4,          // G2, G3: end 1, end 2, centre 1, centre 2, turn, end on the normal, A, B, C
    CmdSetTraverseRate = 5,  // the traverse rate
    CmdDwell = 6,            // G4: seconds
    CmdSpindleCW = 7,        // M3
    CmdSpindleCCW = 8,       // M4
    CmdSpindleStop = 9,      // M5
    CmdSetMotionControlMode = 10, // path mode: 1 exact stop, 2 blended
    CmdUseLengthUnits = 11,       // G20, G21: 1 inch, 0 millimetre
    CmdSelectPlane = 12,          // G17-G19: a PlaneCode
    CmdChangeTool = 13,           // M6, or a lathe's T word: the tool
    CmdUseToolLengthOffset = 16,  // G43, G44, G49: Z length offset, X offset
    CmdSetOriginOffsets = 17,     // the work offsets changed; the executor reads them from the record
    CmdProgramStop = 19,          // M0
    CmdOptionalStop = 20,         // M1
    CmdProgramEnd = 21,           // M2, M30
    CmdCallSubroutine = 26,       // M98: label (-1: the file the host names), repeats
    CmdReturnFromSubroutine = 27, // M99
    CmdRunMacro = 28,             // a user M code or a lathe cycle: macro number, P, Q, S
    CmdStraightProbe = 29,        // G31: X, Y, Z, A, B, C
    CmdDisableOverrides = 33,     // M49
    CmdFloodOff = 114,            // M9, after the mist
    CmdFloodOn = 115,             // M8
    CmdMistOn = 116,              // M7
    CmdMistOff = 117,             // M9
    CmdSetSpindleSpeed = 118,     // S: revolutions per minute
    CmdCycleStep = 119,           // a canned cycle's next step starts a new line id
    CmdPeckStep = 120,            // a peck starts a new line id
    CmdHomeAxis = 122,            // G28.1: the axis, 0 X .. 5 C
    CmdCircleCW = 123,            // G12: radius
    CmdCircleCCW = 124,           // G13: radius
    CmdThreadMove = 125,          // G32: X, Y, Z, A, B, C
    CmdCssOn = 126,               // G96
    CmdCssOff = 127,              // G97
    CmdNoseCompOff = 128,         // G40: lathe nose compensation off
    CmdNoseCompOn = 129,          // lathe nose compensation on: radius, tool, side
    CmdEndCannedCycle = 131,      // G80, G80.2 and the end of every cycle
};

constexpr int kCommandOpCapacity = 10001;
constexpr int kCommandValueCapacity = 40000;

struct CommandList
{
    int32_t OpCount;
    int32_t Ops[kCommandOpCapacity];
    int32_t ValueCount;
    uint8_t Reserved0[4];
    double Values[kCommandValueCapacity];
};

// The number of values the executor takes for an op code; codes it does not
// handle take none.
int CommandValueCount(int32_t code);

// The name of the canonical function that emits an op code ("CanonArcFeed"), or
// nullptr for a code the interpreter never emits.
const char* CommandName(int32_t code);
