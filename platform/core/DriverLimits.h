#pragma once
// The limits every motion driver holds the axes to, whichever plays the driver's
// part: the virtual motion device on its kernel thread or the engine's simulated
// driver in its tick. Both call these, so the machine stops at the same step on
// either.

#include "platform/core/DriverBlock.h"

#include <cstdint>

namespace platform
{

// The soft limits. A referenced axis X..C with soft limits on never moves past its
// SoftMin or SoftMax step count: the driver asks to move the axis from `from` to `to`
// and takes the count this returns. A move that would cross a limit stops on it,
// sets SoftLimitHit, zeroes the generator's velocity and asks it to stop (StopRequest),
// and asks the engine to take its position from the axes again (ResyncRequest);
// when the asked position lies more than 5 steps past the limit, the emergency is
// raised with reason 7 (software limits). Reference and back-off moves, unreferenced
// axes and axes 6 and up are not limited. An axis that already stands outside (the
// limits changed under it) may move back towards them, never further out; the clamp
// never moves an axis by itself.
//
// While SoftLimitHit stands the driver takes no further ring slot (the slot that hit
// ends, its axis held on the limit): the engine stops the motion and then clears the
// hit, so the next line never begins.
int32_t ClampToSoftLimits(DriverBlock& block, int axis, int32_t from, int32_t to);

// The slot next in line while a hit holds the ring, judged without being taken: when
// it asks an axis more than 5 steps past a limit, the emergency is raised as though the
// driver had run on (a rapid far into a limit is an emergency, whichever slot first
// crossed it). `target` holds the slot's asked step count of each axis X..C; an axis
// its generator drives is left alone, as the ring leaves it.
void JudgeHeldSlot(DriverBlock& block, const int32_t (&target)[6]);

// The velocity a generator of axis X..C runs towards: its TargetVelocity, but never
// more than the VelocityLimit its starter handed over (a limit of 0 or less, and the
// spindle channel, leave the target as it is). Steps per second x 2048.
int32_t GeneratorTarget(const DriverAxis& axis, int index);

} // namespace platform
