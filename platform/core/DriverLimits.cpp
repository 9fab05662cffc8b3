#include "platform/core/DriverLimits.h"

#include <algorithm>

namespace platform
{
namespace
{
// An overshoot of more than this many steps is no rounding at the limit: the axis was
// stopped dead from speed, and the machine goes into the emergency.
constexpr int64_t SoftLimitSlack = 5;
} // namespace

int32_t ClampToSoftLimits(DriverBlock& b, int axisIndex, int32_t from, int32_t to)
{
    if (axisIndex < 0 || axisIndex >= 6) return to;
    DriverAxis& axis = b.Axes[axisIndex];
    if (axis.Homing || axis.HomingBackOff || b.SoftLimitsOn == 0 || b.Referenced[axisIndex] == 0) return to;
    const int32_t min = b.SoftMin[axisIndex], max = b.SoftMax[axisIndex];
    int32_t limit, held;
    if (to < min && to < from)
    {
        limit = min;
        held = std::min(from, min);
    }
    else if (to > max && to > from)
    {
        limit = max;
        held = std::max(from, max);
    }
    else
        return to;
    b.SoftLimitHit = 1;
    axis.Velocity = 0;
    const int64_t overshoot = static_cast<int64_t>(limit) - to;
    if ((overshoot < 0 ? -overshoot : overshoot) > SoftLimitSlack && b.Emergency == 0)
    {
        // The cause first: whoever sees the flag finds it.
        b.EmergencyReason = 7;
        b.Emergency = 1;
    }
    axis.StopRequest = 1;
    // The axis no longer stands where the path put it: the engine takes its position
    // from the axes again once the motion is at rest.
    b.ResyncRequest = 1;
    return held;
}

void JudgeHeldSlot(DriverBlock& b, const int32_t (&target)[6])
{
    // An axis its generator drives takes nothing from the ring.
    for (int a = 0; a < 6; ++a)
        if (!b.Axes[a].GeneratorActive) ClampToSoftLimits(b, a, b.Axes[a].Position, target[a]);
}

int32_t GeneratorTarget(const DriverAxis& axis, int index)
{
    const int32_t target = axis.TargetVelocity;
    if (index < 0 || index >= 6 || axis.VelocityLimit.Load() <= 0) return target;
    return std::min<int32_t>(target, axis.VelocityLimit);
}

} // namespace platform
