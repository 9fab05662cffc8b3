#pragma once
// A machine for the tick, ring and start-up tests: the engine rig with 1000 steps per
// unit on every axis and the synchronised-output queue empty.

#include "engine/tests/EngineRig.h"

namespace testing_support
{
struct RunMachine : EngineRig
{
    RunMachine()
    {
        engine->EmptySyncOutputQueue();
        for (double& s : engine->StepsPerUnit)
            s = 1000.0;
    }
    // A straight move of the motion planner from where it stands.
    void Move(double x, double y, double z = 0) { engine->Planner.AddLine(x, y, z, 0, 0, 0); }
};
} // namespace testing_support
