#pragma once
// Doubles to integers as the operator's numbers need them: truncated toward zero, held at the
// ends of the integer type, and 0 for NaN. A plain cast of 1e20 or NaN to int is undefined
// behaviour; numbers typed into cells and read from files can be anything.

#include <cmath>
#include <limits>

namespace platform
{

template <class Int> Int SaturatedCast(double value)
{
    static_assert(std::numeric_limits<Int>::is_integer);
    if (std::isnan(value)) return 0;
    // The largest value of Int may not be a double; compare against the power of two above it.
    constexpr double above = 2.0 * double(Int(1) << (std::numeric_limits<Int>::digits - 1));
    if (value >= above) return std::numeric_limits<Int>::max();
    if (value <= double(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    return Int(value);
}

} // namespace platform
