#pragma once
// The machine actions that must happen in step with the motion: spindle, coolant,
// units, plane, offsets, tool change, dwell, probing, macros, homing, mode switches
// and output events. Three parallel arrays of 1024 entries; the queue is empty when
// the two indices are equal and both wrap at 1024. The command executor stops after
// each action it queues, so the queue normally holds one to a few entries.

#include <cstdint>

// What an entry of the queue does, and the value it takes where it takes one.
enum ActionCode : int32_t
{
    ActDwell = 1,             // dwell: (count << 8) | 1, or 1 with a count too long for the code in the value
    ActOutput1On = 4,         // Output #1 on
    ActOutput1Off = 5,        // Output #1 off
    ActOutput2On = 6,         // Output #2 on
    ActOutput2Off = 7,        // Output #2 off
    ActOutput3On = 8,         // Output #3 on
    ActOutput3Off = 9,        // Output #3 off
    ActExactStopMode = 10,    // exact-stop path mode
    ActBlendedMode = 11,      // blended path mode
    ActUnits = 12,            // units: 1 inch, 0 millimetre
    ActFeedRequest = 13,      // a feed request for the "Feedrate" macro: the feed
    ActPlane = 14,            // plane: a PlaneCode
    ActToolChange = 15,       // tool change once the ring is empty: the tool
    ActToolLengthOffset = 16, // the length offsets of the last G43-family command
    ActOriginOffsets = 17,    // the work offsets computed again
    ActTraverseRate = 18,     // the traverse rate
    ActSpindleSpeed = 22,     // spindle speed through its macro: revolutions per minute
    ActSpindleCW = 23,        // M3 through its macro
    ActSpindleCCW = 24,       // M4 through its macro
    ActSpindleStop = 25,      // M5 through its macro
    ActMacro = 28,            // user macro: its M number
    ActProbe = 29,            // the probe move
    ActModeSwitch = 30,       // rapid and feed moves switch once the motion before has ended
    ActSyncFeedOff = 31,      // synchronised feed off
    ActM6End = 32,            // the "M6End" macro
    ActResetOverrides = 33,   // the overrides back to 100 percent
    ActHomeMask = 34,         // reference the axes of a bit mask: bit 0 X .. bit 5 C
    ActOutput4On = 35,        // Output #4 on
    ActOutput4Off = 36,       // Output #4 off
    ActOutput5On = 37,        // Output #5 on
    ActOutput5Off = 38,       // Output #5 off
    ActOutput6On = 39,        // Output #6 on
    ActOutput6Off = 40,       // Output #6 off
    ActFloodOn = 41,          // flood coolant on
    ActFloodOff = 42,         // flood coolant off
    ActMistOn = 43,           // mist coolant on
    ActMistOff = 44,          // mist coolant off
    ActNoseCompOff = 45,      // lathe nose compensation off
    ActNoseCompOn = 46,       // lathe nose compensation on, from the executor's nose-compensation values
    ActDevicePurge = 49,      // a device plug-in's purge once the planner is done: the axis
    ActHomeAxis = 122,        // G28.1: reference the executor's home axis
    ActCssOn = 126,           // constant surface speed (G96)
    ActCssOff = 127,          // constant spindle speed (G97)
    ActThreadMove = 130,      // the G32 move to the executor's thread target
    ActEndCannedCycle = 131,  // the canned cycle has ended
    ActSafeZ = 132,           // Z to the safe height
};
// Any other code is an output event: it goes to the driver in a slot of its own.

struct ActionQueue
{
    static constexpr int Capacity = 1024;
    static constexpr int Mask = Capacity - 1;

    int32_t Code[Capacity] = {}; // action code; a dwell carries (count << 8) | 1
    int32_t Line[Capacity] = {}; // program line the action belongs to
    double Value[Capacity] = {}; // argument: tool, speed, units, plane ...; 0.0 when none
    int32_t Read = 0;            // oldest entry
    int32_t Write = 0;           // next free entry

    bool Empty() const { return Read == Write; }
    int Count() const { return (Write - Read) & Mask; }
    // One entry is always left free: a queue of 1024 would read as empty.
    bool Full() const { return ((Write + 1) & Mask) == (Read & Mask); }

    // Appends one entry; false (nothing stored) when the queue is full.
    bool Push(int32_t code, int32_t line, double value)
    {
        if (Full()) return false;
        Code[Write & Mask] = code;
        Line[Write & Mask] = line;
        Value[Write & Mask] = value;
        Write = (Write + 1) & Mask;
        return true;
    }
    int32_t HeadCode() const { return Code[Read & Mask]; }
    int32_t HeadLine() const { return Line[Read & Mask]; }
    double HeadValue() const { return Value[Read & Mask]; }
    void Pop() { Read = (Read + 1) & Mask; }
    void Clear() { Read = Write; }
};
