// Cutter radius compensation: G40, G40.1, G40.2, G41 and G42 with their D and P
// words, the converters that turn a programmed move into the path of the tool centre
// at the compensation radius beside it, and the lathe's nose-radius offsets.
//
// Seen in the direction of travel the tool runs left of the programmed path under G41
// (side 2) and right under G42 (side 1). The first move after G41/G42 brings the tool
// from where it stands onto the offset path: it ends where its line touches the circle
// of the radius about the programmed end. Every later move goes on from the previous
// move's offset end; where the path turns away from the tool by more than 0.2 rad an
// arc about the programmed corner comes first, and where it turns toward the tool
// (a concave corner the tool cannot reach into) the move is refused unless the
// gouging checks are off. With advanced compensation on and the machine really
// running, each converter hands its move to its look-ahead counterpart
// (AdvancedComp.cpp).

#include "interpreter/detail/CompConversions.h"
#include "platform/core/Saturate.h"

#include <cmath>
#include <numbers>

namespace
{

constexpr double kHalfPi = std::numbers::pi / 2;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kCornerTolerance = 0.2; // rad: a sharper convex corner gets an arc

bool IsToolInsideArc(int side, int move)
{
    return (side == 2 && move == G3) || (side == 1 && move == G2);
}

} // namespace

bool AdvancedCompActive()
{
    const InterpreterHost& host = Host();
    return host.AdvancedCompOn && !host.ToolPathRegenerating && !host.SimulationFlag;
}

bool IsConcaveCorner(const InterpSetup* setup, double beta)
{
    return !setup->GougeCheckOff && (beta < -kCornerTolerance || beta > std::numbers::pi + kCornerTolerance);
}

bool NeedsCornerArc(double beta)
{
    return beta > kCornerTolerance;
}

int CornerTurn(int side)
{
    return side == 2 ? -1 : 1;
}

void TangentEnd(int side, double r, double cx, double cy, double px, double py, double* ex, double* ey)
{
    const double d = std::hypot(px - cx, py - cy);
    // Standing on the programmed end already: nowhere better to go.
    if (d == 0.0)
    {
        *ex = cx, *ey = cy;
        return;
    }
    // Inside the radius no line touches the circle: the end is the circle's point
    // nearest the tool.
    const double v = r / d;
    const double theta = v > 1.0 || v < -1.0 ? 0.0 : std::acos(v);
    const double alpha = std::atan2(cy - py, cx - px) + (side == 2 ? -theta : theta);
    *ex = px + r * std::cos(alpha);
    *ey = py + r * std::sin(alpha);
}

int LaterStraight(int side, double r, double sx, double sy, double toolX, double toolY, double px, double py,
                  LaterStraightGeometry* g)
{
    g->Turn = CornerTurn(side);
    g->Standing = px == sx && py == sy;
    if (g->Standing)
    {
        g->EndX = toolX, g->EndY = toolY;
        return 0;
    }
    double theta = std::atan2(toolY - sy, toolX - sx); // from the programmed corner to the tool
    double alpha = std::atan2(py - sy, px - sx);       // the programmed direction
    double gamma;
    if (side == 2)
    {
        if (theta < alpha) theta += kTwoPi;
        g->Beta = theta - alpha - kHalfPi;
        gamma = kHalfPi;
    }
    else if (side == 1)
    {
        if (alpha < theta) alpha += kTwoPi;
        g->Beta = alpha - theta - kHalfPi;
        gamma = -kHalfPi;
    }
    else
        return 35;
    const double ox = r * std::cos(alpha + gamma), oy = r * std::sin(alpha + gamma);
    g->EndX = px + ox, g->EndY = py + oy;
    g->CornerX = sx + ox, g->CornerY = sy + oy;
    return 0;
}

int LaterArc(int move, int side, double r, double sx, double sy, double toolX, double toolY, double ex,
             double ey, double cx, double cy, LaterArcGeometry* g)
{
    g->Turn = CornerTurn(side);
    const double rho = std::hypot(cx - ex, cy - ey);
    // The previous move's direction at the corner, and the arc's at its start.
    const double theta = std::atan2(toolY - sy, toolX - sx) + (side == 2 ? -kHalfPi : kHalfPi);
    double delta = std::atan2(cy - sy, cx - sx);
    const double alpha = move == G3 ? delta - kHalfPi : delta + kHalfPi;
    double beta = side == 2 ? theta - alpha : alpha - theta;
    if (beta > 3.0 * kHalfPi)
        beta -= kTwoPi;
    else if (beta < -kHalfPi)
        beta += kTwoPi;
    g->Beta = beta;
    double phi;
    if (IsToolInsideArc(side, move))
    {
        if (rho <= r) return 167;
        phi = std::atan2(cy - ey, cx - ex);
    }
    else
    {
        phi = std::atan2(ey - cy, ex - cx);
        delta += std::numbers::pi;
    }
    g->EndX = ex + r * std::cos(phi), g->EndY = ey + r * std::sin(phi);
    g->CornerX = sx + r * std::cos(delta), g->CornerY = sy + r * std::sin(delta);
    return 0;
}

int EmitStraight(int move, InterpBlock* block, InterpSetup* setup, double x, double y, double z, double a,
                 double b, double c)
{
    const char* name = "EmitStraight";
    if (move == G0)
        INTERP_PASS(setup, name, CanonStraightTraverse(x, y, z, a, b, c));
    else
    {
        if (setup->FeedKind == 1)
            INTERP_PASS(setup, name, inverse_time_feed_line(x, y, z, a, b, c, block, setup));
        INTERP_PASS(setup, name, CanonStraightFeed(x, y, z, a, b, c));
    }
    return 0;
}

int EmitLaterArc(InterpBlock* block, InterpSetup* setup, double sx, double sy, double cx, double cy, int turn,
                 const LaterArcGeometry& g, double ex, double ey, double end3, double a, double b, double c,
                 bool cornerArc)
{
    const char* name = "EmitLaterArc";
    if (cornerArc)
    {
        if (setup->FeedKind == 1)
            INTERP_PASS(setup, name,
                        inverse_time_feed_two_arcs(sx, sy, g.Turn, g.CornerX, g.CornerY, cx, cy, turn, ex, ey,
                                                   end3, block, setup));
        INTERP_PASS(setup, name, CanonArcFeed(g.CornerX, g.CornerY, sx, sy, g.Turn, setup->PosZ, a, b, c));
    }
    else if (setup->FeedKind == 1)
        INTERP_PASS(setup, name,
                    inverse_time_feed_arc(setup->PosX, setup->PosY, setup->PosZ, cx, cy, turn, ex, ey, end3,
                                          block, setup));
    INTERP_PASS(setup, name, CanonArcFeed(ex, ey, cx, cy, turn, end3, a, b, c));
    return 0;
}

int FirstArc(int move, InterpBlock* block, InterpSetup* setup, double end1, double end2, double end3,
             double a, double b, double c, bool keepZ)
{
    const char* name = "convert_arc_comp1";
    const double r = setup->CompRadius;
    const int side = setup->CompSide;
    if (!setup->GougeCheckOff && std::hypot(setup->PosX - end1, setup->PosY - end2) <= r)
        INTERP_ERROR(setup, name, 70);
    double cx, cy;
    int turn;
    if (block->HasR)
        INTERP_PASS(setup, name,
                    arc_data_comp_r(move, side, r, setup->PosX, setup->PosY, end1, end2, block->RWord, &cx,
                                    &cy, &turn, setup));
    else
        INTERP_PASS(setup, name,
                    arc_data_comp_ijk(move, side, r, setup->PosX, setup->PosY, end1, end2, block->IWord,
                                      block->JWord, &cx, &cy, &turn, RadiusTolerance(setup), setup));
    const double phi =
        IsToolInsideArc(side, move) ? std::atan2(cy - end2, cx - end1) : std::atan2(end2 - cy, end1 - cx);
    const double ex = end1 + r * std::cos(phi), ey = end2 + r * std::sin(phi);
    if (setup->FeedKind == 1)
        INTERP_PASS(setup, name,
                    inverse_time_feed_arc(setup->PosX, setup->PosY, setup->PosZ, cx, cy, turn, ex, ey, end3,
                                          block, setup));
    INTERP_PASS(setup, name, CanonArcFeed(ex, ey, cx, cy, turn, end3, a, b, c));
    setup->CompPointX = end1;
    setup->CompPointY = end2;
    if (keepZ) setup->CompPointZ = end3;
    SetPosition(setup, ex, ey, end3, a, b, c);
    return 0;
}

// ---------------------------------------------------------------------------
// G40-G42
// ---------------------------------------------------------------------------

int convert_cutter_compensation(int code, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_cutter_compensation";
    switch (code)
    {
    case G40:
        // Compensation ends when the executor runs this command: a move in the same
        // block is still compensated.
        INTERP_PASS(setup, name, CanonNoseCompOff());
        return 0;
    case G40_1:
        Host().AdvancedCompOn = 1;
        return 0;
    case G40_2:
        Host().AdvancedCompOn = 0;
        return 0;
    case G41:
        INTERP_PASS(setup, name, convert_cutter_compensation_on(2, block, setup));
        return 0;
    case G42:
        INTERP_PASS(setup, name, convert_cutter_compensation_on(1, block, setup));
        return 0;
    default:
        INTERP_ERROR(setup, name, 21);
    }
}

int convert_cutter_compensation_on(int side, InterpBlock* block, InterpSetup* setup)
{
    const char* name = "convert_cutter_compensation_on";
    InterpreterHost& host = Host();
    const bool mill = host.MillMachine != 0;
    if (mill && setup->Plane != PlaneXY) INTERP_ERROR(setup, name, 53);
    const int tool = block->DWord >= 0 ? block->DWord : host.LastDWord;
    if (!mill && block->DWord >= 0) setup->NoseRadius = ToolValue(block->DWord, ToolField::TipRadius);

    // On a mill P is the radius itself; on a lathe it is the tip orientation.
    double radius;
    if (block->PWord != -1.0)
    {
        radius = mill ? block->PWord : setup->NoseRadius;
        if (!mill) setup->TipCode = platform::SaturatedCast<int32_t>(block->PWord);
    }
    else
        radius = mill ? ToolValue(tool, ToolField::Diameter) / 2.0 : setup->NoseRadius;
    // A damaged table entry would put no-numbers into every move.
    if (!std::isfinite(radius)) INTERP_ERROR(setup, name, ErrValueNotFinite);
    // Simulation and drawing runs show the programmed path: the look-ahead of the real
    // run reads it from the display list.
    if (host.AdvancedCompOn && (host.SimulationFlag || host.ToolPathRegenerating)) radius = 0.0;
    // A negative radius cuts on the other side.
    if (radius < 0.0)
    {
        radius = -radius;
        side = side == 1 ? 2 : 1;
    }

    if (mill)
    {
        setup->CompRadius = radius;
        setup->CompTool = tool;
        setup->CompSide = side;
        return 0;
    }
    // A lathe takes the state when the command executes, with its nose shift.
    INTERP_PASS(setup, name, CanonNoseCompOn(radius, tool, side));
    return 0;
}

// ---------------------------------------------------------------------------
// The plain converters
// ---------------------------------------------------------------------------

int convert_straight_comp1(int move, InterpBlock* block, InterpSetup* setup, double x, double y, double z,
                           double a, double b, double c)
{
    const char* name = "convert_straight_comp1";
    if (AdvancedCompActive())
    {
        INTERP_PASS(setup, name, advanced_straight_comp1(move, block, setup, x, y, z, a, b, c));
        return 0;
    }
    if (move != G0 && move != G1) INTERP_ERROR(setup, name, 16);
    const int side = setup->CompSide;
    const double r = setup->CompRadius;
    if (side != 1 && side != 2) INTERP_ERROR(setup, name, 35);
    if (!setup->GougeCheckOff && std::hypot(x - setup->PosX, y - setup->PosY) <= r)
        INTERP_ERROR(setup, name, 70);
    double ex, ey;
    TangentEnd(side, r, setup->PosX, setup->PosY, x, y, &ex, &ey);
    INTERP_PASS(setup, name, EmitStraight(move, block, setup, ex, ey, z, a, b, c));
    SetPosition(setup, ex, ey, z, a, b, c);
    setup->CompPointX = x;
    setup->CompPointY = y;
    return 0;
}

int convert_straight_comp2(int move, InterpBlock* block, InterpSetup* setup, double x, double y, double z,
                           double a, double b, double c)
{
    const char* name = "convert_straight_comp2";
    if (AdvancedCompActive())
    {
        INTERP_PASS(setup, name, advanced_straight_comp2(move, block, setup, x, y, z, a, b, c));
        return 0;
    }
    if (move != G0 && move != G1) INTERP_ERROR(setup, name, 16);
    const double sx = setup->CompPointX, sy = setup->CompPointY;
    LaterStraightGeometry g;
    const int status =
        LaterStraight(setup->CompSide, setup->CompRadius, sx, sy, setup->PosX, setup->PosY, x, y, &g);
    if (status != 0) INTERP_ERROR(setup, name, status);
    if (!g.Standing && IsConcaveCorner(setup, g.Beta)) INTERP_ERROR(setup, name, 67);

    if (move == G1 && !g.Standing && NeedsCornerArc(g.Beta))
    {
        // The corner arc about the programmed corner, at the old Z, then the line.
        if (setup->FeedKind == 1)
            INTERP_PASS(setup, name,
                        inverse_time_feed_arc_line(sx, sy, g.Turn, g.CornerX, g.CornerY, g.EndX, g.EndY, z,
                                                   block, setup));
        INTERP_PASS(setup, name, CanonArcFeed(g.CornerX, g.CornerY, sx, sy, g.Turn, setup->PosZ, a, b, c));
        INTERP_PASS(setup, name, CanonStraightFeed(g.EndX, g.EndY, z, a, b, c));
    }
    else
        INTERP_PASS(setup, name, EmitStraight(move, block, setup, g.EndX, g.EndY, z, a, b, c));
    SetPosition(setup, g.EndX, g.EndY, z, a, b, c);
    setup->CompPointX = x;
    setup->CompPointY = y;
    return 0;
}

int arc_data_comp_ijk(int move, int side, double toolRadius, double curX, double curY, double endX,
                      double endY, double i, double j, double* centreX, double* centreY, int* turn,
                      double tolerance, InterpSetup* setup)
{
    const char* name = "arc_data_comp_ijk";
    if (!Host().RawCoordinates)
    {
        static const int axes[4][2] = {{0, 0}, {0, 1}, {1, 2}, {0, 2}}; // by plane: XY, YZ, XZ
        const int plane = setup->Plane >= PlaneXY && setup->Plane <= PlaneXZ ? setup->Plane : PlaneXY;
        i *= setup->Scale[axes[plane][0]];
        j *= setup->Scale[axes[plane][1]];
    }
    *centreX = setup->ArcIncremental == 1 ? curX + i : i;
    *centreY = setup->ArcIncremental == 1 ? curY + j : j;
    const double start = std::hypot(curX - *centreX, curY - *centreY);
    const double end = std::hypot(*centreX - endX, *centreY - endY) +
                       (IsToolInsideArc(side, move) ? -toolRadius : toolRadius);
    if (std::fabs(start - end) > tolerance) INTERP_ERROR(setup, name, 152);
    if (move == G2)
        *turn = -1;
    else if (move == G3)
        *turn = 1;
    else
        INTERP_ERROR(setup, name, 20);
    return 0;
}

// The centre lies at |R| from the programmed end and at |R| less or more the tool
// radius from where the tool stands.
int arc_data_comp_r(int move, int side, double toolRadius, double curX, double curY, double endX, double endY,
                    double r, double* centreX, double* centreY, int* turn, InterpSetup* setup)
{
    const char* name = "arc_data_comp_r";
    const double a = std::fabs(r);
    const bool inside = IsToolInsideArc(side, move);
    if (a <= toolRadius && inside) INTERP_ERROR(setup, name, 167);
    const double dist = std::hypot(endX - curX, endY - curY);
    // An arc that ends where it starts has no chord to find its centre from.
    if (dist == 0.0) INTERP_ERROR(setup, name, 153);
    const double theta = std::atan2(endY - curY, endX - curX);
    const double alpha =
        (move == G3 && r > 0.0) || (move == G2 && r < 0.0) ? theta + kHalfPi : theta - kHalfPi;
    const double rho = inside ? a - toolRadius : a + toolRadius;
    if (rho + a < dist) INTERP_ERROR(setup, name, 153);
    const double m = (rho * rho + dist * dist - a * a) / (2.0 * dist);
    if (rho * rho <= m * m) INTERP_ERROR(setup, name, 33);
    const double h = std::sqrt(rho * rho - m * m);
    *centreX = curX + m * std::cos(theta) + h * std::cos(alpha);
    *centreY = curY + m * std::sin(theta) + h * std::sin(alpha);
    *turn = move == G2 ? -1 : 1;
    return 0;
}

int convert_arc_comp1(int move, InterpBlock* block, InterpSetup* setup, double end1, double end2, double end3,
                      double a, double b, double c)
{
    const char* name = "convert_arc_comp1";
    if (AdvancedCompActive())
    {
        INTERP_PASS(setup, name, advanced_arc_comp1(move, block, setup, end1, end2, end3, a, b, c));
        return 0;
    }
    return FirstArc(move, block, setup, end1, end2, end3, a, b, c, true);
}

int convert_arc_comp2(int move, InterpBlock* block, InterpSetup* setup, double end1, double end2, double end3,
                      double a, double b, double c)
{
    const char* name = "convert_arc_comp2";
    if (AdvancedCompActive())
    {
        INTERP_PASS(setup, name, advanced_arc_comp2(move, block, setup, end1, end2, end3, a, b, c));
        return 0;
    }
    const double sx = setup->CompPointX, sy = setup->CompPointY;
    double cx, cy;
    int turn;
    LaterArcGeometry g;
    INTERP_PASS(setup, name, MillLaterArc(move, block, setup, end1, end2, &cx, &cy, &turn, &g));
    if (IsConcaveCorner(setup, g.Beta)) INTERP_ERROR(setup, name, 67);
    INTERP_PASS(setup, name,
                EmitLaterArc(block, setup, sx, sy, cx, cy, turn, g, g.EndX, g.EndY, end3, a, b, c,
                             NeedsCornerArc(g.Beta)));
    setup->CompPointX = end1;
    setup->CompPointY = end2;
    SetPosition(setup, g.EndX, g.EndY, end3, a, b, c);
    return 0;
}

int MillLaterArc(int move, InterpBlock* block, InterpSetup* setup, double end1, double end2, double* cx,
                 double* cy, int* turn, LaterArcGeometry* g)
{
    const char* name = "convert_arc_comp2";
    const double sx = setup->CompPointX, sy = setup->CompPointY;
    INTERP_PASS(setup, name, ProgrammedArc(move, block, setup, sx, sy, end1, end2, cx, cy, turn));
    const int status = LaterArc(move, setup->CompSide, setup->CompRadius, sx, sy, setup->PosX, setup->PosY,
                                end1, end2, *cx, *cy, g);
    if (status != 0) INTERP_ERROR(setup, name, status);
    return 0;
}

int ProgrammedArc(int move, InterpBlock* block, InterpSetup* setup, double start1, double start2, double end1,
                  double end2, double* centre1, double* centre2, int* turn)
{
    // The plane's second centre word: J in XY, K in XZ.
    const double word2 = setup->Plane == PlaneXZ ? block->KWord : block->JWord;
    if (block->HasR)
        return arc_data_r(move, start1, start2, end1, end2, block->RWord, centre1, centre2, turn, setup);
    return arc_data_ijk(move, start1, start2, end1, end2, block->IWord, word2, centre1, centre2, turn,
                        RadiusTolerance(setup), setup);
}

// ---------------------------------------------------------------------------
// Lathe nose radius
// ---------------------------------------------------------------------------

void NoseTipOffsets(int tipCode, double radius, double* x, double* z)
{
    // Per tip orientation 1-8: the sign of the X and the Z shift.
    static const int signs[9][2] = {{0, 0},  {-1, -1}, {-1, 1}, {1, 1}, {1, -1},
                                    {0, -1}, {-1, 0},  {0, 1},  {1, 0}};
    const int tip = tipCode >= 1 && tipCode <= 8 ? tipCode : 0;
    *x = signs[tip][0] * radius;
    *z = signs[tip][1] * radius;
}

namespace
{
bool NoseShiftApplies()
{
    const InterpreterHost& host = Host();
    return CurrentSetup().CompSide != 0 && !host.ToolPathRegenerating && !host.SimulationFlag;
}
} // namespace

double NoseRadiusOffsetX()
{
    if (!NoseShiftApplies()) return 0.0;
    double x, z;
    NoseTipOffsets(CurrentSetup().TipCode, CurrentSetup().NoseRadius, &x, &z);
    return x;
}

double NoseRadiusOffsetZ()
{
    if (!NoseShiftApplies()) return 0.0;
    double x, z;
    NoseTipOffsets(CurrentSetup().TipCode, CurrentSetup().NoseRadius, &x, &z);
    return z;
}
