// The corner geometry of look-ahead compensation: the plane primitives against values
// worked out once in 50-digit decimal arithmetic from their definitions, and the
// corner cases on a display list the test draws itself.

#include "InterpFixture.h"

#include "interpreter/detail/CompGeometry.h"

#include <cmath>
#include <vector>

namespace
{

using namespace CompGeometry;

TEST(CompGeometryPrimitives, IsNearSegment)
{
    struct Case
    {
        double tol, px, py, ax, ay, bx, by;
        bool near;
    };
    const Case cases[] = {
        {1, 0, 1, -5, 0, 5, 0, true},      // exactly the tolerance above the middle
        {0.999, 0, 1, -5, 0, 5, 0, false}, // just beyond it
        {1, 6, 0.5, -5, 0, 5, 0, false},   // level with the segment, past its end
        {1, 5.9, 0.5, -5, 0, 5, 0, true},  // past the end, still within reach
        {2, 3, 4, 3, 4, 3, 4, true},       // a point-segment: the distance alone
        {2, 3, 6.1, 3, 4, 3, 4, false},    //
        {0.5, 0, 0, 1, 1, 3, -1, false},   // off the line's side
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNearSegment(c.tol, c.px, c.py, c.ax, c.ay, c.bx, c.by), c.near)
            << c.tol << " " << c.px << " " << c.py;
}

TEST(CompGeometryPrimitives, SegmentCircleParameter)
{
    struct Case
    {
        double ax, ay, bx, by, cx, cy, r, t;
    };
    const Case cases[] = {
        {-5, 0, 5, 0, 0, 0, 2, 0.7}, // both crossings on it: the far one
        {0, 0, 10, 0, 0, 0, 2, 0.2}, // from the centre: the one ahead
        {0, 3, 10, 3, 5, 0, 3, 0},   // touching: none
        {0, 4, 10, 4, 5, 0, 3, 0},   // missing
        {-1, -1, 2, 3, 0, 0, 5, 0},  // wholly inside
        {0, 0, 1, 0, 5, 5, 1, 0},    // wholly outside
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SegmentCircleParameter(c.ax, c.ay, c.bx, c.by, c.cx, c.cy, c.r), c.t, 1e-12);
}

TEST(CompGeometryPrimitives, CircleCircle)
{
    struct Case
    {
        double c1x, c1y, r1, c2x, c2y, r2;
        bool meet;
        double ax = 0, ay = 0, bx = 0, by = 0;
    };
    const Case cases[] = {
        {0, 0, 5, 6, 0, 5, true, 3, 4, 3, -4},
        {0, 0, 2, 4, 0, 2, true, 2, 0, 2, 0}, // touching: one point twice
        {0, 0, 1, 5, 0, 1, false},            // apart
        {0, 0, 5, 1, 0, 1, false},            // one inside the other
        {1, 2, 3, 4, -1, 2.5, true, 3.9579801752548856, 1.4996468419215523, 1.5003531580784477,
         -0.95798017525488563},
    };
    for (const Case& c : cases)
    {
        double ax = 0, ay = 0, bx = 0, by = 0;
        ASSERT_EQ(CircleCircle(c.c1x, c.c1y, c.r1, c.c2x, c.c2y, c.r2, &ax, &ay, &bx, &by), c.meet);
        if (!c.meet) continue;
        EXPECT_NEAR(ax, c.ax, 1e-12);
        EXPECT_NEAR(ay, c.ay, 1e-12);
        EXPECT_NEAR(bx, c.bx, 1e-12);
        EXPECT_NEAR(by, c.by, 1e-12);
    }
}

TEST(CompGeometryPrimitives, OffsetCornerPoints)
{
    struct Case
    {
        const char* what;
        double r, x0, y0, x1, y1, x2, y2;
        int side;
        bool ok;
        double lx = 0, ly = 0, rx = 0, ry = 0;
        uint8_t pending = 0;
    };
    const double s = 0.41421356237309505;
    const Case cases[] = {
        {"left turn", 1, -10, 0, 0, 0, 0, 10, 2, true, -1, 1, 1, -1, 0},
        {"right turn: G41 outside", 1, -10, 0, 0, 0, 0, -10, 2, true, 1, 1, -1, -1, 1},
        {"45 degrees", 1, -10, -10, 0, 0, 0, 10, 2, true, -1, s, 1, -s, 0},
        {"reversal", 2, -10, 0, 0, 0, -10, 0.5, 1, true, 2, 2, 2, -2, 0},
        {"straight on", 1, -10, 0, 0, 0, 10, 0, 2, true, 0, 1, 0, -1, 1},
        {"no incoming leg", 1, 0, 0, 0, 0, 10, 0, 2, true, 0, 1, 0, -1, 1},
        {"no outgoing leg", 0.5, 0, 0, 3, 4, 3, 4, 1, true, 3.4, 3.7, 2.6, 4.3, 1},
        // Straight on at a slant: rounding must not cancel the two normals.
        {"straight on, slanted", 0.5, 0, 0, 3, 4, 6, 8, 1, true, 2.6, 4.3, 3.4, 3.7, 0},
        {"straight on, slanted, G41", 0.5, 0, 0, 3, 4, 6, 8, 2, true, 2.6, 4.3, 3.4, 3.7, 1},
        {"one point", 1, 2, 2, 2, 2, 2, 2, 1, false},
    };
    for (const Case& c : cases)
    {
        double lx = 0, ly = 0, rx = 0, ry = 0;
        uint8_t pending = 0;
        ASSERT_EQ(
            OffsetCornerPoints(c.r, c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, &lx, &ly, &rx, &ry, c.side, &pending),
            c.ok)
            << c.what;
        if (!c.ok) continue;
        EXPECT_NEAR(lx, c.lx, 1e-12) << c.what;
        EXPECT_NEAR(ly, c.ly, 1e-12) << c.what;
        EXPECT_NEAR(rx, c.rx, 1e-12) << c.what;
        EXPECT_NEAR(ry, c.ry, 1e-12) << c.what;
        EXPECT_EQ(pending, c.pending) << c.what;
    }
}

TEST(CompGeometryPrimitives, OffsetArcsMeet)
{
    struct Case
    {
        double r, px, py, c1x, c1y, c2x, c2y;
        int turn1, turn2, side;
        double toolX, toolY;
        bool meet;
        double p1x = 0, p1y = 0, p2x = 0, p2y = 0;
    };
    const Case cases[] = {
        // Both counter-clockwise, the tool inside the first: the smaller circles do not meet.
        {1, 10, 0, 0, 0, 20, 0, 1, 1, 2, 9, 0, false},
        // Turning the other way: one grows, one shrinks, and they touch.
        {1, 10, 0, 0, 0, 20, 0, 1, -1, 2, 9, 0, true, 9, 0, 9, 0},
        {1, 10, 0, 0, 0, 20, 0, -1, -1, 1, 11, 0, true, 10, 4.5825756949558400, 10, -4.5825756949558400},
        {1, 5, 0, 0, 0, 0.005, 0.005, 1, 1, 2, 4, 0, false}, // concentric
        {0.5, 3, 4, 0, 0, 6, 8, 1, 1, 1, 3.5, 4.5, true, 1.1669697220176640, 5.3747727084867520,
         4.8330302779823360, 2.6252272915132480},
    };
    for (const Case& c : cases)
    {
        double p1x = 0, p1y = 0, p2x = 0, p2y = 0;
        ASSERT_EQ(OffsetArcsMeet(c.r, c.px, c.py, c.c1x, c.c1y, c.c2x, c.c2y, &p1x, &p1y, &p2x, &p2y, c.turn1,
                                 c.turn2, c.side, c.toolX, c.toolY),
                  c.meet);
        if (!c.meet) continue;
        EXPECT_NEAR(p1x, c.p1x, 1e-9);
        EXPECT_NEAR(p1y, c.p1y, 1e-9);
        EXPECT_NEAR(p2x, c.p2x, 1e-9);
        EXPECT_NEAR(p2y, c.p2y, 1e-9);
    }
    // The lathe's: only alike turns with the tool outside.
    double x[4];
    EXPECT_FALSE(OffsetArcsMeetXZ(1, 10, 0, 0, 0, 20, 0, &x[0], &x[1], &x[2], &x[3], 1, -1, 1));
    EXPECT_FALSE(OffsetArcsMeetXZ(1, 10, 0, 0, 0, 20, 0, &x[0], &x[1], &x[2], &x[3], -1, -1, 2));
    ASSERT_TRUE(OffsetArcsMeetXZ(1, 10, 0, 0, 0, 20, 0, &x[0], &x[1], &x[2], &x[3], -1, -1, 1));
    EXPECT_NEAR(x[0], 10, 1e-9);
    EXPECT_NEAR(std::fabs(x[1]), 4.5825756949558400, 1e-9);
}

// A display list drawn by the test: the corner solved for the move of line 2.
class CornerTest : public InterpTest
{
  protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        Host.ProgramLookAhead = 1;
        Host.ExecLine = 2;
        Host.FirstPathRecord = [](void* self, int32_t line) -> int32_t
        {
            const auto& list = static_cast<CornerTest*>(self)->List;
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].Line == line) return static_cast<int32_t>(i);
            return -1;
        };
        Host.ReadPathRecord = [](void* self, int32_t index, PathRecord* out)
        {
            const auto& list = static_cast<CornerTest*>(self)->List;
            *out = index >= 0 && index < static_cast<int32_t>(list.size()) ? list[index] : list.at(0);
        };
        TheSetup.CompSide = 2;
        TheSetup.CompRadius = 1.0;
    }

    // Moves recorded (as a mill records them: shifted by the work offset).
    void Line(int32_t line, double x, double y, double side = 2)
    {
        PathRecord r;
        r.Straight = 1;
        r.End[0] = x + Shift[0], r.End[1] = y + Shift[1];
        r.Line = line;
        r.Side = side;
        List.push_back(r);
    }
    void Arc(int32_t line, double x, double y, double cx, double cy, double turn)
    {
        Line(line, x, y);
        List.back().Straight = 0;
        List.back().Centre[0] = cx + Shift[0], List.back().Centre[1] = cy + Shift[1];
        List.back().Turn = turn;
    }

    // The end the corner gives a move of line 2 ending at (px, py) whose plain offset
    // end is (x, y).
    std::pair<double, double> Solve(double x, double y, double px, double py, bool straight = true)
    {
        CompGeometry::AdjustCorner(&TheSetup, &x, &y, px, py, straight);
        return {x, y};
    }

    std::vector<PathRecord> List;
    double Shift[2] = {};
};

// Every case twice: drawn without offsets, and drawn under G55 at (100, 50) and run in
// G54: the records are placed by the programmed end.
class CornerCases : public CornerTest, public ::testing::WithParamInterface<bool>
{
  protected:
    void SetUp() override
    {
        CornerTest::SetUp();
        if (GetParam()) Shift[0] = 100, Shift[1] = 50;
    }
};

TEST_P(CornerCases, LineToLine)
{
    const CornerArcState& corner = Host.Corner;
    // A 90 degree inside corner: where the two offset lines meet, r from both.
    Line(1, -10, 0), Line(2, 0, 0), Line(3, 0, 10);
    auto end = Solve(0, 1, 0, 0);
    EXPECT_NEAR(end.first, -1, 1e-12);
    EXPECT_NEAR(end.second, 1, 1e-12);
    EXPECT_EQ(corner.Pending, 0);

    // Turned outside: the end stays, and a quarter arc about the corner to the next
    // line's offset start is recorded.
    List.back().End[1] = -10 + Shift[1];
    end = Solve(0, 1, 0, 0);
    EXPECT_EQ(end, std::make_pair(0.0, 1.0));
    EXPECT_EQ(corner.Pending, 1);
    EXPECT_NEAR(corner.CentreX, 0, 1e-12);
    EXPECT_NEAR(corner.CentreY, 0, 1e-12);
    EXPECT_NEAR(corner.EndX, 1, 1e-9);
    EXPECT_NEAR(corner.EndY, 0, 1e-9);
    Host.Corner = {};

    // A plunge between: passed over, and the outside corner met as an inside one, no arc.
    List.pop_back();
    Line(3, 0, 0), Line(4, 0, -10);
    end = Solve(0, 1, 0, 0);
    EXPECT_NEAR(end.first, 1, 1e-12);
    EXPECT_NEAR(end.second, 1, 1e-12);
    EXPECT_EQ(corner.Pending, 0);

    // The path turns back (more than 171.9 degrees): r beyond the corner, r to the side.
    List.resize(2);
    Line(3, -10, 0.5);
    end = Solve(0, 1, 0, 0);
    EXPECT_NEAR(end.first, 1, 1e-12);
    EXPECT_NEAR(end.second, 1, 1e-12);

    // The next move not compensated: nothing changes.
    List.back() = List[1], List.back().Line = 3, List.back().End[1] = 10 + Shift[1], List.back().Side = 0;
    EXPECT_EQ(Solve(0, 1, 0, 0), std::make_pair(0.0, 1.0));
}

TEST_P(CornerCases, LastMoveLooksAtRecordZero)
{
    // Line 2 drew the last move; what follows it is record 0 (here, the move before it).
    Line(0, 0, 10, 0), Line(1, -10, 0), Line(2, 0, 0);
    EXPECT_EQ(Solve(0, 1, 0, 0), std::make_pair(0.0, 1.0)) << "record 0 is not compensated";
    List[0].Side = 2;
    const auto end = Solve(0, 1, 0, 0);
    EXPECT_NEAR(end.first, -1, 1e-12);
    EXPECT_NEAR(end.second, 1, 1e-12);
}

TEST_P(CornerCases, LineToArcTrimsTheLineOntoTheArcsOffset)
{
    // Into a counter-clockwise arc about (-3, 4) turning left: the line ends where its
    // offset meets the arc's offset circle (radius 5 - 1).
    Line(1, -10, 0), Line(2, 0, 0), Arc(3, -4, 8, -3, 4, 1);
    const auto end = Solve(0, 1, 0, 0);
    EXPECT_NEAR(end.first, -0.35424868893540941, 1e-12);
    EXPECT_NEAR(end.second, 1, 1e-12);
    EXPECT_EQ(Host.Corner.EndTrimmed, 1);
    // Turning right into a clockwise arc about (-3, -4), the arc's own corner arc
    // serves: nothing changes.
    Host.Corner = {};
    List.back().Centre[0] = -3 + Shift[0];
    List.back().Centre[1] = -4 + Shift[1];
    List.back().Turn = -1;
    EXPECT_EQ(Solve(0, 1, 0, 0), std::make_pair(0.0, 1.0));
    EXPECT_EQ(Host.Corner.EndTrimmed, 0);
}

TEST_P(CornerCases, ArcToLine)
{
    // A counter-clockwise arc about (0, -5) ends at the corner heading -X; the tool is
    // inside it, its offset end at (0, -1).
    Line(1, 5, -5), Arc(2, 0, 0, 0, -5, 1), Line(3, -10, 3);
    // Turning right: outside; an arc about the corner to the line's offset start.
    auto end = Solve(0, -1, 0, 0, false);
    EXPECT_EQ(end, std::make_pair(0.0, -1.0));
    EXPECT_EQ(Host.Corner.Pending, 1);
    EXPECT_NEAR(Host.Corner.EndX, -0.28734788576279896, 1e-9);
    EXPECT_NEAR(Host.Corner.EndY, -0.9578262851622154, 1e-9);
    // Turning left: inside; the arc ends where its offset first meets the line's.
    Host.Corner = {};
    List.back().End[1] = -3 + Shift[1];
    end = Solve(0, -1, 0, 0, false);
    EXPECT_NEAR(end.first, 0.13874546252117165, 1e-9);
    EXPECT_NEAR(end.second, -1.0024070121347035, 1e-9);
    EXPECT_EQ(Host.Corner.Pending, 0);
}

TEST_P(CornerCases, ArcToArcEndsWhereTheOffsetCirclesCross)
{
    // Counter-clockwise about (0, -5), then clockwise about (-4, -3) turning left.
    TheSetup.PosX = -4, TheSetup.PosY = -5; // on the first arc's offset circle
    Line(1, -5, -5), Arc(2, 0, 0, 0, -5, 1), Arc(3, -8, -6, -4, -3, -1);
    const auto end = Solve(0, -1, 0, 0, false);
    EXPECT_NEAR(end.first, 1.7888543819998318, 1e-9);
    EXPECT_NEAR(end.second, -1.4222912360003365, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Offsets, CornerCases, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DrawnUnderG55" : "DrawnInPlace"; });

TEST_F(CornerTest, NoMatchingMoveKeepsThePlainEnd)
{
    // No move of the line, or a move of another kind: the display list does not
    // belong to the program as it runs.
    Line(1, -10, 0), Line(3, 0, 10);
    EXPECT_EQ(Solve(0, 1, 0, 0), std::make_pair(0.0, 1.0));
    EXPECT_EQ(Status, "Solution too complex in Advanced Comp");
    Status.clear();
    Line(2, 0, 0);
    EXPECT_EQ(Solve(0, 1, 0, 0, false), std::make_pair(0.0, 1.0));
    EXPECT_EQ(Status, "Solution too complex in Advanced Comp");
    // A line from the MDI or a button looks nowhere and says nothing.
    Status.clear();
    Host.ProgramLookAhead = 0;
    EXPECT_EQ(Solve(0, 1, 0, 0), std::make_pair(0.0, 1.0));
    EXPECT_EQ(Status, "");
}

TEST_F(CornerTest, LatheCornersInXAndZ)
{
    Host.MillMachine = 0;
    TheSetup.NoseRadius = 1.0;
    // X and Z drawn as they are (End[0], End[2]); an inside corner meets the offsets.
    auto line = [&](int32_t n, double x, double z)
    {
        PathRecord r;
        r.Straight = 1, r.End[0] = x, r.End[2] = z, r.Line = n, r.Side = 2;
        List.push_back(r);
    };
    line(1, 0, 10), line(2, 0, 0), line(3, 10, 0);
    // Down -Z, then out along +X: a left turn in (X, Z), the tool inside; the end is
    // where the offset lines X = 1 and Z = 1 meet.
    double x = 1, z = 0;
    CompGeometry::AdjustCornerXZ(&TheSetup, &x, &z, 0, 0, true);
    EXPECT_NEAR(x, 1, 1e-12);
    EXPECT_NEAR(z, 1, 1e-12);
    EXPECT_EQ(Host.Corner.Pending, 0);
    // G42 is outside there: the end stays and the arc to the next offset start,
    // measured from +Z toward +X, is recorded.
    TheSetup.CompSide = 1;
    x = 1, z = 0;
    CompGeometry::AdjustCornerXZ(&TheSetup, &x, &z, 0, 0, true);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(Host.Corner.Pending, 1);
    EXPECT_NEAR(Host.Corner.EndX, 0, 1e-9);
    EXPECT_NEAR(Host.Corner.EndY, -1, 1e-9);
}

} // namespace
