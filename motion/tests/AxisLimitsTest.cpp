// The planner given the machine's axis limits: arcs and helices keep every axis within
// its velocity and acceleration (turning included), and overlapping moves never add up
// past an axis' limit, however short they are.
#include "motion/planner/ArcLimits.h"
#include "motion/planner/TrajectoryPlanner.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using Point = std::array<double, 6>;

// The demo mill: X and Y 25 mm/s and 500 mm/s^2, Z 15 mm/s and 300 mm/s^2.
const double Velocity[6] = {25, 25, 15, 90, 0, 0};
const double Acceleration[6] = {500, 500, 300, 360, 0, 0};
constexpr double Dt = 0.0002; // s: one ring slot at 25 kHz

PoseCircle Circle(PoseCart start, PoseCart end, PoseCart centre, PoseCart normal, int turns)
{
    PoseCircle c;
    PoseCircleInit(&c, {start, {1, 0, 0, 0}}, {end, {1, 0, 0, 0}}, centre, normal, turns);
    return c;
}

TEST(ArcLimits, PlaneAxesShareTheTurningAndTheHelixAxisItsRise)
{
    struct Case
    {
        const char* name;
        PoseCircle circle;
        double velocity, total, stretch; // progress speed, acceleration bound, path per progress
    } cases[] = {
        // A flat circle: tangential and centripetal together within the plane's smaller axis.
        {"XY r10", Circle({10, 0, 0}, {10, 0, 0}, {0, 0, 0}, {0, 0, 1}, 1), 25, 500, 1},
        {"XZ r10", Circle({10, 0, 0}, {10, 0, 0}, {0, 0, 0}, {0, 1, 0}, 1), 15, 300, 1},
        // A steep helix, radius 2, 10 down in one turn: Z moves 10 / (2 pi) per radian,
        // that is 0.796 of the progress, so it allows 15 / 0.796 and 300 / 0.796.
        {"helix", Circle({2, 0, 0}, {2, 0, -10}, {0, 0, 0}, {0, 0, 1}, 1),
         15 / (10 / (2 * std::numbers::pi) / 2), 300 / (10 / (2 * std::numbers::pi) / 2),
         std::sqrt(1 + std::pow(10 / (2 * std::numbers::pi) / 2, 2))},
    };
    for (const Case& c : cases)
    {
        const ArcLimits l = ArcAxisLimits(c.circle, Velocity, Acceleration);
        ASSERT_TRUE(l.Valid) << c.name;
        EXPECT_NEAR(l.Velocity, c.velocity, c.velocity * 1e-3) << c.name;
        EXPECT_NEAR(l.Total, c.total, c.total * 1e-3) << c.name;
        EXPECT_NEAR(l.Stretch, c.stretch, 1e-3) << c.name;
        // Held within the axes' speed and where the turning takes at most 1 / sqrt(2) of
        // the bound; what is left is for speeding up and slowing down.
        double top = 0, acceleration = 0;
        ArcSpeedAndAcceleration(l, 1000, &top, &acceleration);
        const double turning = top * top / l.Bend;
        EXPECT_LE(top, l.Velocity) << c.name;
        EXPECT_LE(turning, l.Total / std::sqrt(2.0) * (1 + 1e-12)) << c.name;
        EXPECT_NEAR(std::hypot(turning, acceleration), l.Total, 1e-9 * l.Total) << c.name;
    }
    // On a circle of radius 1 the turning sets the speed: sqrt(500 * 1 / sqrt(2)).
    const ArcLimits small =
        ArcAxisLimits(Circle({1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, 1), Velocity, Acceleration);
    double top = 0, acceleration = 0;
    ArcSpeedAndAcceleration(small, 25, &top, &acceleration);
    EXPECT_NEAR(top, std::sqrt(500 / std::sqrt(2.0)), 1e-2);
    EXPECT_NEAR(acceleration, 500 / std::sqrt(2.0), 1.0);
    // An arc of two billion turns samples as many points as any long arc, within the axes.
    const ArcLimits endless =
        ArcAxisLimits(Circle({10, 0, 0}, {10, 0, 0}, {0, 0, 0}, {0, 0, 1}, std::numeric_limits<int>::max()),
                      Velocity, Acceleration);
    ASSERT_TRUE(endless.Valid);
    EXPECT_GT(endless.Velocity, 0.0);
    EXPECT_LE(endless.Velocity, 25.0);
    // No radius, no limits.
    EXPECT_FALSE(
        ArcAxisLimits(Circle({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, 1), Velocity, Acceleration).Valid);
}

struct Move
{
    bool arc;
    Point end;
    PoseCart centre, normal;
    int turns;
    double feed; // mm/s
};

// Peak velocity and acceleration of each axis from one planned position to the next:
// every cycle within the limits, the cycle in which one move lands and the next one
// starts included.
struct Peaks
{
    double velocity[4] = {}, acceleration[4] = {}; // X, Y, Z, A
};

Peaks Measure(const std::vector<Point>& p)
{
    Peaks out;
    const int w = 1; // cycles
    for (size_t n = w; n + w < p.size(); ++n)
        for (int a = 0; a < 4; ++a)
        {
            out.velocity[a] = std::max(out.velocity[a], std::fabs(p[n + w][a] - p[n][a]) / (w * Dt));
            out.acceleration[a] = std::max(
                out.acceleration[a], std::fabs(p[n + w][a] - 2 * p[n][a] + p[n - w][a]) / (w * w * Dt * Dt));
        }
    return out;
}

std::vector<Point> RunMoves(const Point& start, const std::vector<Move>& moves, int pathMode,
                            double feedOverride = 1.0)
{
    TrajectoryPlanner planner;
    PlannerHost host;
    planner.Create();
    planner.AttachHost(&host, PlannerRole::Motion);
    planner.SetCycleTime(Dt);
    planner.SetVelocityLimit(2000);
    planner.SetAxisLimits(Velocity, Acceleration);
    planner.SetPosition(start[0], start[1], start[2], start[3], 0, 0);
    size_t next = 0;
    std::vector<Point> path;
    Point p = start, from = start;
    path.push_back(p);
    // The feeder keeps the queue topped up, as the engine does between slots.
    while (next < moves.size() || !planner.IsDone())
    {
        while (next < moves.size() && planner.QueueDepth() < 20)
        {
            const Move& m = moves[next++];
            planner.SetPathMode(pathMode);
            planner.SetMaxVelocity(m.feed);
            // A line's path acceleration within each axis, A included, as speed planning
            // gives it; an arc's the planner works out itself. A move of A alone is
            // measured in degrees.
            double acceleration = 500, length = 0;
            for (int a = 0; a < 3; ++a)
                length += (m.end[a] - from[a]) * (m.end[a] - from[a]);
            length = std::sqrt(length);
            if (length == 0) length = std::fabs(m.end[3] - from[3]);
            if (!m.arc && length > 0)
                for (int a = 0; a < 4; ++a)
                    if (m.end[a] != from[a])
                        acceleration =
                            std::min(acceleration, Acceleration[a] * length / std::fabs(m.end[a] - from[a]));
            planner.SetMaxAcceleration(acceleration);
            from = m.end;
            if (m.arc)
                planner.AddArc(m.end[0], m.end[1], m.end[2], m.end[3], 0, 0, m.centre, m.normal, m.turns);
            else
                planner.AddLine(m.end[0], m.end[1], m.end[2], m.end[3], 0, 0);
        }
        // The operator turns the feed override up once the moves are queued.
        if (path.size() == 2) planner.SetVelocityScale(feedOverride);
        EXPECT_EQ(planner.Advance(), 0);
        planner.CurrentPoint(p.data());
        path.push_back(p);
        if (path.size() > 5000000) break;
    }
    return path;
}

// 2,000 chords of 0.01 mm on a circle of radius 20 from (20, 0), as CAM writes a curve.
std::vector<Move> Chords()
{
    std::vector<Move> chords;
    const double step = 2 * std::asin(0.01 / 40);
    for (int i = 1; i <= 2000; ++i)
        chords.push_back(
            {false, {20 * std::cos(i * step), 20 * std::sin(i * step), 0, 0, 0, 0}, {}, {}, 0, 20});
    return chords;
}

// 400 moves of 0.2 mm in X, each turning A by up to 3 degrees one way or the other.
std::vector<Move> FourthAxis()
{
    std::vector<Move> moves;
    double a = 0;
    for (int i = 1; i <= 400; ++i)
    {
        a += 3 * std::sin(i * 0.3);
        moves.push_back({false, {i * 0.2, 0, 0, a, 0, 0}, {}, {}, 0, 20});
    }
    return moves;
}

TEST(AxisLimits, ArcsHelicesAndOverlappingMovesKeepEveryAxisWithinItsLimits)
{
    struct Case
    {
        const char* name;
        Point start;
        std::vector<Move> moves;
        int pathMode;
        double feedOverride = 1.0;
    } cases[] = {
        // A circle of radius 1 at 25 mm/s: the turning alone would take all of X and Y.
        {"small circle", {1, 0, 0}, {{true, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, -1, 25}}, 2},
        // In the XZ plane Z is a plane axis with its own, lower limits.
        {"XZ circle", {10, 0, 0}, {{true, {10, 0, 0}, {0, 0, 0}, {0, 1, 0}, 1, 20}}, 2},
        // Steep: Z sets the pace, on the true helix.
        {"steep helix", {2, 0, 0}, {{true, {2, 0, -10}, {0, 0, 0}, {0, 0, 1}, 1, 25}}, 2},
        // Two full circles in a row overlap where one ends and the next begins.
        {"two circles",
         {15, 0, 0},
         {{true, {15, 0, 0}, {0, 0, 0}, {0, 0, 1}, 1, 25}, {true, {15, 0, 0}, {0, 0, 0}, {0, 0, 1}, 1, 25}},
         2},
        // Blended moves that turn nearly back on themselves, and the same in exact stop.
        {"near reversal",
         {0, 0, 0},
         {{false, {40, 0, 0, 0, 0, 0}, {}, {}, 0, 25},
          {false, {0, 3, 0, 0, 0, 0}, {}, {}, 0, 25},
          {false, {40, 6, 0, 0, 0, 0}, {}, {}, 0, 25}},
         2},
        {"reversal in exact stop",
         {0, 0, 0},
         {{false, {0, 0, -5, 0, 0, 0}, {}, {}, 0, 15}, {false, {0, 0, 0, 0, 0, 0}, {}, {}, 0, 15}},
         1},
        {"fine chords", {20, 0, 0}, Chords(), 2},
        // An override of 250 % speeds the arc up no further than its axes allow.
        {"circles under 250 %",
         {5, 0, 0},
         {{true, {5, 0, 0}, {0, 0, 0}, {0, 0, 1}, 1, 20}, {true, {5, 0, 0}, {0, 0, 0}, {0, 0, 1}, 1, 20}},
         2,
         2.5},
        // Lines programmed at each axis' top speed: 250 % must not drive an axis past it,
        // blended or not, alone or on a diagonal.
        {"lines under 250 %",
         {0, 0, 0},
         {{false, {40, 0, 0, 0, 0, 0}, {}, {}, 0, 25},
          {false, {80, 30, 0, 0, 0, 0}, {}, {}, 0, 25},
          {false, {80, 30, -10, 0, 0, 0}, {}, {}, 0, 15}},
         2,
         2.5},
        // A turned alone at its top speed, and with X, under 250 %.
        {"rotary under 250 %",
         {0, 0, 0},
         {{false, {0, 0, 0, 90, 0, 0}, {}, {}, 0, 90}, {false, {10, 0, 0, 180, 0, 0}, {}, {}, 0, 10}},
         1,
         2.5},
        // A turning with X, then alone back the other way, blended and in exact stop;
        // short moves of X and A whose share of A changes from move to move, as a
        // fourth-axis program writes them.
        {"rotary reversal",
         {0, 0, 0},
         {{false, {20, 0, 0, 90, 0, 0}, {}, {}, 0, 10},
          {false, {21, 0, 0, 180, 0, 0}, {}, {}, 0, 10},
          {false, {40, 0, 0, 190, 0, 0}, {}, {}, 0, 25},
          {false, {40, 0, 0, 0, 0, 0}, {}, {}, 0, 90},
          {false, {40, 0, 0, 90, 0, 0}, {}, {}, 0, 90}},
         2},
        {"rotary reversal in exact stop",
         {0, 0, 0},
         {{false, {0, 0, 0, 90, 0, 0}, {}, {}, 0, 90}, {false, {0, 0, 0, 0, 0, 0}, {}, {}, 0, 90}},
         1},
        {"fourth axis", {0, 0, 0}, FourthAxis(), 2},
        {"lines under 250 % in exact stop",
         {0, 0, 0},
         {{false, {40, 0, 0, 0, 0, 0}, {}, {}, 0, 25}, {false, {40, 0, -10, 0, 0, 0}, {}, {}, 0, 15}},
         1,
         2.5},
    };
    for (const Case& c : cases)
    {
        const std::vector<Point> path = RunMoves(c.start, c.moves, c.pathMode, c.feedOverride);
        const Peaks peaks = Measure(path);
        for (int a = 0; a < 4; ++a)
        {
            EXPECT_LE(peaks.velocity[a], Velocity[a] * 1.001) << c.name << " axis " << a;
            EXPECT_LE(peaks.acceleration[a], Acceleration[a] * 1.0001) << c.name << " axis " << a;
        }
        for (int a = 0; a < 4; ++a)
            EXPECT_NEAR(path.back()[a], c.moves.back().end[a], 1e-9) << c.name;
    }
}

// Lead-in and contour junctions as plasma and profiling programs write them: arcs of
// 0.5 to 5 mm radius, either way round, each followed by another small arc or a line,
// tangent or turned by up to 180 degrees, at feeds up to the axes' top speed. The next
// move's acceleration must not be added to an arc's turning on the same axis: no axis
// leaves its velocity or acceleration at any junction.
struct Junctions
{
    std::vector<Move> moves;
    Point start{};
    std::string text; // the moves, for the message
};

Junctions RandomJunctions(unsigned seed)
{
    // A small generator of its own: the cases are the same on every library.
    uint64_t state = seed * 6364136223846793005ull + 1442695040888963407ull;
    auto uniform = [&](double low, double high)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return low + (high - low) * double(state >> 11) / double(1ull << 53);
    };
    Junctions j;
    j.start = {100, 100, 0, 0, 0, 0};
    double x = 100, y = 100, heading = uniform(0, 2 * std::numbers::pi); // rad
    for (int n = 0; n < 6; ++n)
    {
        const double feed = uniform(8, 25);
        const bool arc = n % 2 == 0 || uniform(0, 1) < 0.5;
        if (arc)
        {
            const double radius = uniform(0.5, 5), sweep = uniform(0.2, 3.5);
            const int side = uniform(0, 1) < 0.5 ? 1 : -1; // +1 counter-clockwise
            const double cx = x + radius * std::cos(heading + side * std::numbers::pi / 2);
            const double cy = y + radius * std::sin(heading + side * std::numbers::pi / 2);
            const double from = std::atan2(y - cy, x - cx), to = from + side * sweep;
            x = cx + radius * std::cos(to);
            y = cy + radius * std::sin(to);
            heading += side * sweep;
            j.moves.push_back({true, {x, y, 0, 0, 0, 0}, {cx, cy, 0}, {0, 0, double(side)}, 0, feed});
            j.text +=
                (side > 0 ? "G3 r" : "G2 r") + std::to_string(radius) + " sweep " + std::to_string(sweep);
        }
        else
        {
            const double length = uniform(0.3, 8);
            x += length * std::cos(heading);
            y += length * std::sin(heading);
            j.moves.push_back({false, {x, y, 0, 0, 0, 0}, {}, {}, 0, feed});
            j.text += "G1 " + std::to_string(length);
        }
        j.text += " F" + std::to_string(feed * 60) + "; ";
        // Tangent, a right angle either way, or any turn up to a reversal.
        const double pick = uniform(0, 1);
        heading += pick < 0.3   ? 0.0
                   : pick < 0.6 ? (uniform(0, 1) < 0.5 ? 1 : -1) * std::numbers::pi / 2
                                : uniform(-3.1, 3.1);
    }
    return j;
}

TEST(AxisLimits, SmallArcJunctionsKeepEveryAxisWithinItsLimits)
{
    // The plasma program's own: a lead-in arc of 3.84 mm into a 0.75 mm arc the other
    // way round, and an arc into a right-angle turn onto a line.
    Junctions plasma;
    plasma.start = {432.4, 130.8, 0, 0, 0, 0};
    const double cx = 432.4 - 2.3355, cy = 130.8 - 3.0481;
    const double from = std::atan2(130.8 - cy, 432.4 - cx), r = std::hypot(2.3355, 3.0481);
    const Point mid{cx + r * std::cos(from + 1.2), cy + r * std::sin(from + 1.2), 0, 0, 0, 0};
    // Tangent onto a 0.75 mm arc the other way round.
    const double tangent = from + 1.2 + std::numbers::pi / 2;
    const double c2x = mid[0] + 0.75 * std::cos(tangent - std::numbers::pi / 2);
    const double c2y = mid[1] + 0.75 * std::sin(tangent - std::numbers::pi / 2);
    const double back = std::atan2(mid[1] - c2y, mid[0] - c2x) - 1.5;
    const Point end{c2x + 0.75 * std::cos(back), c2y + 0.75 * std::sin(back), 0, 0, 0, 0};
    plasma.moves = {
        {true, mid, {cx, cy, 0}, {0, 0, 1}, 0, 25},
        {true, end, {c2x, c2y, 0}, {0, 0, -1}, 0, 25},
        {true, {end[0] + 3.84, end[1] + 3.84, 0, 0, 0, 0}, {end[0] + 3.84, end[1], 0}, {0, 0, 1}, 0, 25},
        {false, {end[0] + 3.84, end[1] + 13.84, 0, 0, 0, 0}, {}, {}, 0, 25},
        {false, {end[0] - 6.16, end[1] + 13.84, 0, 0, 0, 0}, {}, {}, 0, 25}};
    plasma.text = "plasma lead-in";
    std::vector<Junctions> cases{plasma};
    for (unsigned seed = 1; seed <= 60; ++seed)
        cases.push_back(RandomJunctions(seed));
    for (const Junctions& c : cases)
    {
        const std::vector<Point> path = RunMoves(c.start, c.moves, 2);
        const Peaks peaks = Measure(path);
        for (int a = 0; a < 2; ++a)
        {
            EXPECT_LE(peaks.velocity[a], Velocity[a] * 1.001) << c.text << " axis " << a;
            EXPECT_LE(peaks.acceleration[a], Acceleration[a] * 1.0001) << c.text << " axis " << a;
        }
        EXPECT_NEAR(path.back()[0], c.moves.back().end[0], 1e-9) << c.text;
        EXPECT_NEAR(path.back()[1], c.moves.back().end[1], 1e-9) << c.text;
    }
}

// The chords are run overlapped, not one stop after the next: well over the crawl of a
// look-ahead that never blends a short move, and never off the chords by more than a
// fraction of a step.
TEST(AxisLimits, ShortChordsOverlapWithoutLeavingThem)
{
    const std::vector<Point> path = RunMoves({20, 0, 0}, Chords(), 2);
    const double seconds = path.size() * Dt, length = 2000 * 0.01;
    EXPECT_GT(length / seconds, 2.0) << "mm/s";
    double worst = 0;
    for (const Point& p : path)
        worst = std::max(worst, std::fabs(std::hypot(p[0], p[1]) - 20));
    EXPECT_LT(worst, 1e-4) << "mm off the circle the chords lie on";
}

} // namespace
