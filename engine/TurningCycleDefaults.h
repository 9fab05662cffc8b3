#pragma once
// What the turning and threading cycles take when a program does not say: the profile's
// cycle settings, handed to the interpreter by the engine. Lengths in the setup unit.

struct TurningCycleDefaults
{
    double DepthFirstPass = 0.1;
    double DepthLastPass = 0.0;
    double MinDepth = 0.001; // the smallest cut a pass takes
    double CutDepth = 0.1;
    double InFeed = 29.5; // the infeed angle of a thread, degrees
    double Spring = 1.0;  // "Spring": spring passes, cut again at the final depth
    double Chamfer = 0.0;
    double XClear = 0.1;
    double ZClear = 0.1;
    double MinPerPass = 0.1; // kept and written back; no cycle reads it
};
