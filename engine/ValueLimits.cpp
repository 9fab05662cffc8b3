/*
 * Builds ranges of permitted numbers as EngineSetting values, narrows one by another and puts them
 * into words. AxisPositionLimits derives its range from the engine's steps per unit and builds it
 * through ValueLimits. An EngineSetting whose Limited flag is unset stands for no restriction
 * throughout.
 */
#include "engine/ValueLimits.h"

#include "engine/MotionEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

EngineSetting ValueLimits(SettingType type, double low, double high, bool lowOpen, bool highOpen)
{
    EngineSetting limits;
    limits.Type = type;
    limits.Low = low;
    limits.High = high;
    limits.LowOpen = lowOpen;
    limits.HighOpen = highOpen;
    limits.Limited = true;
    if (type != SettingType::Real)
    {
        limits.Low = std::max(limits.Low, double(std::numeric_limits<int32_t>::min()));
        limits.High = std::min(limits.High, double(std::numeric_limits<int32_t>::max()));
    }
    return limits;
}

EngineSetting BothLimits(const EngineSetting& a, const EngineSetting& b)
{
    if (!a.Limited) return b;
    if (!b.Limited) return a;
    EngineSetting both = a;
    if (b.Type != SettingType::Real) both.Type = b.Type;
    // At equal bounds the open one wins, being stricter: from 0 combined with above 0 gives above
    // 0.
    if (b.Low > a.Low || (b.Low == a.Low && b.LowOpen))
    {
        both.Low = b.Low;
        both.LowOpen = b.LowOpen;
    }
    if (b.High < a.High || (b.High == a.High && b.HighOpen))
    {
        both.High = b.High;
        both.HighOpen = b.HighOpen;
    }
    return both;
}

EngineSetting AxisPositionLimits(const MotionEngine& engine, int axis)
{
    EngineSetting any;
    any.Type = SettingType::Real;
    if (axis < 0 || axis > 5) return any;
    // The finer of the configured and the current steps per unit: the position may be in
    // either unit.
    const double steps =
        std::max(std::fabs(engine.StepsPerUnit[axis]), std::fabs(engine.ConfiguredSteps[axis]));
    // Written as a negated comparison so that NaN is turned away along with zero, before the
    // division.
    if (!(steps > 0) || !std::isfinite(steps)) return any;
    double reach = std::numeric_limits<int32_t>::max() / steps;
    // With 2000 steps per unit, 1073741.8 becomes 1073741. A reach below 1 stays fractional, since
    // rounding down would leave only position 0.
    if (reach >= 1) reach = std::floor(reach);
    return ValueLimits(SettingType::Real, -reach, reach);
}

std::string ValuesTaken(const EngineSetting& limits)
{
    std::string takes = limits.Type == SettingType::Real ? "a number" : "a whole number";
    if (limits.Limited) takes += " " + limits.LimitsText();
    return takes;
}
