// Look-ahead corner geometry of cutter compensation: the corner between the move being
// converted and the next one, read from the display list the drawing run recorded
// (the programmed path, compensation radius 0), and the plane primitives it rests on.

#include "interpreter/detail/CompGeometry.h"

#include "interpreter/detail/Interp.h"

#include <cmath>
#include <numbers>

namespace
{

constexpr double kQuarterTurn = 1.570796327;
constexpr double kFullTurn = 6.283185307;
constexpr double kFullTurnExact = 2 * std::numbers::pi;
constexpr double kReversalCosine = -0.99;   // a sharper corner is a reversal of the path
constexpr double kSamePoint = 0.0001;       // a next move shorter than this is skipped
constexpr double kShortCornerArc = 0.01;    // a corner arc shorter than this is not made
constexpr double kArcArcNearSquared = 0.01; // arc-arc: a meeting point this close stays put

double Direction(double fromX, double fromY, double toX, double toY)
{
    return std::atan2(toY - fromY, toX - fromX);
}

// One move of the display list in the plane worked in.
struct PlaneMove
{
    bool Straight = true;
    double X = 0, Y = 0;             // end
    double CentreX = 0, CentreY = 0; // arc centre
    double Turn = 0;
    double Side = 0;
};

PathRecord ReadRecord(int32_t index)
{
    PathRecord r;
    InterpreterHost& host = Host();
    if (host.ReadPathRecord != nullptr) host.ReadPathRecord(host.Context, index, &r);
    return r;
}

// The second coordinate of the plane: Y on a mill, Z on a lathe.
PlaneMove InPlane(const PathRecord& r, int second)
{
    PlaneMove m;
    m.Straight = r.Straight != 0;
    m.X = r.End[0];
    m.Y = r.End[second];
    m.CentreX = r.Centre[0];
    m.CentreY = r.Centre[second];
    m.Turn = r.Turn;
    m.Side = r.Side;
    return m;
}

bool Clockwise(double turn)
{
    return turn < 0.0;
}

// The corner being solved: the moves around it and the end being moved.
struct CornerJoin
{
    InterpSetup* Setup;
    CornerArcState& State;
    bool Lathe;
    int Side;
    double R; // the radius the offsets are taken at
    PlaneMove Prev, Cur, Next;
    bool Skipped = false; // a zero-length next move was passed over
    double EndX, EndY;

    // Direction from P to Q: in the plane's own sense, or on a lathe measured from +Z
    // toward +X where the corner cases say so.
    double Dir(double px, double py, double qx, double qy) const { return Direction(px, py, qx, qy); }
    double DirZX(double px, double py, double qx, double qy) const { return std::atan2(qx - px, qy - py); }
};

// The smallest parameter t in [0, 1] of a point A + t (B - A) on the circle (C, r).
bool FirstCrossing(double ax, double ay, double bx, double by, double cx, double cy, double r, double* t)
{
    const double dx = bx - ax, dy = by - ay;
    const double a = dx * dx + dy * dy;
    const double b = 2.0 * (dx * (ax - cx) + dy * (ay - cy));
    const double c = (ax - cx) * (ax - cx) + (ay - cy) * (ay - cy) - r * r;
    const double disc = b * b - 4.0 * a * c;
    if (a == 0.0 || disc < 0.0) return false;
    const double root = std::sqrt(disc);
    const double near = (-b - root) / (2.0 * a), far = (-b + root) / (2.0 * a);
    if (near >= 0.0 && near <= 1.0)
        *t = near;
    else if (far >= 0.0 && far <= 1.0)
        *t = far;
    else
        return false;
    return true;
}

// Line to line: the meeting point of the two offset lines on the tool's side, or,
// with the tool outside the corner, the end kept and an arc about the corner to the
// next line's offset start.
void LineToLine(CornerJoin& c)
{
    double lx, ly, rx, ry;
    if (!CompGeometry::OffsetCornerPoints(c.R, c.Prev.X, c.Prev.Y, c.Cur.X, c.Cur.Y, c.Next.X, c.Next.Y, &lx,
                                          &ly, &rx, &ry, c.Side, &c.State.Pending))
        return;
    if (c.Skipped) c.State.Pending = 0;
    if (!c.State.Pending)
    {
        c.EndX = c.Side == 2 ? lx : rx;
        c.EndY = c.Side == 2 ? ly : ry;
        return;
    }
    c.State.CentreX = c.Cur.X;
    c.State.CentreY = c.Cur.Y;
    const double quarter = c.Side == 2 ? kQuarterTurn : -kQuarterTurn;
    if (!c.Lathe)
    {
        double phi = c.Dir(c.Cur.X, c.Cur.Y, c.Next.X, c.Next.Y) + quarter;
        if (phi < 0.0) phi += kFullTurnExact;
        c.State.EndX = c.Cur.X + c.R * std::cos(phi);
        c.State.EndY = c.Cur.Y + c.R * std::sin(phi);
        return;
    }
    double phi = c.DirZX(c.Cur.X, c.Cur.Y, c.Next.X, c.Next.Y) + quarter;
    if (phi < 0.0) phi += kFullTurnExact;
    c.State.EndX = c.Cur.X - c.R * std::sin(phi);
    c.State.EndY = c.Cur.Y - c.R * std::cos(phi);
}

// Line to arc, inside corners only: the line's offset end is trimmed to where it meets
// the arc's offset circle, and the arc is told not to put a corner arc before itself.
void LineToArc(CornerJoin& c)
{
    const bool lathe = c.Lathe;
    auto dir = [&](double px, double py, double qx, double qy)
    { return lathe ? c.DirZX(px, py, qx, qy) : c.Dir(px, py, qx, qy); };
    const bool nextCw = Clockwise(c.Next.Turn);
    // The arc's start tangent, and the line's direction.
    const double tau =
        dir(c.Cur.X, c.Cur.Y, c.Next.CentreX, c.Next.CentreY) + (nextCw ? kQuarterTurn : -kQuarterTurn);
    const double theta = dir(c.Prev.X, c.Prev.Y, c.Cur.X, c.Cur.Y);
    double delta = theta - tau;
    if (delta >= 3.14) delta -= kFullTurn;
    if (delta <= (lathe ? -3.1416 : -3.1415926)) delta += kFullTurn;
    if (std::fabs(delta) < 0.0001) delta = 0.0;
    const bool inside = lathe ? (c.Side == 2 ? delta > 0.0 : c.Side == 1 && delta < 0.0)
                              : (c.Side == 2 ? delta < 0.0 : c.Side == 1 && delta > 0.0);
    if (!inside) return;

    // The line's offset, by the offset the converter already took.
    const double dx = c.EndX - c.Cur.X, dy = c.EndY - c.Cur.Y;
    const double length = std::hypot(dx, dy);
    if (length == 0.0) return;
    const double offX = c.R * dx / length, offY = c.R * dy / length;
    double ax = c.Prev.X + offX, ay = c.Prev.Y + offY, bx = c.Cur.X + offX, by = c.Cur.Y + offY;
    if (!lathe && c.State.ApproachMove)
    {
        c.State.ApproachMove = 0;
        ax = c.Prev.X, ay = c.Prev.Y, bx = c.Cur.X, by = c.Cur.Y;
    }

    // The arc's offset circle: smaller with the tool inside the arc.
    const double radius = std::hypot(c.Cur.X - c.Next.CentreX, c.Cur.Y - c.Next.CentreY);
    const bool shrink = (c.Side == 1 && nextCw) || (c.Side == 2 && !nextCw);
    const double offset = (lathe ? !shrink : shrink) ? radius - c.R : radius + c.R;
    if (!CompGeometry::IsNearSegment(offset, c.Next.CentreX, c.Next.CentreY, ax, ay, bx, by)) return;
    const double t =
        CompGeometry::SegmentCircleParameter(ax, ay, bx, by, c.Next.CentreX, c.Next.CentreY, offset);
    c.EndX = ax + t * (bx - ax);
    c.EndY = ay + t * (by - ay);
    c.State.EndTrimmed = 1;
}

// Arc to line: outside, an arc about the corner to the line's offset start; inside, the
// arc's end trimmed to where its offset circle meets the line's offset.
void ArcToLine(CornerJoin& c)
{
    const bool lathe = c.Lathe;
    const bool ccw = c.Cur.Turn > 0.0, cw = Clockwise(c.Cur.Turn);
    double u = c.Dir(c.Cur.X, c.Cur.Y, c.Cur.CentreX, c.Cur.CentreY);
    if (lathe || c.Side == 2)
        u += ccw ? -kQuarterTurn : kQuarterTurn;
    else
        u += cw ? -kQuarterTurn : kQuarterTurn;
    const double w = c.Dir(c.Next.X, c.Next.Y, c.Cur.X, c.Cur.Y);
    double delta = w - u;
    if (lathe)
    {
        if (delta >= 3.14) delta -= kFullTurn;
        if (delta <= -3.1416) delta += kFullTurn;
    }
    else
    {
        if (delta >= 3.14159) delta -= kFullTurn;
        if (delta <= -3.14159 && c.Cur.Turn != 1.0) delta += kFullTurn;
    }

    // The next line's offset.
    const double phi = w + (c.Side == 2 ? -kQuarterTurn : kQuarterTurn);
    const double offX = c.R * std::cos(phi), offY = c.R * std::sin(phi);
    const double ax = c.Cur.X + offX, ay = c.Cur.Y + offY, bx = c.Next.X + offX, by = c.Next.Y + offY;

    if (delta >= 0.0)
    {
        if (std::hypot(ax - c.EndX, ay - c.EndY) < kShortCornerArc) return;
        c.State.Pending = lathe || !c.Skipped ? 1 : 0;
        c.State.EndX = ax;
        c.State.EndY = ay;
        c.State.CentreX = c.Cur.X;
        c.State.CentreY = c.Cur.Y;
        return;
    }
    const double radius = std::hypot(c.Cur.X - c.Cur.CentreX, c.Cur.Y - c.Cur.CentreY);
    const bool toolInside = (c.Side == 2 && ccw) || (c.Side == 1 && cw);
    const double offset = (lathe ? !toolInside : toolInside) ? radius - c.R : radius + c.R;
    if (!CompGeometry::IsNearSegment(offset, c.Cur.CentreX, c.Cur.CentreY, ax, ay, bx, by)) return;
    // Where the arc's offset first meets the line's, seen from the corner: the arc ends
    // there. The crossing beyond it would carry the arc on into the next wall.
    double t;
    if (!FirstCrossing(ax, ay, bx, by, c.Cur.CentreX, c.Cur.CentreY, offset, &t)) return;
    c.EndX = ax + t * (bx - ax);
    c.EndY = ay + t * (by - ay);
    if (!lathe) c.State.EndTrimmed = 0;
}

// Arc to arc: the end moves to where the two offset circles cross.
void ArcToArc(CornerJoin& c)
{
    const int turn1 = platform::SaturatedCast<int32_t>(c.Cur.Turn), turn2 = platform::SaturatedCast<int32_t>(c.Next.Turn);
    double p1x, p1y, p2x, p2y;
    if (c.Lathe)
    {
        if (!CompGeometry::OffsetArcsMeetXZ(c.Setup->CompRadius, c.Cur.X, c.Cur.Y, c.Cur.CentreX,
                                            c.Cur.CentreY, c.Next.CentreX, c.Next.CentreY, &p1x, &p1y, &p2x,
                                            &p2y, turn1, turn2, c.Side) ||
            c.State.Pending)
            return;
        c.EndX = c.Side == 2 ? p1x : p2x;
        c.EndY = c.Side == 2 ? p1y : p2y;
        return;
    }
    // Only where the path turns toward the tool do the two offset arcs cross before the
    // corner. Round an outside corner (or through an S-bend) they only cross beyond
    // it: the next arc's own corner arc joins them there.
    const double r1x = c.Cur.X - c.Cur.CentreX, r1y = c.Cur.Y - c.Cur.CentreY;
    const double r2x = c.Cur.X - c.Next.CentreX, r2y = c.Cur.Y - c.Next.CentreY;
    const double t1x = c.Cur.Turn > 0.0 ? -r1y : r1y, t1y = c.Cur.Turn > 0.0 ? r1x : -r1x;
    const double t2x = c.Next.Turn > 0.0 ? -r2y : r2y, t2y = c.Next.Turn > 0.0 ? r2x : -r2x;
    const double turnLeft = (t1x * t2y - t1y * t2x) / (std::hypot(t1x, t1y) * std::hypot(t2x, t2y));
    if (!(c.Side == 2 ? turnLeft > 1e-9 : turnLeft < -1e-9)) return;
    if (!CompGeometry::OffsetArcsMeet(c.R, c.Cur.X, c.Cur.Y, c.Cur.CentreX, c.Cur.CentreY, c.Next.CentreX,
                                      c.Next.CentreY, &p1x, &p1y, &p2x, &p2y, turn1, turn2, c.Side,
                                      c.Setup->PosX, c.Setup->PosY) ||
        c.State.Pending)
        return;
    const bool same = c.Cur.Turn == c.Next.Turn;
    double x = same ? p2x : p1x, y = same ? p2y : p1y;
    const double dx = x - c.Cur.X, dy = y - c.Cur.Y;
    if (dx * dx + dy * dy < kArcArcNearSquared) return;
    if (std::hypot(dx, dy) > 2.0 * c.R) x = same ? p1x : p2x, y = same ? p1y : p2y;
    c.EndX = x;
    c.EndY = y;
}

bool Finite(double a, double b)
{
    return std::isfinite(a) && std::isfinite(b);
}

void Adjust(InterpSetup* setup, double* endX, double* endY, double px, double py, bool straight, bool lathe)
{
    InterpreterHost& host = Host();
    // Lines from the MDI, buttons, scripts and plug-ins have no move of their own in
    // the display list (the program line under the cursor drew another): they keep
    // their plain offset end.
    if (!host.ProgramLookAhead) return;
    const int32_t line = host.ExecLine;
    const int32_t k = host.FirstPathRecord != nullptr ? host.FirstPathRecord(host.Context, line) : -1;
    const int second = lathe ? 2 : 1;
    PathRecord current;
    if (k >= 0) current = ReadRecord(k);
    // No move of this line in the display list, or not this kind of move: the list
    // does not belong to the program as it runs.
    if (k < 0 || current.Line != line || (current.Straight != 0) != straight)
    {
        CanonMessage("Solution too complex in Advanced Comp");
        return;
    }

    CornerJoin c{setup,
                 host.Corner,
                 lathe,
                 setup->CompSide,
                 lathe ? setup->NoseRadius : setup->CompRadius,
                 {},
                 InPlane(current, second),
                 InPlane(ReadRecord(k + 1), second),
                 false,
                 *endX,
                 *endY};
    if (k > 0) c.Prev = InPlane(ReadRecord(k - 1), second);
    if (c.Next.Side == 0.0) return;
    // A move that goes nowhere in the plane (a plunge) is passed over: the corner is
    // the one with the move after it.
    if (!lathe && c.Next.Straight && std::fabs(c.Next.X - c.Cur.X) < kSamePoint &&
        std::fabs(c.Next.Y - c.Cur.Y) < kSamePoint)
    {
        c.Next = InPlane(ReadRecord(k + 2), second);
        c.Skipped = true;
        if (c.Next.Side == 0.0) return;
    }
    // The mill's records lie where the work offsets put the part when it was drawn;
    // placed by the programmed end they fit also after a change of offsets or a
    // subroutine run again elsewhere.
    if (!lathe)
    {
        const double dx = c.Cur.X - px, dy = c.Cur.Y - py;
        for (PlaneMove* m : {&c.Prev, &c.Cur, &c.Next})
        {
            m->X -= dx, m->Y -= dy;
            m->CentreX -= dx, m->CentreY -= dy;
        }
    }
    if ((c.Next.Straight || lathe) && c.Next.X == c.Cur.X && c.Next.Y == c.Cur.Y) return;
    if ((c.Cur.Straight || lathe) && c.Cur.X == c.Prev.X && c.Cur.Y == c.Prev.Y) return;

    const CornerArcState before = c.State;
    if (c.Cur.Straight)
        c.Next.Straight ? LineToLine(c) : LineToArc(c);
    else
        c.Next.Straight ? ArcToLine(c) : ArcToArc(c);

    // A corner the arithmetic could not solve keeps the move's own end.
    const bool arcBad =
        c.State.Pending && !(Finite(c.State.EndX, c.State.EndY) && Finite(c.State.CentreX, c.State.CentreY));
    if (!Finite(c.EndX, c.EndY) || arcBad)
    {
        c.State = before;
        return;
    }
    *endX = c.EndX;
    *endY = c.EndY;
}

} // namespace

namespace CompGeometry
{

void AdjustCorner(InterpSetup* setup, double* endX, double* endY, double px, double py, bool straight)
{
    Adjust(setup, endX, endY, px, py, straight, false);
}

void AdjustCornerXZ(InterpSetup* setup, double* endX, double* endZ, double px, double pz, bool straight)
{
    Adjust(setup, endX, endZ, px, pz, straight, true);
}

bool IsNearSegment(double tol, double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double length = std::hypot(dx, dy);
    if (length == 0.0) return std::hypot(px - ax, py - ay) <= tol;
    if (std::fabs(dx * (ay - py) - dy * (ax - px)) / length > tol) return false;
    if (std::hypot(px - ax, py - ay) - tol > length) return false;
    if (std::hypot(px - bx, py - by) - tol > length) return false;
    return true;
}

double SegmentCircleParameter(double ax, double ay, double bx, double by, double cx, double cy, double r)
{
    const double dx = bx - ax, dy = by - ay;
    const double a = dx * dx + dy * dy;
    const double b = 2.0 * (dx * (ax - cx) + dy * (ay - cy));
    const double c = (ax - cx) * (ax - cx) + (ay - cy) * (ay - cy) - r * r;
    const double disc = b * b - 4.0 * a * c;
    if (disc <= 0.0) return 0.0;
    const double root = std::sqrt(disc);
    const double t1 = (-b + root) / (2.0 * a), t2 = (-b - root) / (2.0 * a);
    if (t1 >= 0.0 && t1 <= 1.0) return t1;
    if (t2 >= 0.0 && t2 <= 1.0) return t2;
    return 0.0;
}

bool CircleCircle(double c1x, double c1y, double r1, double c2x, double c2y, double r2, double* ax,
                  double* ay, double* bx, double* by)
{
    const double d = std::hypot(c2x - c1x, c2y - c1y);
    if (r1 + r2 < d || d < std::fabs(r1 - r2) || d == 0.0) return false;
    const double m = (r1 * r1 - r2 * r2 + d * d) / (2.0 * d);
    const double h2 = r1 * r1 - m * m;
    const double h = std::fabs(h2) < 0.0001 ? 0.0 : std::sqrt(h2);
    const double ux = (c2x - c1x) / d, uy = (c2y - c1y) / d;
    const double fx = c1x + m * ux, fy = c1y + m * uy;
    *ax = fx - h * uy;
    *ay = fy + h * ux;
    *bx = fx + h * uy;
    *by = fy - h * ux;
    return true;
}

bool OffsetCornerPoints(double r, double x0, double y0, double x1, double y1, double x2, double y2,
                        double* leftX, double* leftY, double* rightX, double* rightY, int side,
                        uint8_t* arcPending)
{
    if (x0 == x1 && y0 == y1 && x1 == x2 && y1 == y2) return false;
    // A missing leg continues the other one straight through the corner.
    const bool startHere = x0 == x1 && y0 == y1;
    const double ix = startHere ? 2.0 * x1 - x2 : x0, iy = startHere ? 2.0 * y1 - y2 : y0;
    const bool endHere = x2 == x1 && y2 == y1;
    const double ox = endHere ? 2.0 * x1 - x0 : x2, oy = endHere ? 2.0 * y1 - y0 : y2;

    // Unit normals of both legs, turned to the inside of the corner.
    auto unit = [](double& x, double& y)
    {
        const double l = std::hypot(x, y);
        if (l != 0.0) x /= l, y /= l;
    };
    // A leg that lies along the other gives a side test of exactly 0: rounding must
    // not turn it into a side, or the two normals cancel and both points fall on the
    // programmed corner.
    auto side0 = [](double dot, double length) { return std::fabs(dot) <= 1e-12 * length ? 0.0 : dot; };
    double nInX = iy - y1, nInY = x1 - ix;
    unit(nInX, nInY);
    const double inSide = side0((ox - x1) * nInX + (oy - y1) * nInY, std::hypot(ox - x1, oy - y1));
    if (inSide < 1.00000001e-17) nInX = -nInX, nInY = -nInY;
    double nOutX = oy - y1, nOutY = x1 - ox;
    unit(nOutX, nOutY);
    const double outSide = side0((ix - x1) * nOutX + (iy - y1) * nOutY, std::hypot(ix - x1, iy - y1));
    if (outSide < 0.0) nOutX = -nOutX, nOutY = -nOutY;
    if ((inSide == 0.0 || outSide == 0.0) && nInX * nOutX + nInY * nOutY < 0.0) nInX = -nInX, nInY = -nInY;

    // A path that turns back on itself: both points r beyond the corner, r to either side.
    const double inX = x1 - ix, inY = y1 - iy, outX = ox - x1, outY = oy - y1;
    const double cosine = (outX * inX + outY * inY) / (std::hypot(outX, outY) * std::hypot(inX, inY));
    if (cosine < kReversalCosine)
    {
        double dx = inX, dy = inY;
        unit(dx, dy);
        *leftX = x1 + r * dx + r * nInX;
        *leftY = y1 + r * dy + r * nInY;
        *rightX = x1 + r * dx - r * nInX;
        *rightY = y1 + r * dy - r * nInY;
        return true;
    }

    // Along the bisector of the normals, as far as puts the point r from each leg.
    double bx = (nInX + nOutX) / 2.0, by = (nInY + nOutY) / 2.0;
    unit(bx, by);
    double k = bx * nInX + by * nInY;
    if (k == 0.0) k = 1e-7;
    const double innerX = x1 + r * bx / k, innerY = y1 + r * by / k;
    const double outerX = x1 - r * bx / k, outerY = y1 - r * by / k;
    if ((innerY - y1) * (x2 - x1) - (innerX - x1) * (y2 - y1) >= 0.0)
    {
        *leftX = innerX, *leftY = innerY, *rightX = outerX, *rightY = outerY;
        if (side == 1) *arcPending = 1;
    }
    else
    {
        *leftX = outerX, *leftY = outerY, *rightX = innerX, *rightY = innerY;
        if (side == 2) *arcPending = 1;
    }
    return true;
}

bool OffsetArcsMeet(double r, double px, double py, double c1x, double c1y, double c2x, double c2y,
                    double* p1x, double* p1y, double* p2x, double* p2y, int turn1, int turn2, int side,
                    double toolX, double toolY)
{
    const double r1 = std::hypot(px - c1x, py - c1y);
    const double q = std::hypot(toolX - c1x, toolY - c1y);
    const bool near = std::fabs(q - r1) < 0.001 && ((turn1 == 1 && side == 2) || (turn1 != 1 && side == 1));
    const double s = q < r1 || near ? -r : r;
    const double s2 = turn1 == turn2 ? s : -s;
    if (std::fabs(c1x - c2x) < 0.01 && std::fabs(c1y - c2y) < 0.01) return false;
    double ax, ay, bx, by;
    if (!CircleCircle(c2x, c2y, std::hypot(px - c2x, py - c2y) + s2, c1x, c1y, r1 + s, &ax, &ay, &bx, &by))
        return false;
    *p1x = bx, *p1y = by, *p2x = ax, *p2y = ay;
    return true;
}

bool OffsetArcsMeetXZ(double radius, double px, double py, double c1x, double c1y, double c2x, double c2y,
                      double* p1x, double* p1y, double* p2x, double* p2y, int turn1, int turn2, int side)
{
    if (turn1 != turn2) return false;
    if ((side == 2 && turn1 == -1) || (side == 1 && turn1 == 1)) return false;
    if (std::fabs(c1x - c2x) < 0.01 && std::fabs(c1y - c2y) < 0.01) return false;
    double ax, ay, bx, by;
    if (!CircleCircle(c2x, c2y, std::hypot(px - c2x, py - c2y) + radius, c1x, c1y,
                      std::hypot(px - c1x, py - c1y) + radius, &ax, &ay, &bx, &by))
        return false;
    *p1x = bx, *p1y = by, *p2x = ax, *p2y = ay;
    return true;
}

} // namespace CompGeometry
