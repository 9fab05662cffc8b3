#include "motion/planner/ArcLimits.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// Samples per full turn: the axis components are sines of the angle, and a maximum
// between two samples lies at most 1 / cos(pi / 256) above them, which the result
// allows for.
constexpr int SamplesPerTurn = 256;
constexpr int MaxSamples = 64 * SamplesPerTurn;

inline double Component(const PoseCart& v, int k)
{
    return k == 0 ? v.x : (k == 1 ? v.y : v.z);
}
} // namespace

void ArcDerivatives(const PoseCircle& c, double angle, PoseCart* first, PoseCart* second)
{
    const double r = c.radius;                      // units
    const double growth = c.radiusChange / c.sweep; // units/rad
    double sa, ca;
    PoseSinCos(angle, &sa, &ca);
    // Unit radius direction and its derivative by the angle.
    const PoseCart u{(c.radial.x * ca + c.perpendicular.x * sa) / r,
                     (c.radial.y * ca + c.perpendicular.y * sa) / r,
                     (c.radial.z * ca + c.perpendicular.z * sa) / r};
    const PoseCart du{(-c.radial.x * sa + c.perpendicular.x * ca) / r,
                      (-c.radial.y * sa + c.perpendicular.y * ca) / r,
                      (-c.radial.z * sa + c.perpendicular.z * ca) / r};
    const double rho = r + growth * angle;
    *first = {growth * u.x + rho * du.x + c.rise.x / c.sweep, growth * u.y + rho * du.y + c.rise.y / c.sweep,
              growth * u.z + rho * du.z + c.rise.z / c.sweep};
    *second = {2 * growth * du.x - rho * u.x, 2 * growth * du.y - rho * u.y, 2 * growth * du.z - rho * u.z};
}

ArcLimits ArcAxisLimits(const PoseCircle& c, const double maxVelocity[3], const double maxAcceleration[3])
{
    ArcLimits out;
    if (!(c.radius > PoseTiny) || !(c.sweep > 0) || !std::isfinite(c.sweep) || !std::isfinite(c.radiusChange))
        return out;
    const double r = c.radius; // units
    const double endRadius = r + c.radiusChange;
    const double bend = std::max(std::min(r, endRadius), PoseTiny);

    // Bounded before it becomes an int: an arc of a billion turns asks for more samples
    // than an int holds.
    const int n = static_cast<int>(std::clamp(std::ceil(c.sweep / (2 * std::numbers::pi) * SamplesPerTurn), 8.0, double(MaxSamples)));
    const double step = c.sweep / n;
    const double slack = 1.0 / std::cos(std::min(step, 1.0) / 2); // a peak between samples

    double firstMax[3] = {0, 0, 0};  // max |P'k| / r
    double weightMax[3] = {0, 0, 0}; // max Wk
    double stretch = 0;
    for (int i = 0; i <= n; ++i)
    {
        PoseCart d1, d2;
        ArcDerivatives(c, i * step, &d1, &d2);
        stretch = std::max(stretch, std::sqrt(d1.x * d1.x + d1.y * d1.y + d1.z * d1.z) / r);
        for (int k = 0; k < 3; ++k)
        {
            const double first = std::fabs(Component(d1, k)) / r;
            const double second = Component(d2, k) * bend / (r * r);
            firstMax[k] = std::max(firstMax[k], first);
            weightMax[k] = std::max(weightMax[k], std::sqrt(second * second + first * first));
        }
    }
    out.Velocity = HUGE_VAL;
    out.Total = HUGE_VAL;
    for (int k = 0; k < 3; ++k)
    {
        const double moves = firstMax[k] * slack, weight = weightMax[k] * slack;
        if (maxVelocity[k] > 0 && moves > PoseTiny)
            out.Velocity = std::min(out.Velocity, maxVelocity[k] / moves);
        if (maxAcceleration[k] > 0 && weight > PoseTiny)
            out.Total = std::min(out.Total, maxAcceleration[k] / weight);
    }
    out.Bend = bend;
    out.Stretch = stretch * slack;
    out.Valid = std::isfinite(out.Total);
    return out;
}

void ArcSpeedAndAcceleration(const ArcLimits& limits, double ceiling, double* top, double* acceleration)
{
    // The centripetal part takes at most Total / sqrt(2) at the speed the arc is held at.
    const double turning = std::sqrt(limits.Total * limits.Bend / std::sqrt(2.0)); // units/s
    double v = std::min({ceiling, limits.Velocity, turning});
    if (!(v > 0)) v = 0;
    const double centripetal = v * v / limits.Bend; // units/s^2
    const double left = limits.Total * limits.Total - centripetal * centripetal;
    *top = v;
    *acceleration = left > 0 ? std::sqrt(left) : 0.0;
}
