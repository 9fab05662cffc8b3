#pragma once
// The extents an arc reaches, found the slow way for the display-list tests to hold
// the closed form against: the arc the motion planner follows, sampled densely and
// then narrowed down about its furthest point on each axis.

#include "motion/geometry/PoseMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace testing_support
{
struct Box
{
    double Max[3] = {-1e300, -1e300, -1e300};
    double Min[3] = {1e300, 1e300, 1e300};
    void Add(const double p[3])
    {
        for (int i = 0; i < 3; ++i)
        {
            Max[i] = std::max(Max[i], p[i]);
            Min[i] = std::min(Min[i], p[i]);
        }
    }
};

// An arc as the display list is handed it: from Start about Centre and Normal to End.
struct ArcCase
{
    const char* Name;
    double Start[3];
    double End[3];
    PoseCart Centre;
    PoseCart Normal;
    int Turns;
};

inline Pose PointAt(const double p[3])
{
    return {{p[0], p[1], p[2]}, {1, 0, 0, 0}};
}

// Without solving anything: the best of 4096 points a turn on each axis, then
// golden-section search about that point until the angle stands still.
inline Box ExactExtents(const ArcCase& arc)
{
    Box box;
    box.Add(arc.Start);
    box.Add(arc.End);
    PoseCircle circle;
    if (PoseCircleInit(&circle, PointAt(arc.Start), PointAt(arc.End), arc.Centre, arc.Normal, arc.Turns) !=
        PoseOk)
        return box;
    auto point = [&](double t, double out[3])
    {
        Pose p;
        PoseCirclePoint(&circle, t, &p);
        out[0] = p.tran.x, out[1] = p.tran.y, out[2] = p.tran.z;
    };
    const int samples = 4096 * static_cast<int>(std::ceil(circle.sweep / (2 * std::numbers::pi)));
    const double step = circle.sweep / samples;
    for (int axis = 0; axis < 3; ++axis)
        for (double sign : {1.0, -1.0})
        {
            auto along = [&](double t)
            {
                double p[3];
                point(t, p);
                return sign * p[axis];
            };
            int best = 0;
            for (int i = 1; i <= samples; ++i)
                if (along(i * step) > along(best * step)) best = i;
            double lo = std::max(0.0, (best - 1) * step), hi = std::min(circle.sweep, (best + 1) * step);
            const double golden = (std::sqrt(5.0) - 1) / 2;
            for (int i = 0; i < 200 && hi - lo > 1e-15; ++i)
            {
                const double a = hi - golden * (hi - lo), b = lo + golden * (hi - lo);
                if (along(a) < along(b))
                    lo = a;
                else
                    hi = b;
            }
            double p[3];
            point((lo + hi) / 2, p);
            box.Add(p);
        }
    return box;
}
} // namespace testing_support
