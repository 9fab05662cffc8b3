#include "engine/tests/ExecMachine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using testing_support::ExecMachine;

// ---------------------------------------------------------------------------
// Move speed
// ---------------------------------------------------------------------------

struct SpeedCase
{
    const char* what;
    double target[6];
    double requested;
    double maxVel[6];
    double acc[6];
    double vel, acceleration;
};

TEST(MoveSpeed, VelocityAndAccelerationFromTheAxisLimits)
{
    const double free[6] = {1e6, 1e6, 1e6, 1e6, 1e6, 1e6};
    // clang-format off
    const SpeedCase cases[] = {
        // what                       target                requested  max velocity                    acceleration        vel   acc
        {"X limited",               {10, 0, 0, 0, 0, 0},  1.0,   {0.5, 1e6, 1e6, 1e6, 1e6, 1e6}, {8, 8, 8, 8, 8, 8},  0.5,  8.0},
        {"pure A limited",          {0, 0, 0, 90, 0, 0},  100.0, {1e6, 1e6, 1e6, 30, 1e6, 1e6},  {8, 8, 8, 8, 8, 8},  30.0, 8.0},
        {"X3 A4 runs the XYZ part", {3, 0, 0, 4, 0, 0},   5.0,   {},                             {8, 8, 8, 8, 8, 8},  3.0,  8.0},
        {"repeated point",          {0, 0, 0, 0, 0, 0},   200.0, {2, 2, 2, 2, 2, 2},             {8, 8, 50, 8, 8, 8}, 2.0,  50.0},
        {"repeated point, slow Z",  {0, 0, 0, 0, 0, 0},   0.001, {2, 2, 2, 2, 2, 2},             {8, 8, 4, 8, 8, 8},  0.01, 10.0},
        {"Y slower than X",         {3, 4, 0, 0, 0, 0},   10.0,  {1e6, 2, 1e6, 1e6, 1e6, 1e6},   {8, 8, 8, 8, 8, 8},  2.0,  8.0},
    };
    // clang-format on
    for (const SpeedCase& c : cases)
    {
        ExecMachine m;
        MotionEngine& e = m.E();
        for (int i = 0; i < 6; ++i)
        {
            e.AxisMaxVelocity[i] = c.maxVel[0] == 0.0 ? free[i] : c.maxVel[i];
            e.AxisAcceleration[i] = c.acc[i];
        }
        const double* t = c.target;
        e.PlanMoveSpeed(t[0], t[1], t[2], t[3], t[4], t[5], c.requested);
        EXPECT_NEAR(e.Planner.GetMaxVelocity(), c.vel, 1e-9) << c.what;
        EXPECT_NEAR(e.Planner.GetMaxAcceleration(), c.acceleration, 1e-9) << c.what;
    }
}

TEST(MoveSpeed, FeedPerRevolutionAndMissingSpindle)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.S().FeedKind = 2;
    e.FeedMoveFlag = true;
    e.SpinActual = true;
    e.Spindle.RequestedSpeed = 100.0;
    e.PlanMoveSpeed(1, 0, 0, 0, 0, 0, 0.1); // no measured speed: the commanded one
    EXPECT_NEAR(e.Planner.GetMaxVelocity(), 10.0, 1e-9);
    e.Spindle.MeasuredSpeed = 50.0;
    e.PlanMoveSpeed(1, 0, 0, 0, 0, 0, 0.1);
    EXPECT_NEAR(e.Planner.GetMaxVelocity(), 5.0, 1e-9);

    // A real run with no speed at all stops, with the per-revolution text.
    e.Spindle.MeasuredSpeed = 0.0;
    e.Spindle.RequestedSpeed = 0.0;
    m.B().RunState = RunRunning;
    e.PlanMoveSpeed(1, 0, 0, 0, 0, 0, 0.1);
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_NE(e.StatusLine().find("No Spindle Feedback seen in (G95)Units/REV mode??"), std::string::npos);
    EXPECT_NEAR(e.Planner.GetMaxVelocity(), 1.0, 1e-9);

    // Without feedback the run goes on at a crawl.
    e.SpinActual = false;
    m.B().RunState = RunRunning;
    e.PlanMoveSpeed(1, 0, 0, 0, 0, 0, 0.1);
    EXPECT_EQ(m.B().RunState, RunRunning);
    EXPECT_NE(e.StatusLine().find("Simulating Feeds, no Spindle Feedback!!"), std::string::npos);
}

// A thread pass follows the spindle: its F is the lead per turn in G94 as in G95, and the feed
// override leaves its pitch alone in either override mode (the second scales the request,
// the first the planner's speed as it runs), while a plain feed keeps its mode and override. 1.5 mm a turn at
// 400 rpm is 10 mm/s.
TEST(MoveSpeed, AThreadPassRunsAtItsLeadPerTurnInEveryFeedMode)
{
    struct Case
    {
        int feedKind;
        double thread, feed; // mm/s
    };
    for (const bool mode2 : {true, false})
        for (const Case c : {Case{0, 10.0, 0.0125}, Case{2, 10.0, 5.0}})
        {
            SCOPED_TRACE(std::string(c.feedKind == 0 ? "G94" : "G95") + (mode2 ? ", mode 2" : ", mode 1"));
            ExecMachine m;
            MotionEngine& e = m.E();
            m.S().FeedKind = c.feedKind;
            m.S().OverridesOn = true;
            e.Spindle.RequestedSpeed = 400.0;
            e.OverMode2 = mode2;
            e.FeedOverride = 50.0;
            e.SetFeedRate(1.5 / 60.0);
            ASSERT_TRUE(e.ThreadMove(0, 0, -15, 0, 0, 0));
            ASSERT_TRUE(e.StraightFeed(0, 0, 0, 0, 0, 0));
            // The first override mode scales at run time (the planner's velocity scale, as
            // the operator's override sets it): the pass keeps its speed, the feed follows.
            e.Planner.SetVelocityScale(mode2 ? 1.0 : 0.5);
            const TrajectorySegment* pass = e.Planner.FirstSegment();
            ASSERT_NE(pass, nullptr);
            EXPECT_NEAR(pass->maxVelocity * pass->feedScale, c.thread, 1e-9);
            EXPECT_NEAR(e.Planner.GetMaxVelocity() * (mode2 ? 1.0 : 0.5), c.feed, 1e-9);
        }
}

TEST(MoveSpeed, FeedRateCommand)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.PlungeLimit = 50.0;
    e.SetFeedRate(2.0);
    EXPECT_DOUBLE_EQ(e.FeedRate, 2.0);
    EXPECT_DOUBLE_EQ(m.S().Feed, 2.0);
    EXPECT_EQ(m.B().CommandedFeed, 60);
    e.BypassFeedOn = true;
    e.ByPassFeed = 7.0;
    e.SetFeedRate(2.0);
    EXPECT_DOUBLE_EQ(e.FeedRate, 7.0);
}

// ---------------------------------------------------------------------------
// Straight moves
// ---------------------------------------------------------------------------

TEST(StraightMoves, DisabledRotaryAndZInhibit)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.B().Axes[AxisA].Enabled = 0;
    m.B().LastTarget[AxisA] = 12.0;
    e.ZInhibitOn = true;
    e.InhibitDepth = -1.0;
    EXPECT_TRUE(e.StraightFeed(1, 2, -3, 90, 0, 0));
    EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisA], 12.0);
    EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisZ], -1.0);
    EXPECT_DOUBLE_EQ(m.S().PosZ, -1.0);
    EXPECT_FALSE(e.RapidMode);
    EXPECT_EQ(e.Planner.QueueDepth(), 1);
}

TEST(StraightMoves, EmergencyStopsFeedsButNotRapids)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.B().Emergency = 1;
    EXPECT_FALSE(e.StraightFeed(1, 0, 0, 0, 0, 0));
    EXPECT_FALSE(e.ThreadMove(1, 0, 0, 0, 0, 0));
    EXPECT_EQ(e.Planner.QueueDepth(), 0);
    EXPECT_TRUE(e.StraightTraverse(1, 0, 0, 0, 0, 0));
    EXPECT_EQ(e.Planner.QueueDepth(), 1);
}

TEST(StraightMoves, NonFiniteCoordinatesAreRefused)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    EXPECT_FALSE(e.StraightFeed(NAN, 0, 0, 0, 0, 0));
    EXPECT_FALSE(e.StraightTraverse(0, INFINITY, 0, 0, 0, 0));
    EXPECT_FALSE(e.ArcFeed(1, 1, NAN, 0, 1, 0, 0, 0, 0));
    EXPECT_EQ(e.Planner.QueueDepth(), 0);
    EXPECT_DOUBLE_EQ(m.B().LastTarget[0], 0.0);
    EXPECT_NE(m.ErrorLog().find("not a number"), std::string::npos);
}

TEST(StraightMoves, ShortestRotation)
{
    EXPECT_DOUBLE_EQ(MotionEngine::ShortestRotation(350, 10), -10);
    EXPECT_DOUBLE_EQ(MotionEngine::ShortestRotation(-190, 0), 170);
    EXPECT_DOUBLE_EQ(MotionEngine::ShortestRotation(720, 0), 0);
    double far = MotionEngine::ShortestRotation(1e300, 0); // no endless unwinding
    EXPECT_TRUE(far >= -180 && far <= 180);
}

TEST(StraightMoves, RapidRateAndOverride)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.RapidOverride = true;
    e.RapidFeed = 5.0;
    m.S().OverridesOn = 1; // M48
    e.StraightTraverse(100, 0, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(e.RapidFeed, 10.0);
    EXPECT_NEAR(e.Planner.GetMaxVelocity(), 10.0 / 60.0, 1e-12);
    EXPECT_TRUE(e.RapidMode);
    EXPECT_EQ(e.Planner.GetPathMode(), 2) << "the path mode is back after the exact-stop rapid";

    struct Case
    {
        double percent, scale;
    };
    for (Case c : {Case{150, 1.0}, Case{50, 0.5}})
    {
        e.FeedOverride = c.percent;
        e.StraightTraverse(0, 0, 0, 0, 0, 0);
        EXPECT_DOUBLE_EQ(e.Planner.GetVelocityScale(), c.scale) << c.percent;
        e.StraightFeed(1, 0, 0, 0, 0, 0);
        EXPECT_DOUBLE_EQ(e.Planner.GetVelocityScale(), c.percent / 100.0) << c.percent;
    }
}

// A tangential knife with the default lift angle and level, standing at (x, y, z)
// with heading a (turns).
void FitKnife(MotionEngine& e, double x, double y, double z, double a)
{
    e.TangentialControl = true;
    e.LiftAngle = 45.0;
    e.LiftLevel = 1.0;
    e.SetLastTarget(x, y, z, a, 0, 0);
    e.Planner.SetPosition(x, y, z, a, 0, 0);
}

TEST(StraightMoves, KnifeTurnsWithAndWithoutLift)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    FitKnife(e, 0, 0, 1, 0);
    // Knife above the work (Z 1) turning 90 degrees: turn and a zero-length plunge.
    e.StraightFeed(0, 10, 1, 0, 0, 0);
    EXPECT_EQ(e.Planner.QueueDepth(), 3);
    EXPECT_NEAR(m.B().LastTarget[AxisA], 0.25, 1e-9);

    // In the work (Z -1) turning back 90 degrees: lift, turn, plunge and the move.
    ExecMachine m2;
    MotionEngine& e2 = m2.E();
    FitKnife(e2, 0, 0, -1, 0.25);
    e2.StraightFeed(10, 0, -1, 0.25, 0, 0);
    EXPECT_EQ(e2.Planner.QueueDepth(), 4);
    EXPECT_NEAR(m2.B().LastTarget[AxisA], 0.0, 1e-9);

    // A heading change of 0.005 turn plans no knife segments.
    ExecMachine m3;
    MotionEngine& e3 = m3.E();
    e3.TangentialControl = true;
    e3.SetLastTarget(0, 0, 0, 0.005, 0, 0);
    e3.StraightFeed(10, 0, 0, 0, 0, 0);
    EXPECT_EQ(e3.Planner.QueueDepth(), 1);
}

// ---------------------------------------------------------------------------
// Arcs
// ---------------------------------------------------------------------------

TEST(ArcMoves, PlanesFullCirclesAndStraightFallbacks)
{
    {
        ExecMachine m;
        MotionEngine& e = m.E();
        e.SetLastTarget(5, 0, 0, 0, 0, 0);
        e.Planner.SetPosition(5, 0, 0, 0, 0, 0);
        EXPECT_TRUE(e.ArcFeed(5, 0, 0, 0, -1, -2, 0, 0, 0)); // a full G2 helix in XY
        EXPECT_EQ(e.FullCircle, 1);
        EXPECT_DOUBLE_EQ(e.FullCircleRadius, 5.0);
        EXPECT_EQ(e.Planner.QueueDepth(), 1);
        EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisZ], -2.0);
        EXPECT_EQ(e.Planner.FirstSegment()->kind, TrajectorySegment::Circle) << "an arc segment";
    }
    {
        ExecMachine m;
        MotionEngine& e = m.E();
        e.ActivePlane = 3; // XZ: first X, second Z, third Y
        e.FeedRate = 100.0;
        e.AxisMaxVelocity[AxisZ] = 2.0;
        e.SetLastTarget(2, 0, 0, 0, 0, 0);
        e.Planner.SetPosition(2, 0, 0, 0, 0, 0);
        e.ArcFeed(0, 2, 0, 0, 1, 7, 0, 0, 0);
        EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisX], 0.0);
        EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisY], 7.0);
        EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisZ], 2.0);
        EXPECT_LE(e.ArcPlannedVelocity, 2.0) << "the feed is held to the Z axis' maximum";
    }
    {
        ExecMachine m;
        MotionEngine& e = m.E();
        e.ArcFeed(3, 4, 0, 0, 0, 0, 0, 0, 0); // no turn: a straight feed
        EXPECT_EQ(e.Planner.FirstSegment()->kind, TrajectorySegment::Line);
        EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisY], 4.0);
        e.ArcFeed(3, 4, 3, 4, 1, 0, 0, 0, 0); // no radius: straight, and logged
        EXPECT_EQ(e.Planner.QueueDepth(), 2);
        EXPECT_NE(m.ErrorLog().find("Arc with no radius"), std::string::npos);
    }
}

TEST(ArcMoves, LatheWithFrontToolPostReversesArcs)
{
    ExecMachine m(
        std::map<std::string, std::string>{{"LastMode", "Turning"}, {"ToolPost", "1"}, {"TurnRevArc", "1"}});
    MotionEngine& e = m.E();
    m.StartGeneration();
    e.SetLastTarget(1, 0, 0, 0, 0, 0);
    e.ArcFeed(0, 1, 0, 0, -1, 0, 0, 0, 0);
    m.EndGeneration();
    DisplayRecord r;
    e.Display.GetRecord(&r, 0);
    EXPECT_DOUBLE_EQ(r.Turn, 1.0);
}

TEST(ArcMoves, KnifeTurnsToTheStartAndFollowsTheArc)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    FitKnife(e, 1, 0, 0, 0);
    e.FeedRate = 1.0;
    // A quarter circle counter-clockwise about the origin to (0, 1).
    e.ArcFeed(0, 1, 0, 0, 1, 0, 0, 0, 0);
    EXPECT_EQ(e.Planner.QueueDepth(), 4) << "lift, turn to a quarter turn, plunge, the arc";
    EXPECT_NEAR(m.B().LastTarget[AxisA], 0.5, 1e-6) << "heading along -X at the end";
    EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisZ], 0.0);
}

// ---------------------------------------------------------------------------
// Moves no program line makes
// ---------------------------------------------------------------------------

TEST(ArcMoves, SplitByQuadrantEndsEachPieceOnAQuarterTurn)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.StartGeneration();
    e.SetLastTarget(10, 0, 0, 0, 0, 0);
    // G3 three quarters round with a helix in Z and A turning: three pieces.
    EXPECT_TRUE(e.SplitArcByQuadrant(0, -10, 0, 0, 1, -3, 30, 0, 0));
    // G2 from 45 degrees to 180: first to 0, then -90, then -180.
    e.SetLastTarget(10 * std::sqrt(0.5), 10 * std::sqrt(0.5), 0, 0, 0, 0);
    EXPECT_TRUE(e.SplitArcByQuadrant(-10, 0, 0, 0, -1, 0, 0, 0, 0));
    // Within one quarter, and switched off: nothing is split or planned.
    EXPECT_FALSE(e.SplitArcByQuadrant(0, 10, 0, 0, -1, 0, 0, 0, 0));
    e.QuadrantSplitOff = 1;
    EXPECT_FALSE(e.SplitArcByQuadrant(10, 0, 0, 0, 1, 0, 0, 0, 0));
    m.EndGeneration();

    ASSERT_EQ(e.DisplayRecordCount, 6);
    // X, Y, Z, A at each piece end; the quarter turn is the planner's 1.570796327.
    const double expected[6][4] = {{0, 10, -1, 10}, {-10, 0, -2, 20}, {0, -10, -3, 30},
                                   {10, 0, 0, 0},   {0, -10, 0, 0},   {-10, 0, 0, 0}};
    for (int i = 0; i < 6; ++i)
    {
        DisplayRecord r = m.Record(i);
        EXPECT_EQ(r.MoveKind, 0) << i;
        EXPECT_NEAR(r.EndX, expected[i][0], 1e-6) << i;
        EXPECT_NEAR(r.EndY, expected[i][1], 1e-6) << i;
        EXPECT_NEAR(r.EndZ, expected[i][2], 1e-6) << i;
        EXPECT_NEAR(r.EndA, expected[i][3], 1e-6) << i;
    }
}

// The pieces run the same way round as the whole arc, in every plane and direction:
// traced, both give the same extents.
TEST(ArcMoves, SplitArcFollowsTheWholeArcInEveryPlane)
{
    for (int plane = 1; plane <= 3; ++plane)
        for (int turns : {1, -1})
        {
            double max[2][6], min[2][6];
            for (int split = 0; split < 2; ++split)
            {
                ExecMachine m;
                MotionEngine& e = m.E();
                e.ActivePlane = plane;
                m.StartGeneration();
                double start[6] = {};
                start[plane == 2 ? AxisY : AxisX] = 10.0; // the plane's first axis
                e.SetLastTarget(start[0], start[1], start[2], 0, 0, 0);
                if (split)
                    EXPECT_TRUE(e.SplitArcByQuadrant(-10, 0, 0, 0, turns, 0, 0, 0, 0));
                else
                    e.ArcFeed(-10, 0, 0, 0, turns, 0, 0, 0, 0);
                m.EndGeneration();
                std::copy(e.Job.ExtentsMax, e.Job.ExtentsMax + 6, max[split]);
                std::copy(e.Job.ExtentsMin, e.Job.ExtentsMin + 6, min[split]);
            }
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_NEAR(max[1][i], max[0][i], 0.05) << "plane " << plane << " turns " << turns;
                EXPECT_NEAR(min[1][i], min[0][i], 0.05) << "plane " << plane << " turns " << turns;
            }
        }
}

TEST(DirectMoves, SimpleLimitsTakeTheGentlestMovingAxis)
{
    struct Case
    {
        const char* what;
        double target[6];
        double acc[6];
        double acceleration;
    };
    // clang-format off
    const Case cases[] = {
        {"X sets it, even above 1000", {1, 0, 0, 0, 0, 0}, {2000, 5, 5, 5, 5, 5}, 2000},
        {"a slower moving axis lowers it", {1, 1, 0, 0, 0, 0}, {2000, 300, 5, 5, 5, 5}, 300},
        {"without X it starts at 1000", {0, 1, 0, 0, 0, 0}, {5, 2000, 5, 5, 5, 5}, 1000},
        {"axes that stay count not", {0, 0, 0, 0, 0, 1}, {5, 5, 5, 5, 5, 40}, 40},
        {"nothing moves", {0, 0, 0, 0, 0, 0}, {5, 5, 5, 5, 5, 5}, 1000},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        ExecMachine m;
        MotionEngine& e = m.E();
        std::copy(c.acc, c.acc + 6, e.AxisAcceleration);
        e.FeedRate = 4.0;
        const double* t = c.target;
        e.SetSimpleMoveLimits(t[0], t[1], t[2], t[3], t[4], t[5]);
        EXPECT_DOUBLE_EQ(e.Planner.GetMaxAcceleration(), c.acceleration) << c.what;
        EXPECT_DOUBLE_EQ(e.Planner.GetMaxVelocity(), 4.0) << c.what;
    }
    // The feed is held to the top speed of each moving axis.
    ExecMachine m;
    m.E().FeedRate = 4.0;
    m.E().AxisMaxVelocity[AxisY] = 1.5;
    m.E().SetSimpleMoveLimits(1, 1, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(m.E().Planner.GetMaxVelocity(), 1.5);
}

TEST(DirectMoves, PlansOneLineWithInhibitAndToolOffsets)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.FeedRate = 2.0;
    e.ZInhibitOn = 1;
    e.InhibitDepth = -1.0;
    m.S().ToolOffsetX = 0.5;
    m.S().ToolLengthZ = 3.0;
    e.DirectMove(4, 5, -6, 7, 0, 0);
    EXPECT_EQ(e.Planner.QueueDepth(), 1);
    EXPECT_DOUBLE_EQ(m.S().PosZ, -1.0) << "the program position is the inhibited one";
    EXPECT_DOUBLE_EQ(m.S().PosX, 4.0);
    EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisX], 4.5);
    EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisZ], 2.0);
    EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisA], 7.0);

    // In emergency, with a coordinate that is not a number, or while a path is only
    // generated, nothing enters the planner.
    m.B().Emergency = 1;
    e.DirectMove(9, 9, 9, 0, 0, 0);
    m.B().Emergency = 0;
    e.DirectMove(NAN, 9, 9, 0, 0, 0);
    EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisX], 4.5);
    m.StartGeneration();
    e.DirectMove(9, 9, 9, 0, 0, 0);
    m.EndGeneration();
    EXPECT_EQ(e.Planner.QueueDepth(), 1);
    EXPECT_NE(m.ErrorLog().find("Direct move refused"), std::string::npos);
}
} // namespace
