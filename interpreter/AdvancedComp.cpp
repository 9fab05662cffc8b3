// Look-ahead cutter compensation: the counterparts of the plain converters while
// advanced compensation is on and the machine really runs. Each computes the same
// offset end as the plain converter, then lets the corner geometry move it with the
// next programmed move in view (read from the display list the drawing run made).
// An outside corner gets its arc about the programmed corner after the move that ends
// there, instead of before the next one; concave corners are met where the two offset
// paths cross, so they are never refused. A lathe works the same in X and Z with its
// nose radius.

#include "interpreter/detail/CompConversions.h"

#include <cmath>

namespace
{

constexpr double kShortTailArc = 0.02; // a later line's corner arc this short is left out
// An arc that ends where it starts is a whole circle to the machine: a corner arc
// shorter than this is never appended.
constexpr double kNoArc = 0.0001;

CornerArcState& Corner()
{
    return Host().Corner;
}

// Appends the corner arc the look-ahead recorded, from the move's end about the
// programmed corner to the next move's offset start, which becomes the end. It is a
// feed arc after a rapid too.
int AppendCornerArc(InterpSetup* setup, double third, double a, double b, double c, double* endX,
                    double* endY)
{
    CornerArcState& corner = Corner();
    if (!corner.Pending) return 0;
    corner.Pending = 0;
    if (std::hypot(corner.EndX - *endX, corner.EndY - *endY) < kNoArc) return 0;
    Host().CornerArcEmitted = 1;
    INTERP_PASS(setup, "AppendCornerArc",
                CanonArcFeed(corner.EndX, corner.EndY, corner.CentreX, corner.CentreY,
                             CornerTurn(setup->CompSide), third, a, b, c));
    *endX = corner.EndX;
    *endY = corner.EndY;
    return 0;
}

// A refused line may have left a recorded arc behind; no move starts with one.
void StartMove()
{
    Corner().Pending = 0;
}

// A lathe's straight move to (ex, ez), the recorded corner arc after it, and the
// position and programmed point it leaves.
int FinishLatheStraight(int move, InterpBlock* block, InterpSetup* setup, double ex, double ez, double x,
                        double y, double z, double a, double b, double c)
{
    INTERP_PASS(setup, "FinishLatheStraight", EmitStraight(move, block, setup, ex, y, ez, a, b, c));
    INTERP_PASS(setup, "FinishLatheStraight", AppendCornerArc(setup, y, a, b, c, &ex, &ez));
    SetPosition(setup, ex, y, ez, a, b, c);
    setup->CompPointX = x;
    setup->CompPointY = y;
    setup->CompPointZ = z;
    return 0;
}

int LatheArcLeadIn()
{
    CanonMessage(" No G41/G42 Arc Leadins ");
    return InterpRefused;
}

// ---------------------------------------------------------------------------
// Lathe: X and Z, the nose radius
// ---------------------------------------------------------------------------

int advanced_lathe_straight_comp1(int move, InterpBlock* block, InterpSetup* setup, double x, double y,
                                  double z, double a, double b, double c)
{
    const char* name = "advanced_lathe_straight_comp1";
    const int side = setup->CompSide;
    if (side != 1 && side != 2) INTERP_ERROR(setup, name, 35);
    double ex, ez;
    TangentEnd(side, setup->CompRadius, setup->PosX, setup->PosZ, x, z, &ex, &ez);
    CompGeometry::AdjustCornerXZ(setup, &ex, &ez, x, z, true);
    // The approach appends its corner arc as the mill's does, so that no older arc
    // trails the next move.
    INTERP_PASS(setup, name, FinishLatheStraight(move, block, setup, ex, ez, x, y, z, a, b, c));
    return 0;
}

int advanced_lathe_straight_comp2(int move, InterpBlock* block, InterpSetup* setup, double x, double y,
                                  double z, double a, double b, double c)
{
    const char* name = "convert_straight_comp2";
    LaterStraightGeometry g;
    const int status = LaterStraight(setup->CompSide, setup->CompRadius, setup->CompPointX, setup->CompPointZ,
                                     setup->PosX, setup->PosZ, x, z, &g);
    if (status != 0) INTERP_ERROR(setup, name, status);
    double ex = g.EndX, ez = g.EndY;
    if (!g.Standing) CompGeometry::AdjustCornerXZ(setup, &ex, &ez, x, z, true);
    // No arc comes before the move, so its time is the line's.
    INTERP_PASS(setup, name, FinishLatheStraight(move, block, setup, ex, ez, x, y, z, a, b, c));
    return 0;
}

// end1 is X, end2 Z and end3 Y, as the arc converter hands them in G18.
int advanced_lathe_arc_comp2(int move, InterpBlock* block, InterpSetup* setup, double end1, double end2,
                             double end3, double a, double b, double c)
{
    const char* name = "convert_arc_comp2";
    const double sx = setup->CompPointX, sz = setup->CompPointZ;
    double cx, cz;
    int turn;
    INTERP_PASS(setup, name, ProgrammedArc(move, block, setup, sx, sz, end1, end2, &cx, &cz, &turn));
    LaterArcGeometry g;
    const int status = LaterArc(move, setup->CompSide, setup->NoseRadius, sx, sz, setup->PosX, setup->PosZ,
                                end1, end2, cx, cz, &g);
    if (status != 0) INTERP_ERROR(setup, name, status);
    const bool trimmed = Corner().EndTrimmed != 0;
    double ex = g.EndX, ez = g.EndY;
    CompGeometry::AdjustCornerXZ(setup, &ex, &ez, end1, end2, false);

    // An R arc turns the other way on a lathe.
    const int sign = block->HasR ? -1 : 1;
    if (NeedsCornerArc(g.Beta) && !trimmed)
    {
        if (setup->FeedKind == 1)
        {
            const double length =
                arc_path_length(setup->PosX, setup->PosZ, setup->PosY, sx, sz, sign * g.Turn, g.CornerX,
                                g.CornerY, setup->PosY) +
                arc_path_length(g.CornerX, g.CornerY, setup->PosY, cx, cz, sign * turn, ex, ez, end3);
            INTERP_PASS(setup, name, inverse_time_feed_length(length, block, setup));
        }
        INTERP_PASS(setup, name,
                    CanonArcFeed(g.CornerX, g.CornerY, sx, sz, sign * g.Turn, setup->PosY, a, b, c));
    }
    else
    {
        Corner().EndTrimmed = 0;
        if (setup->FeedKind == 1)
            INTERP_PASS(setup, name,
                        inverse_time_feed_length(arc_path_length(setup->PosX, setup->PosZ, setup->PosY, cx,
                                                                 cz, sign * turn, ex, ez, end3),
                                                 block, setup));
    }
    INTERP_PASS(setup, name, CanonArcFeed(ex, ez, cx, cz, sign * turn, end3, a, b, c));
    INTERP_PASS(setup, name, AppendCornerArc(setup, end3, a, b, c, &ex, &ez));
    setup->CompPointX = end1;
    setup->CompPointZ = end2;
    SetPosition(setup, ex, end3, ez, a, b, c);
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Mill: X and Y, the compensation radius
// ---------------------------------------------------------------------------

int advanced_straight_comp1(int move, InterpBlock* block, InterpSetup* setup, double x, double y, double z,
                            double a, double b, double c)
{
    const char* name = "advanced_straight_comp1";
    StartMove();
    Corner().EndTrimmed = 0;
    // A first move to where the tool stands has no direction to offset along.
    if (x == setup->PosX && y == setup->PosY && z == setup->PosZ && setup->CompRadius != 0.0)
    {
        TraceReset(setup, name);
        CanonMessage("Tool Radius greater than approach");
        return InterpRefused;
    }
    Corner().ApproachMove = 1;
    if (!Host().MillMachine)
    {
        INTERP_PASS(setup, name, advanced_lathe_straight_comp1(move, block, setup, x, y, z, a, b, c));
        return 0;
    }
    const int side = setup->CompSide;
    if (side != 1 && side != 2) INTERP_ERROR(setup, name, 35);
    if (move != G0 && move != G1) INTERP_ERROR(setup, name, 16);
    double ex, ey;
    TangentEnd(side, setup->CompRadius, setup->PosX, setup->PosY, x, y, &ex, &ey);
    CompGeometry::AdjustCorner(setup, &ex, &ey, x, y, true);
    INTERP_PASS(setup, name, EmitStraight(move, block, setup, ex, ey, z, a, b, c));
    INTERP_PASS(setup, name, AppendCornerArc(setup, z, a, b, c, &ex, &ey));
    SetPosition(setup, ex, ey, z, a, b, c);
    setup->CompPointX = x;
    setup->CompPointY = y;
    Corner().ApproachMove = 0;
    return 0;
}

int advanced_straight_comp2(int move, InterpBlock* block, InterpSetup* setup, double x, double y, double z,
                            double a, double b, double c)
{
    const char* name = "convert_straight_comp2";
    StartMove();
    if (move != G0 && move != G1) INTERP_ERROR(setup, name, 16);
    if (!Host().MillMachine)
    {
        INTERP_PASS(setup, name, advanced_lathe_straight_comp2(move, block, setup, x, y, z, a, b, c));
        return 0;
    }
    const double sx = setup->CompPointX, sy = setup->CompPointY;
    LaterStraightGeometry g;
    const int status =
        LaterStraight(setup->CompSide, setup->CompRadius, sx, sy, setup->PosX, setup->PosY, x, y, &g);
    if (status != 0) INTERP_ERROR(setup, name, status);
    double ex = g.EndX, ey = g.EndY;
    if (!g.Standing) CompGeometry::AdjustCorner(setup, &ex, &ey, x, y, true);

    if (move == G1 && setup->FeedKind == 1)
    {
        if (!g.Standing && NeedsCornerArc(g.Beta))
            INTERP_PASS(
                setup, name,
                inverse_time_feed_arc_line(sx, sy, g.Turn, g.CornerX, g.CornerY, ex, ey, z, block, setup));
        else
            INTERP_PASS(setup, name, inverse_time_feed_line(ex, ey, z, a, b, c, block, setup));
    }
    INTERP_PASS(setup, name,
                move == G0 ? CanonStraightTraverse(ex, ey, z, a, b, c)
                           : CanonStraightFeed(ex, ey, z, a, b, c));
    // The corner arc only where it has some length.
    CornerArcState& corner = Corner();
    if (corner.Pending && std::hypot(ex - corner.EndX, ey - corner.EndY) <= kShortTailArc) corner.Pending = 0;
    INTERP_PASS(setup, name, AppendCornerArc(setup, z, a, b, c, &ex, &ey));
    SetPosition(setup, ex, ey, z, a, b, c);
    setup->CompPointX = x;
    setup->CompPointY = y;
    return 0;
}

int advanced_arc_comp1(int move, InterpBlock* block, InterpSetup* setup, double end1, double end2,
                       double end3, double a, double b, double c)
{
    const char* name = "advanced_arc_comp1";
    StartMove();
    Corner().EndTrimmed = 0;
    const bool xz = setup->Plane == PlaneXZ;
    const double at1 = setup->PosX, at2 = xz ? setup->PosZ : setup->PosY,
                 at3 = xz ? setup->PosY : setup->PosZ;
    // A circle has no start to lead in to: refused, where the plain converter would
    // cut the arc off the offset path.
    if (end1 == at1 && end2 == at2 && end3 == at3)
    {
        TraceReset(setup, name);
        CanonMessage("Cutter compensation cannot start on a full circle: lead in with a straight move first");
        return InterpRefused;
    }
    if (!Host().MillMachine)
    {
        TraceReset(setup, "advanced_lathe_arc_comp1");
        return LatheArcLeadIn();
    }
    INTERP_PASS(setup, name, FirstArc(move, block, setup, end1, end2, end3, a, b, c, false));
    return 0;
}

int advanced_arc_comp2(int move, InterpBlock* block, InterpSetup* setup, double end1, double end2,
                       double end3, double a, double b, double c)
{
    const char* name = "convert_arc_comp2";
    StartMove();
    if (!Host().MillMachine)
    {
        INTERP_PASS(setup, name, advanced_lathe_arc_comp2(move, block, setup, end1, end2, end3, a, b, c));
        return 0;
    }
    const double sx = setup->CompPointX, sy = setup->CompPointY;
    double cx, cy;
    int turn;
    LaterArcGeometry g;
    INTERP_PASS(setup, name, MillLaterArc(move, block, setup, end1, end2, &cx, &cy, &turn, &g));
    // Taken before the look-ahead, which may clear it for the next move: the straight
    // move before ended on this arc's offset circle, so no corner arc comes first.
    const bool trimmed = Corner().EndTrimmed != 0;
    double ex = g.EndX, ey = g.EndY;
    CompGeometry::AdjustCorner(setup, &ex, &ey, end1, end2, false);

    const bool cornerArc = NeedsCornerArc(g.Beta) && !trimmed;
    if (!cornerArc) Corner().EndTrimmed = 0;
    INTERP_PASS(setup, name,
                EmitLaterArc(block, setup, sx, sy, cx, cy, turn, g, ex, ey, end3, a, b, c, cornerArc));
    INTERP_PASS(setup, name, AppendCornerArc(setup, end3, a, b, c, &ex, &ey));
    setup->CompPointX = end1;
    setup->CompPointY = end2;
    SetPosition(setup, ex, ey, end3, a, b, c);
    return 0;
}
