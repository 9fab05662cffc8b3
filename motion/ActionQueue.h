#pragma once
// The machine actions that must happen in step with the motion: spindle, coolant,
// units, plane, offsets, tool change, dwell, probing, macros, homing, mode switches
// and output events. Three parallel arrays of 1024 entries; the queue is empty when
// the two indices are equal and both wrap at 1024. The command executor stops after
// each action it queues, so the queue normally holds one to a few entries.

#include <cstdint>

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
