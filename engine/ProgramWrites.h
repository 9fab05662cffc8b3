#pragma once
// What a program writes into the machine through the interpreter: work offsets
// (G10 L2), tool entries (G10 L1), the wait for an OEM trigger (M60) and the input
// debounce (M61); and what the interpreter reads of the machine for its cycles: the
// feed it runs at and the turning defaults.

#include <cstdint>

class MotionEngine;
struct InterpreterHost;

// The WaitMask bit that holds line feeding while an M60 waits for driver input n
// (OEM Trig #1 .. #15 are inputs 29 .. 43); the trigger service clears the same bit
// when the input comes on.
constexpr uint64_t TriggerWaitBit(int input)
{
    return input >= 0 && input < 64 ? uint64_t{1} << input : 0;
}

// Fills the interpreter's seam with the values and hooks above; called before each line.
void ConnectProgramWrites(MotionEngine& engine, InterpreterHost& host);

// A lathe turning cycle's macro (M1076 for G76) is about to run for line: true when it
// can. Outside drawing and simulation runs, a macro that cannot run (no script engine,
// no macro file) stops the run at its line with the reason on the status line: going
// on would skip the cycle's cuts.
bool TurningMacroCanRun(MotionEngine& engine, int macro, int32_t line);
