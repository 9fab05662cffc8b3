#pragma once
// The canonical commands one line leaves for the engine's executor: op codes in
// emission order, and all their values one after the other. Every op code takes a
// fixed number of values, which is how the executor walks the list.

#include <cstdint>

enum CommandCode : int32_t
{
    CmdStraightFeed = 1,
    CmdStraightTraverse = 2,
    CmdSetFeedRate = 3,
    CmdArcFeed = 4,
    CmdSetTraverseRate = 5,
    CmdDwell = 6,
    CmdSpindleCW = 7,
    CmdSpindleCCW = 8,
    CmdSpindleStop = 9,
    CmdSetMotionControlMode = 10,
    CmdUseLengthUnits = 11,
    CmdSelectPlane = 12,
    CmdChangeTool = 13,
    CmdUseToolLengthOffset = 16,
    CmdSetOriginOffsets = 17,
    CmdProgramStop = 19,
    CmdOptionalStop = 20,
    CmdProgramEnd = 21,
    CmdCallSubroutine = 26,
    CmdReturnFromSubroutine = 27,
    CmdRunMacro = 28,
    CmdStraightProbe = 29,
    CmdDisableOverrides = 33,
    CmdFloodOff = 114,
    CmdFloodOn = 115,
    CmdMistOn = 116,
    CmdMistOff = 117,
    CmdSetSpindleSpeed = 118,
    CmdCycleStep = 119,
    CmdPeckStep = 120,
    CmdHomeAxis = 122,
    CmdCircleCW = 123,
    CmdCircleCCW = 124,
    CmdThreadMove = 125,
    CmdCssOn = 126,
    CmdCssOff = 127,
    CmdNoseCompOff = 128,
    CmdNoseCompOn = 129,
    CmdEndCannedCycle = 131,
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
