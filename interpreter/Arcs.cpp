// Arcs: G2 and G3 in centre (I, J, K) or radius (R) form, in the three planes,
// with the third axis and the rotary axes moving along.

#include "interpreter/detail/Interp.h"

#include <cmath>
#include <numbers>

namespace
{
constexpr double kQuarterCircle = std::numbers::pi / 2;
} // namespace

double RadiusTolerance(const InterpSetup* setup)
{
    return setup->Units == 1 ? 0.5 : 12.5;
}

double ResumeTolerance(const InterpSetup* setup)
{
    return setup->Units == 1 ? 0.0004 : 0.01;
}

int arc_data_ijk(int move, double current1, double current2, double end1, double end2, double word1,
                 double word2, double* centre1, double* centre2, int* turn, double tolerance,
                 InterpSetup* setup)
{
    const char* name = "arc_data_ijk";
    if (!Host().RawCoordinates)
    {
        // Centre words follow the G51 scale of their own axes.
        static const int axes[4][2] = {{0, 0}, {0, 1}, {1, 2}, {0, 2}}; // by plane: XY, YZ, XZ
        word1 *= setup->Scale[axes[setup->Plane][0]];
        word2 *= setup->Scale[axes[setup->Plane][1]];
    }
    if (setup->ArcIncremental == 0)
    {
        *centre1 = word1;
        *centre2 = word2;
    }
    else
    {
        *centre1 = current1 + word1;
        *centre2 = current2 + word2;
    }
    const double r1 = std::hypot(*centre1 - current1, *centre2 - current2);
    const double r2 = std::hypot(*centre1 - end1, *centre2 - end2);
    if (r1 == 0.0 || r2 == 0.0) INTERP_ERROR(setup, name, 197);
    if (std::fabs(r1 - r2) > tolerance) INTERP_ERROR(setup, name, 152);
    if (move == G2)
        *turn = -1;
    else if (move == G3)
        *turn = 1;
    else
        INTERP_ERROR(setup, name, 20);
    return 0;
}

int arc_data_r(int move, double current1, double current2, double end1, double end2, double radius,
               double* centre1, double* centre2, int* turn, InterpSetup* setup)
{
    const char* name = "arc_data_r";
    if (end1 == current1 && end2 == current2) INTERP_ERROR(setup, name, 69);
    // R0 has no centre at all.
    if (radius == 0.0) INTERP_ERROR(setup, name, ErrArcRadiusZero);
    const double absR = std::fabs(radius);
    const double mid1 = (end1 + current1) / 2.0;
    const double mid2 = (end2 + current2) / 2.0;
    double half = std::hypot(mid1 - end1, mid2 - end2);
    // An R too short to reach the end makes a half circle about the chord's middle.
    if (half / absR > 0.999999999999) half = absR;
    double theta = std::atan2(end2 - current2, end1 - current1);
    // Which side of the chord the centre lies on; XZ looks at its plane from the
    // other side, so the rule is mirrored there.
    const bool right = setup->Plane == PlaneXZ
                           ? ((move == G2 && radius < 0.0) || (move == G3 && radius > 0.0))
                           : ((move == G2 && radius > 0.0) || (move == G3 && radius < 0.0));
    theta += right ? -kQuarterCircle : kQuarterCircle;
    const double offset = absR * std::cos(std::asin(half / absR));
    *centre1 = mid1 + offset * std::cos(theta);
    *centre2 = mid2 + offset * std::sin(theta);
    *turn = move == G2 ? -1 : 1;
    return 0;
}

namespace
{

// An arc taken up again where the machine stopped on it: true when the machine stands
// at its end already (within a step's rounding, before or past it). The planner would
// take the arc from there to its end for a full turn. A full circle, which ends where it
// starts, runs again whole from its start.
bool ResumedArcEnded(const InterpSetup* s, double start1, double start2, double end1, double end2,
                     double centre1, double centre2, int turn)
{
    static const int axes[4][2] = {{0, 1}, {0, 1}, {1, 2}, {0, 2}}; // by plane: XY, YZ, XZ
    const int plane = s->Plane >= 1 && s->Plane <= 3 ? s->Plane : 1;
    const double at1 = Host().ResumeFrom[axes[plane][0]], at2 = Host().ResumeFrom[axes[plane][1]];
    if (start1 == end1 && start2 == end2) return false;
    const double twoPi = 2.0 * std::numbers::pi;
    const double direction = turn >= 0 ? 1.0 : -1.0;
    // Angles swept from the start in the arc's own direction, in [0, 2 pi).
    auto swept = [&](double p1, double p2)
    {
        const double a = direction * (std::atan2(p2 - centre2, p1 - centre1) -
                                      std::atan2(start2 - centre2, start1 - centre1));
        const double w = std::fmod(a, twoPi);
        return w < 0.0 ? w + twoPi : w;
    };
    const double radius = std::hypot(end1 - centre1, end2 - centre2);
    const double whole = swept(end1, end2), at = swept(at1, at2);
    const double tolerance = ResumeTolerance(s);
    // Short of the end by less than a step, or past it by as little.
    if (at <= whole) return (whole - at) * radius <= tolerance;
    return (at - whole) * radius <= tolerance && (twoPi - at) * radius > tolerance;
}

int convert_arc2(int move, InterpBlock* block, InterpSetup* setup, double* current1, double* current2,
                 double* current3, double end1, double end2, double end3, double a, double b, double c,
                 double word1, double word2)
{
    const char* name = "convert_arc2";
    // Under G16 the end is a radius and an angle: make it a point before the
    // centre and the path length are worked out from it.
    if (polar_active(block, setup))
    {
        if (setup->Plane != PlaneXY) INTERP_ERROR(setup, name, ErrPolarArcPlane);
        polar_to_cartesian(setup, &end1, &end2);
    }
    double centre1, centre2;
    int turn;
    if (block->HasR)
        INTERP_PASS(setup, name,
                    arc_data_r(move, *current1, *current2, end1, end2, block->RWord, &centre1, &centre2,
                               &turn, setup));
    else
        INTERP_PASS(setup, name,
                    arc_data_ijk(move, *current1, *current2, end1, end2, word1, word2, &centre1, &centre2,
                                 &turn, RadiusTolerance(setup), setup));
    if (setup->FeedKind == 1)
        INTERP_PASS(setup, name,
                    inverse_time_feed_arc(*current1, *current2, *current3, centre1, centre2, turn, end1, end2,
                                          end3, block, setup));
    if (Host().Resuming && ResumedArcEnded(setup, *current1, *current2, end1, end2, centre1, centre2, turn))
    {
        // The rest is shorter than a step: a straight feed to the end point.
        double p[3];
        double* const mine[3] = {current1, current2, current3};
        const double ends[3] = {end1, end2, end3};
        double* const axes[3] = {&setup->PosX, &setup->PosY, &setup->PosZ};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                if (mine[k] == axes[i]) p[i] = ends[k];
        INTERP_PASS(setup, name, CanonStraightFeed(p[0], p[1], p[2], a, b, c));
    }
    else
        INTERP_PASS(setup, name, CanonArcFeed(end1, end2, centre1, centre2, turn, end3, a, b, c));
    *current1 = end1;
    *current2 = end2;
    *current3 = end3;
    setup->PosA = a;
    setup->PosB = b;
    setup->PosC = c;
    return 0;
}

} // namespace

int convert_arc(int move, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_arc";
    const bool centreFormat = block->HasI || block->HasJ || block->HasK;
    if (!block->HasR && !centreFormat) INTERP_ERROR(setup, name, 147);
    if (block->HasR && centreFormat) INTERP_ERROR(setup, name, 101);
    if (setup->FeedKind == 0 && setup->Feed == 0.0) INTERP_ERROR(setup, name, 43);
    if (setup->FeedKind == 1 && block->FWord == -1.0) INTERP_ERROR(setup, name, 78);

    // A missing centre word of the plane's pair is 0.
    if (centreFormat)
    {
        switch (setup->Plane)
        {
        case PlaneXY:
            if (block->HasK) INTERP_ERROR(setup, name, 92);
            if (!block->HasI)
                block->IWord = 0.0;
            else if (!block->HasJ)
                block->JWord = 0.0;
            break;
        case PlaneYZ:
            if (block->HasI) INTERP_ERROR(setup, name, 86);
            if (!block->HasJ)
                block->JWord = 0.0;
            else if (!block->HasK)
                block->KWord = 0.0;
            break;
        case PlaneXZ:
            if (block->HasJ) INTERP_ERROR(setup, name, 89);
            if (!block->HasI)
                block->IWord = 0.0;
            else if (!block->HasK)
                block->KWord = 0.0;
            break;
        default:
            INTERP_ERROR(setup, name, 34);
        }
    }

    double x, y, z, a, b, c;
    compute_move_end(block, setup, &x, &y, &z, &a, &b, &c);

    // A lathe without look-ahead compensation takes the nose radius by its tool
    // offsets alone: the tool's nose centre follows the programmed path.
    const bool compensated = setup->CompSide != 0 && setup->CompRadius != 0.0 &&
                             (Host().MillMachine || Host().AdvancedCompOn);
    switch (setup->Plane)
    {
    case PlaneXY:
    case PlaneXZ:
        if (compensated)
        {
            if (polar_active(block, setup))
            {
                if (setup->Plane != PlaneXY) INTERP_ERROR(setup, name, ErrPolarArcPlane);
                polar_to_cartesian(setup, &x, &y);
            }
            const bool plane = setup->Plane == PlaneXY;
            const double end1 = x, end2 = plane ? y : z, end3 = plane ? z : y;
            if (setup->CompPointX == kUnsetCompPoint)
                INTERP_PASS(setup, name, convert_arc_comp1(move, block, setup, end1, end2, end3, a, b, c));
            else
                INTERP_PASS(setup, name, convert_arc_comp2(move, block, setup, end1, end2, end3, a, b, c));
            break;
        }
        if (setup->Plane == PlaneXY)
            INTERP_PASS(setup, name,
                        convert_arc2(move, block, setup, &setup->PosX, &setup->PosY, &setup->PosZ, x, y, z, a,
                                     b, c, block->IWord, block->JWord));
        else
            INTERP_PASS(setup, name,
                        convert_arc2(move, block, setup, &setup->PosX, &setup->PosZ, &setup->PosY, x, z, y, a,
                                     b, c, block->IWord, block->KWord));
        break;
    case PlaneYZ:
        INTERP_PASS(setup, name,
                    convert_arc2(move, block, setup, &setup->PosY, &setup->PosZ, &setup->PosX, y, z, x, a, b,
                                 c, block->JWord, block->KWord));
        break;
    default:
        INTERP_ERROR(setup, name, 34);
    }
    setup->ActiveMotion = move;
    return 0;
}
