// The trajectory planner: settings, adding moves, the cycle with look-ahead, holds
// and aborts, formula axes, and a property test over random short moves.
#include "motion/formula/FormulaParser.h"
#include "motion/planner/TrajectoryPlanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{
using Point = std::array<double, 6>;

// What the engine would see of the planner: status texts, log lines, stops, emergencies.
struct Recorder
{
    std::vector<std::string> status, log;
    int stops = 0;
    int emergencies = 0;
};

class Planner : public ::testing::Test
{
  protected:
    static constexpr double Dt = 0.001;  // s per cycle
    static constexpr double Feed = 10;   // units/s
    static constexpr double Accel = 100; // units/s^2

    void SetUp() override
    {
        planner = std::make_unique<TrajectoryPlanner>();
        planner->Create();
        host.Context = &seen;
        host.SetStatus = [](void* c, const char* t) { static_cast<Recorder*>(c)->status.push_back(t); };
        host.LogError = [](void* c, const char* t) { static_cast<Recorder*>(c)->log.push_back(t); };
        host.StopRun = [](void* c) { static_cast<Recorder*>(c)->stops++; };
        host.Emergency = [](void* c, const char*) { static_cast<Recorder*>(c)->emergencies++; };
        host.DistanceToGo = distanceToGo.data();
        planner->AttachHost(&host, PlannerRole::Motion);
        planner->SetCycleTime(Dt);
        planner->SetMaxVelocity(Feed);
        planner->SetMaxAcceleration(Accel);
        planner->SetVelocityLimit(1000);
    }

    Point Now() const
    {
        Point p;
        planner->CurrentPoint(p.data());
        return p;
    }

    // Runs cycles until the planner is done, recording every planned position.
    std::vector<Point> RunToEnd(int limit = 200000)
    {
        std::vector<Point> path{Now()};
        for (int n = 0; n < limit && !planner->IsDone(); ++n)
        {
            EXPECT_EQ(planner->Advance(), 0);
            path.push_back(Now());
        }
        EXPECT_TRUE(planner->IsDone());
        return path;
    }

    static double Speed(const Point& a, const Point& b)
    {
        return std::sqrt(std::pow(b[0] - a[0], 2) + std::pow(b[1] - a[1], 2) + std::pow(b[2] - a[2], 2)) / Dt;
    }

    PlannerHost host;
    Recorder seen;
    std::vector<double[6]> distanceToGo = std::vector<double[6]>(MotionRingSlots);
    std::unique_ptr<TrajectoryPlanner> planner;
};
} // namespace

TEST_F(Planner, SettingsAndFeedOverride)
{
    EXPECT_EQ(planner->SetCycleTime(0), -1);
    EXPECT_EQ(planner->SetMaxVelocity(std::nan("")), -1);
    EXPECT_EQ(planner->SetPathMode(3), -1);
    EXPECT_EQ(planner->GetPathMode(), 2);

    ASSERT_EQ(planner->AddLine(10, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(planner->AddLine(20, 0, 0, 0, 0, 0), 0);
    planner->SetVelocityScale(-0.5);
    EXPECT_EQ(planner->GetRequestedScale(), -0.5);
    EXPECT_EQ(planner->FirstSegment()->feedScale, 0);

    // A new override during a pause applies at Resume; a second Pause changes nothing.
    planner->SetVelocityScale(1);
    planner->Pause();
    planner->Pause();
    EXPECT_EQ(planner->GetRequestedScale(), 0);
    planner->SetVelocityScale(0.5);
    EXPECT_EQ(planner->FirstSegment()->feedScale, 0);
    planner->Resume();
    EXPECT_EQ(planner->GetRequestedScale(), 0.5);
    EXPECT_EQ(planner->FirstSegment()->feedScale, 0.5);
    EXPECT_EQ(planner->GetVelocityScale(), 0.5);

    // The key-commands pipe posts a scale; the tick applies it.
    planner->PostVelocityScale(0.8);
    EXPECT_EQ(planner->FirstSegment()->feedScale, 0.5);
    planner->ApplyPostedVelocityScale();
    EXPECT_EQ(planner->FirstSegment()->feedScale, 0.8);

    TrajectorySegment storage[40];
    EXPECT_EQ(planner->InitQueue(0, storage), 0);
    SetUp(); // the limits again, which Init cleared
    planner->InitQueue(0, storage);
    planner->SetCycleTime(Dt);
    planner->SetMaxVelocity(Feed);
    planner->SetMaxAcceleration(Accel);
    int accepted = 0;
    while (planner->AddLine(accepted + 1.0, 0, 0, 0, 0, 0) == 0)
        accepted++;
    EXPECT_EQ(accepted, 32);
}

// A thread pass keeps its speed under any feed override (the spindle it follows does not
// slow), while the moves around it follow the override; a hold still stops it, and the
// override changed during the pass leaves it alone too.
TEST_F(Planner, AFixedFeedMoveIgnoresTheOverrideButNotAHold)
{
    planner->SetPathMode(1);
    planner->SetVelocityScale(0.5);
    planner->AddLine(10, 0, 0, 0, 0, 0);
    planner->SetFixedFeed(true);
    planner->AddLine(30, 0, 0, 0, 0, 0);
    planner->SetFixedFeed(false);
    planner->AddLine(40, 0, 0, 0, 0, 0);

    double top[3] = {0, 0, 0}; // the fastest speed seen in each move
    bool held = false, heldStill = false, changed = false;
    Point last = Now();
    for (int n = 0; n < 200000 && !planner->IsDone(); ++n)
    {
        ASSERT_EQ(planner->Advance(), 0);
        const Point p = Now();
        const double v = Speed(last, p);
        const int move = p[0] <= 10 + 1e-9 ? 0 : p[0] <= 30 + 1e-9 ? 1 : 2;
        top[move] = std::max(top[move], v);
        // Half way along the pass: a hold, then the override changed while it stands.
        if (move == 1 && p[0] > 18 && !held)
        {
            planner->Pause();
            held = true;
        }
        if (held && !heldStill && v == 0.0)
        {
            heldStill = true;
            planner->SetVelocityScale(0.25);
            planner->Resume();
            changed = true;
        }
        last = p;
    }
    EXPECT_TRUE(planner->IsDone());
    EXPECT_TRUE(heldStill) << "the hold stopped the pass";
    EXPECT_TRUE(changed);
    EXPECT_NEAR(top[0], Feed * 0.5, 1e-6) << "a plain move at the override";
    EXPECT_NEAR(top[1], Feed, 1e-6) << "the pass at its own speed";
    EXPECT_NEAR(top[2], Feed * 0.25, 1e-6) << "the next plain move at the new override";
}

TEST_F(Planner, LinesRunToTheirEndsWithTheirLineIds)
{
    planner->SetPathMode(1);
    planner->SetNextLineId(7);
    planner->AddLine(1, 2, 0, 0, 0, 0);
    planner->AddLine(1, 2, 3, 45, 0, 0);
    planner->SetNextLineId(20);
    planner->AddLine(0, 0, 0, 45, 0, 0);
    std::vector<int> ids;
    while (!planner->IsDone())
    {
        planner->Advance();
        if (ids.empty() || ids.back() != planner->GetExecLineId()) ids.push_back(planner->GetExecLineId());
    }
    EXPECT_EQ(ids, (std::vector<int>{7, 8, 20, 0}));
    EXPECT_EQ(Now(), (Point{0, 0, 0, 45, 0, 0}));
    EXPECT_EQ(host.LastExecutedLine, 20);
}

TEST_F(Planner, CollinearLinesBlendAtFullFeed)
{
    for (bool simple : {true, false})
    {
        SetUp();
        host.BuiltInDriver = simple;
        planner->SetNextLineId(1);
        planner->AddLine(2, 0, 0, 0, 0, 0);
        planner->AddLine(4, 0, 0, 0, 0, 0);
        std::vector<Point> path{Now()};
        int switchedAt = -1, firstFinishedAt = -1;
        for (int n = 0; !planner->IsDone() && n < 100000; ++n)
        {
            const int depthBefore = planner->QueueDepth();
            planner->Advance();
            path.push_back(Now());
            if (firstFinishedAt < 0 && planner->QueueDepth() < depthBefore) firstFinishedAt = n;
            if (switchedAt < 0 && planner->GetExecLineId() == 2) switchedAt = n;
        }
        // Through the junction at x = 2 the feed stays at 10 units/s.
        for (size_t k = 1; k < path.size(); ++k)
        {
            if (path[k][0] > 1.0 && path[k][0] < 3.0)
            {
                EXPECT_NEAR(Speed(path[k - 1], path[k]), Feed, 1e-6) << k;
            }
        }
        EXPECT_EQ(path.back()[0], 4.0);
        // The line id passes to the second line in the cycle the first one finishes.
        EXPECT_EQ(switchedAt, firstFinishedAt) << simple;
    }
}

TEST_F(Planner, CornersInTheAngleScaledLookAhead)
{
    host.BuiltInDriver = 0;
    struct Case
    {
        double angle; // rad, direction change at the corner
        bool overlaps;
        int pathMode;
    } cases[] = {{(std::numbers::pi / 2), false, 2}, {0.4, true, 2}, {0.0, false, 1}};
    for (const Case& c : cases)
    {
        planner->Clear();
        planner->SetPosition(0, 0, 0, 0, 0, 0);
        planner->SetPathMode(c.pathMode);
        planner->AddLine(1, 0, 0, 0, 0, 0);
        planner->SetPathMode(2);
        planner->AddLine(1 + std::cos(c.angle), std::sin(c.angle), 0, 0, 0, 0);
        bool bothMoved = false;
        while (!planner->IsDone())
        {
            planner->Advance();
            const TrajectorySegment* first = planner->FirstSegment();
            const TrajectorySegment* second = planner->QueuedSegment(1);
            if (second != nullptr && first->state != TrajectorySegment::Done)
                bothMoved |= first->currentVelocity > 0 && second->progress > 0;
        }
        EXPECT_EQ(bothMoved, c.overlaps) << c.angle;
        EXPECT_NEAR(Now()[0], 1 + std::cos(c.angle), 1e-12);
    }
}

TEST_F(Planner, StopAtSegmentEndHoldsTheSegment)
{
    planner->SetNextLineId(1);
    for (int k = 1; k <= 5; ++k)
        planner->AddLine(k, 0, 0, 0, 0, 0);
    host.RunState = 1;
    while (planner->GetExecLineId() != 3)
        planner->Advance();
    planner->RequestStopAtSegmentEnd();
    Point before = Now();
    while (!planner->IsDone())
    {
        before = Now();
        planner->Advance();
    }
    // The cycle in which segment 3 ends is not added: the machine stops short of x = 3.
    EXPECT_EQ(Now(), before);
    EXPECT_LT(Now()[0], 3.0);
    EXPECT_EQ(planner->QueueDepth(), 0);
    EXPECT_EQ(planner->HeldSegment().lineId, 3);
    EXPECT_EQ(planner->HeldSegment().feedScale, 1.0);
    EXPECT_EQ(planner->HeldSegment().savedMaxVelocity, Feed);
    EXPECT_EQ(host.HoldPending, 1);
    EXPECT_EQ(host.StoppedLine, 3);
    EXPECT_EQ(host.CurrentLine, 3);
    EXPECT_EQ(host.ProgramLine, 3);
    EXPECT_EQ(host.StoppedPosition[0], Now()[0]);
    EXPECT_EQ(host.ProgramPosition[0], Now()[0]);
    EXPECT_EQ(host.ActiveMotion, 10);
    EXPECT_EQ(host.ResumeInSegment, 3.0 - Now()[0] >= 0.005);
    EXPECT_EQ(planner->GetVelocityScale(), 1.0);
    EXPECT_EQ(planner->StopAtSegmentEndPending(), 0);
    // The planner takes new moves from where it stopped.
    EXPECT_EQ(planner->AddLine(0, 0, 0, 0, 0, 0), 0);
}

TEST_F(Planner, StopRequestedOnAnEmptyQueueWaitsForTheNextSegment)
{
    planner->RequestStopAtSegmentEnd();
    for (int n = 0; n < 10; ++n)
        planner->Advance();
    EXPECT_EQ(host.HoldPending, 0);
    planner->AddLine(1, 0, 0, 0, 0, 0);
    planner->AddLine(2, 0, 0, 0, 0, 0);
    RunToEnd();
    EXPECT_EQ(host.HoldPending, 1);
    EXPECT_LT(Now()[0], 1.0);
    EXPECT_GT(Now()[0], 0.99);
}

TEST_F(Planner, StopRestoresTheArcDirection)
{
    struct Case
    {
        int turns;
        uint8_t reverse;
        int motion;
    } cases[] = {{1, 0, 30}, {-1, 0, 20}, {1, 1, 20}, {-1, 1, 30}};
    for (const Case& c : cases)
    {
        planner->Clear();
        planner->SetPosition(1, 0, 0, 0, 0, 0);
        host.ReverseArcs = c.reverse;
        planner->AddArc(0, 1, 0, 0, 0, 0, {0, 0, 0}, {0, 0, 1}, c.turns);
        planner->RequestStopAtSegmentEnd();
        RunToEnd();
        EXPECT_EQ(host.ActiveMotion, c.motion) << c.turns << " " << int(c.reverse);
    }
}

TEST_F(Planner, AbortBrakesAndEmptiesTheQueue)
{
    planner->AddLine(100, 0, 0, 0, 0, 0);
    planner->AddLine(100, 100, 0, 0, 0, 0);
    for (int n = 0; n < 500; ++n)
        planner->Advance();
    planner->Abort();
    EXPECT_EQ(planner->AddLine(0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(planner->AddArc(0, 0, 0, 0, 0, 0, {1, 0, 0}, {0, 0, 1}, 1), -1);
    std::vector<Point> path = RunToEnd();
    // Braking at the acceleration limit: 10 units/s to rest in about 0.1 s.
    EXPECT_NEAR(static_cast<double>(path.size()), 101, 3);
    for (size_t k = 2; k < path.size(); ++k)
        EXPECT_LE(Speed(path[k - 1], path[k]), Speed(path[k - 2], path[k - 1]) + 1e-9);
    EXPECT_EQ(host.HoldPending, 0);
    EXPECT_EQ(planner->GetVelocityScale(), 1.0);
    EXPECT_EQ(planner->AddLine(0, 0, 0, 0, 0, 0), 0);
    RunToEnd();
    EXPECT_EQ(Now(), (Point{0, 0, 0, 0, 0, 0}));

    // An abort before anything moved completes at once, even with the run state still set.
    host.RunState = 1;
    planner->AddLine(1, 0, 0, 0, 0, 0);
    planner->Abort();
    planner->Advance();
    EXPECT_TRUE(planner->IsDone());
    EXPECT_EQ(Now(), (Point{0, 0, 0, 0, 0, 0}));
    host.RunState = 0;

    // Enqueue does not look at the abort flag.
    planner->AddLine(5, 0, 0, 0, 0, 0);
    const TrajectorySegment seg = *planner->FirstSegment();
    planner->Advance();
    planner->Abort();
    EXPECT_TRUE(planner->Enqueue(seg));
}

TEST_F(Planner, ConstantVelocityCornerFeed)
{
    host.CVFeedOn = 1;
    host.CVFeedRate = 600; // 10 units/s
    for (double feed : {10.0, 20.0})
    {
        planner->Clear();
        planner->SetPosition(0, 0, 0, 0, 0, 0);
        planner->SetMaxVelocity(feed);
        planner->AddLine(10, 0, 0, 0, 0, 0);
        planner->AddLine(20, 0, 0, 0, 0, 0);
        bool overlap = false, overlapWhileFast = false;
        while (!planner->IsDone())
        {
            const double v = planner->FirstSegment()->currentVelocity;
            const bool secondWaiting = planner->QueueDepth() == 2 && planner->QueuedSegment(1)->progress == 0;
            planner->Advance();
            if (secondWaiting && planner->QueueDepth() == 2 && planner->QueuedSegment(1)->progress > 0)
            {
                overlap = true;
                overlapWhileFast |= v > 10 + 1e-9;
            }
        }
        EXPECT_TRUE(overlap) << feed;
        EXPECT_FALSE(overlapWhileFast) << feed;
    }
}

TEST_F(Planner, FormulaAxesTransformTargets)
{
    FormulaParser parser;
    std::string formulas[6] = {"X*2", "Y+X", "z", "a", "b", "c"};
    host.Formulas = &parser;
    host.AxisFormulas = formulas;
    host.FormulaAxesOn = 1;
    planner->AddLine(1, 1, 0, 0, 0, 0);
    RunToEnd();
    EXPECT_EQ(Now(), (Point{2, 2, 0, 0, 0, 0}));
    planner->SetPosition(1, 0, 0, 0, 0, 0);
    EXPECT_EQ(Now()[0], 2);
    // Resync places the machine where it is, without the formulas.
    planner->SetPositionRaw(1, 0, 0, 0, 0, 0);
    EXPECT_EQ(Now()[0], 1);

    // A failing formula refuses the move and stops the run on the motion planner...
    formulas[0] = "X/0";
    EXPECT_EQ(planner->AddLine(5, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(planner->QueueDepth(), 0);
    ASSERT_EQ(seen.status.size(), 1u);
    EXPECT_EQ(seen.status[0], "Axis formula X:  Divide by zero!");
    EXPECT_EQ(seen.log.size(), 1u);
    EXPECT_EQ(seen.stops, 1);
    formulas[0] = "LN(0)";
    EXPECT_EQ(planner->AddLine(5, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(seen.stops, 2);

    // ...and is skipped quietly by the preview planner.
    planner->AttachHost(&host, PlannerRole::Preview);
    EXPECT_EQ(planner->AddLine(5, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(planner->QueueDepth(), 0);
    EXPECT_EQ(seen.stops, 2);
}

TEST_F(Planner, DisabledAxesAndCompensationArcs)
{
    host.AxisEnabled[2] = 0;
    planner->SetPosition(0, 0, 2, 0, 0, 0);
    planner->AddLine(1, 1, 5, 0, 0, 0);
    EXPECT_EQ(planner->FirstSegment()->endPose[2], 2);
    RunToEnd();
    EXPECT_EQ(Now(), (Point{1, 1, 2, 0, 0, 0}));

    host.AxisEnabled[2] = 1;
    planner->SetPosition(1, 0, 0, 0, 0, 0);
    host.CornerArcEmitted = 1;
    planner->AddArc(0, 1, 0, 0, 0, 0, {0, 0, 0}, {0, 0, 1}, 1);
    planner->AddArc(-1, 0, 0, 0, 0, 0, {0, 0, 0}, {0, 0, 1}, 1);
    EXPECT_EQ(planner->QueuedSegment(0)->compensationArc, 1);
    EXPECT_EQ(planner->QueuedSegment(1)->compensationArc, 0);
    EXPECT_EQ(host.CornerArcEmitted, 0);
    RunToEnd();
    EXPECT_NEAR(Now()[0], -1, 1e-12);
    EXPECT_NEAR(Now()[1], 0, 1e-12);
}

TEST_F(Planner, HelixAndRotaryMovesReachTheirEnds)
{
    planner->SetRotaryVelocity(90);
    planner->SetPosition(1, 0, 0, 0, 0, 0);
    planner->AddArc(1, 0, 3, 0, 0, 0, {0, 0, 0}, {0, 0, 1}, 2);
    planner->AddLine(1, 0, 3, 360, 0, -90);
    const std::vector<Point> path = RunToEnd();
    for (const Point& p : path)
    {
        if (p[3] == 0)
        {
            EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-9);
        }
    }
    EXPECT_NEAR(Now()[0], 1, 1e-9);
    EXPECT_NEAR(Now()[1], 0, 1e-9);
    EXPECT_NEAR(Now()[2], 3, 1e-9);
    EXPECT_EQ(Now()[3], 360);
    EXPECT_EQ(Now()[5], -90);
}

// The end shown for the executing move is the first segment's own end at every cycle,
// also when an arc follows one of the same circle that only turns A further.
TEST_F(Planner, TheExecutingMovesEndFollowsEachSegment)
{
    planner->SetRotaryVelocity(90);
    planner->SetPosition(1, 0, 0, 0, 0, 0);
    planner->AddArc(1, 0, 0, 0, 0, 0, {0, 0, 0}, {0, 0, 1}, 1);   // a full circle
    planner->AddArc(1, 0, 0, 5, 0, 0, {0, 0, 0}, {0, 0, 1}, 1);   // the same circle, A to 5
    planner->AddArc(-1, 0, 2, 5, 0, 0, {0, 0, 0}, {0, 0, 1}, -1); // a clockwise half helix
    planner->AddLine(0, 0, 2, 5, 0, 0);
    std::vector<Point> ends;
    for (int n = 0; n < 200000 && !planner->IsDone(); ++n)
    {
        ASSERT_EQ(planner->Advance(), 0);
        Point shown, own;
        planner->FirstSegmentEndPose(shown.data());
        TrajectorySegment::EndPose(planner->FirstSegment(), own.data());
        ASSERT_EQ(shown, own) << "cycle " << n;
        if (ends.empty() || ends.back() != shown) ends.push_back(shown);
    }
    ASSERT_GE(ends.size(), 3u);
    EXPECT_NEAR(ends[0][0], 1, 1e-12);
    EXPECT_EQ(ends[0][3], 0);
    EXPECT_EQ(ends[1][3], 5);
    EXPECT_NEAR(ends[2][0], -1, 1e-12);
    EXPECT_NEAR(ends[2][2], 2, 1e-12);
}

TEST_F(Planner, BadInputNeverReachesAPosition)
{
    const double nan = std::nan(""), inf = INFINITY;
    EXPECT_EQ(planner->AddLine(nan, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(planner->AddLine(0, inf, 0, 0, 0, 0), -1);
    EXPECT_EQ(planner->SetPosition(0, 0, nan, 0, 0, 0), -1);
    EXPECT_EQ(planner->QueueDepth(), 0);

    // Degenerate arcs become straight lines to their end points, and say so.
    const size_t logged = seen.log.size();
    EXPECT_EQ(planner->AddArc(1, 1, 0, 0, 0, 0, {0, 0, 0}, {0, 0, 0}, 1), 0);
    EXPECT_EQ(planner->AddArc(2, 1, 0, 0, 0, 0, {1, 1, 0}, {0, 0, 1}, 1), 0);
    EXPECT_EQ(planner->AddArc(3, 1, 0, 0, 0, 0, {nan, 0, 0}, {0, 0, 1}, -1), 0);
    EXPECT_EQ(seen.log.size(), logged + 3);
    EXPECT_EQ(planner->FirstSegment()->kind, TrajectorySegment::Line);

    // An end that is not on the circle makes a spiral, and a zero-length move ends at once.
    planner->AddArc(3, 4, 0, 0, 0, 0, {2, 1, 0}, {0, 0, 1}, 1);
    planner->AddLine(3, 4, 0, 0, 0, 0);
    RunToEnd();
    for (double v : Now())
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(Now()[0], 3, 1e-9);
    EXPECT_NEAR(Now()[1], 4, 1e-9);

    // A planner whose limits were never set refuses moves instead of queueing dead ones.
    TrajectoryPlanner fresh;
    fresh.Create();
    fresh.AttachHost(&host, PlannerRole::Motion);
    EXPECT_EQ(fresh.AddLine(1, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(fresh.IsDone(), 1);

    // A position that stops being a number aborts instead of reaching the ring.
    planner->AddLine(10, 0, 0, 0, 0, 0);
    planner->Advance();
    TrajectorySegment* seg = planner->FirstSegment();
    seg->linearLine.direction.x = nan;
    const Point before = Now();
    EXPECT_EQ(planner->Advance(), -1);
    EXPECT_EQ(Now(), before);
    EXPECT_EQ(seen.emergencies, 1);
    EXPECT_EQ(planner->IsDone(), 1);
}

// Random short moves: planned positions stay within every axis' velocity and
// acceleration limit, reach each end point, and never exceed the feed. Accelerations are
// taken from second differences of the planned positions: the cycle in which a segment
// lands exactly on its end reads as up to 1.5 times the limit there. Blends into and out
// of arcs do not count the arc's centripetal acceleration, so arcs get a wider bound.
TEST_F(Planner, RandomShortMovesStayWithinLimits)
{
    struct Case
    {
        bool builtInDriver;
        bool arcs;
        double accelerationBound; // times the limit
    } cases[] = {{true, false, 1.5}, {false, false, 1.5}, {true, true, 2.0}, {false, true, 2.0}};
    for (const Case& c : cases)
    {
        SetUp();
        host.BuiltInDriver = c.builtInDriver;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> step(-0.4, 0.4);
        double worstV = 0, worstA = 0, worstSpeed = 0;
        Point target{0, 0, 0, 0, 0, 0};
        for (int batch = 0; batch < 40; ++batch)
        {
            for (int k = 0; k < 25; ++k)
            {
                for (int axis = 0; axis < 3; ++axis)
                    target[axis] += (rng() % 3 == 0) ? 0.0 : step(rng);
                const int turns = rng() % 2 ? 1 : -1;
                if (c.arcs && rng() % 4 == 0)
                    planner->AddArc(target[0], target[1], target[2], 0, 0, 0,
                                    {target[0] - 0.1, target[1] + 0.2, 0}, {0, 0, 1}, turns);
                else
                    planner->AddLine(target[0], target[1], target[2], 0, 0, 0);
            }
            const std::vector<Point> path = RunToEnd();
            EXPECT_EQ(Now(), target);
            for (size_t k = 1; k < path.size(); ++k)
            {
                worstSpeed = std::max(worstSpeed, Speed(path[k - 1], path[k]) / Feed);
                for (int axis = 0; axis < 3; ++axis)
                {
                    const double v = (path[k][axis] - path[k - 1][axis]) / Dt;
                    worstV = std::max(worstV, std::fabs(v) / Feed);
                    if (k < 2) continue;
                    const double before = (path[k - 1][axis] - path[k - 2][axis]) / Dt;
                    worstA = std::max(worstA, std::fabs(v - before) / Dt / Accel);
                }
            }
        }
        const double speedBound = c.arcs ? 1.01 : 1 + 1e-9;
        EXPECT_LE(worstV, speedBound) << c.builtInDriver << c.arcs;
        EXPECT_LE(worstSpeed, speedBound) << c.builtInDriver << c.arcs;
        EXPECT_LE(worstA, c.accelerationBound) << c.builtInDriver << c.arcs;
    }
}
