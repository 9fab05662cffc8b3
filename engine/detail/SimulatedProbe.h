#pragma once
// The probe of the machine the simulated driver plays. A probe move on the simulated
// driver stops where the probe input is asserted: by its emulated hot key, a plug-in or
// a script, or by a surface set here. A surface is a step count on one axis: the probe
// presses while that axis stands at or beyond it on the side the axis' last probe move
// went towards, and stays pressed while it stands on or in it.

#include "platform/core/DriverBlock.h"

#include <climits>
#include <cstdint>

struct SimulatedProbe
{
    int32_t Surface[6] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}; // INT32_MIN: none
    int Side[6] = {}; // the direction of the axis' last probe move: +1, -1, 0 none

    // Sets the probe input's state from the surfaces, when any is set and the input is
    // enabled and not emulated (an emulated input belongs to its key).
    void Sense(DriverBlock& b);
};
